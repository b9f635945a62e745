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

// Where log hands each text (with its newline) after standard output: the debug
// console installs it. May be called from any thread; null stops forwarding.
void setLogForwarder(void (*forwarder)(const char* text));

// A second receiver of each text, after the forwarder, for a caller that keeps what a stretch
// of work logged (the shell keeps its start-up's lines, then each script callback's). Null
// stops it.
void setLogTap(void (*tap)(const char* text));

} // namespace talp
