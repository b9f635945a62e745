#include "talp/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace talp {

namespace {
constexpr int kLogBufferSize = 16384;
// Leaves room for the newline and the terminating NUL.
constexpr int kLogFormatLimit = kLogBufferSize - 3;
} // namespace

void log(const char* format, ...)
{
    char buf[kLogBufferSize];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, kLogFormatLimit, format, args);
    va_end(args);
    size_t len = n < 0 ? 0 : strlen(buf);
    buf[len++] = '\n';
    buf[len] = '\0';
    fputs(buf, stdout);
    fflush(stdout);
}

} // namespace talp
