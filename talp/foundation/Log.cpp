/*
 * Formats each message once and hands the same line to standard output, then the forwarder, then
 * the taps. The receivers sit in atomic pointers, so they can be changed while other threads log.
 */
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
std::atomic<LogTap> s_taps[kMaxLogTaps] = {};

void logLine(LogLevel level, const char* format, va_list args)
{
    char buf[kLogBufferSize];
    int n = vsnprintf(buf, kLogFormatLimit, format, args);
    // Measured again because vsnprintf returns the untruncated length. At most 16380 characters
    // remain, so the newline and NUL land at 16380 and 16381 at the latest. A formatting error
    // logs an empty line.
    size_t len = n < 0 ? 0 : strlen(buf);
    buf[len++] = '\n';
    buf[len] = '\0';
    fputs(buf, stdout);
    fflush(stdout);
    if (auto forward = s_forwarder.load()) forward(buf);
    for (auto& slot : s_taps)
        if (auto tap = slot.load()) tap(level, buf);
}
} // namespace

void setLogForwarder(void (*forwarder)(const char* text))
{
    s_forwarder = forwarder;
}

bool addLogTap(LogTap tap)
{
    if (!tap) return false;
    for (auto& slot : s_taps)
        if (slot.load() == tap) return true;
    for (auto& slot : s_taps) {
        LogTap empty = nullptr;
        // Claims the slot only if it is still null, so another thread's tap is not overwritten.
        if (slot.compare_exchange_strong(empty, tap)) return true;
    }
    return false;
}

void removeLogTap(LogTap tap)
{
    for (auto& slot : s_taps) {
        // Set afresh for each slot, since a failed exchange stores the slot's value in it.
        LogTap held = tap;
        slot.compare_exchange_strong(held, nullptr);
    }
}

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(LogLevel::Info, format, args);
    va_end(args);
}

void logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(LogLevel::Error, format, args);
    va_end(args);
}

Refusal refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logLine(LogLevel::Error, format, args);
    va_end(args);
    return {};
}

} // namespace talp
