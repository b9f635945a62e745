#pragma once

// The log of a shared module (ModuleLoader): a module links no engine library, so it writes
// its lines, each with its level, through the function the engine hands it when it starts.
// Header only, for the same reason; each module has its own copy of the function pointer.

#include <cstdarg>
#include <cstdio>

namespace talp {
namespace module_log {

// What the engine's log function takes: the line's level and its text.
enum Level : int
{
    kInfo = 0,
    kError = 1
};
using Sink = void (*)(int level, const char* line);

inline Sink& sink()
{
    static Sink log = nullptr;
    return log;
}

// Keeps the engine's log function; a null one leaves the earlier in place.
inline void setSink(Sink log)
{
    if (log) sink() = log;
}

inline void write(int level, const char* format, va_list args)
{
    char text[2048];
    std::vsnprintf(text, sizeof(text), format, args);
    if (sink()) sink()(level, text);
}

inline void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(kInfo, format, args);
    va_end(args);
}

// A line that reports a failure: the engine logs it as an error line.
inline void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write(kError, format, args);
    va_end(args);
}

} // namespace module_log
} // namespace talp
