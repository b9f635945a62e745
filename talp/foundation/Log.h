// The engine's one formatted log function.
#pragma once

namespace talp {

// printf-style; the message (cut to 16380 characters) plus a newline goes to
// standard output, which is flushed. Safe to call from any thread.
void log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace talp
