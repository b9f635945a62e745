#include "talp/foundation/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace talp {

namespace {
constexpr int kLogBufferSize = 16384;
// Leaves room for the newline and the terminating NUL.
constexpr int kLogFormatLimit = kLogBufferSize - 3;
std::atomic<void (*)(const char*)> s_forwarder{nullptr};
std::atomic<void (*)(const char*)> s_tap{nullptr};
} // namespace

void setLogForwarder(void (*forwarder)(const char* text))
{
    s_forwarder = forwarder;
}

void setLogTap(void (*tap)(const char* text))
{
    s_tap = tap;
}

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
    if (auto forward = s_forwarder.load()) forward(buf);
    if (auto tap = s_tap.load()) tap(buf);
}

} // namespace talp
