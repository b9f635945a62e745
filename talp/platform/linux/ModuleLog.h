#pragma once

// The log of a shared module (ModuleLoader): a module links no engine library, so it writes
// its lines through the function the engine hands it when it starts. Header only, for the
// same reason; each module has its own copy of the function pointer.

#include <cstdarg>
#include <cstdio>

namespace talp {
namespace module_log {

inline void (*&sink())(const char*)
{
    static void (*log)(const char*) = nullptr;
    return log;
}

// Keeps the engine's log function; a null one leaves the earlier in place.
inline void setSink(void (*log)(const char*))
{
    if (log) sink() = log;
}

inline void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void line(const char* format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (sink()) sink()(text);
}

} // namespace module_log
} // namespace talp
