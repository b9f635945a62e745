// The engine's one formatted log function.
#pragma once

namespace talp {

// Error lines report that something failed (a file that does not load, a request refused);
// info is every other line. A reader that shows errors (the shell's start-up screen and error
// band) takes them by this level, never by the words in them.
// One rule for a refusal: a line that tells a caller its call was not done as asked is an
// error, whatever the call and whoever made it (the engine, a script). Such a line names the
// call it refuses, "Class::method: why" (from a script "tp.Class:method: why"), and
// scripts/check-log-levels.py fails on one logged at info.
enum class LogLevel
{
    Info,
    Error,
};

// printf-style; the message (cut to 16380 characters) plus a newline goes to
// standard output, which is flushed. Safe to call from any thread.
void log(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The same for an error line.
void logError(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Where log hands each text (with its newline) after standard output: the debug
// console installs it. May be called from any thread; null stops forwarding.
void setLogForwarder(void (*forwarder)(const char* text));

// Further receivers of each text (with its newline) and its level, after the forwarder, for a
// caller that keeps what a stretch of work logged (the shell keeps its start-up's error lines,
// then each script callback's). Called on the thread that logs. Up to kMaxLogTaps listen at
// once; addLogTap is false when that many do (a tap added twice listens once).
constexpr int kMaxLogTaps = 4;
using LogTap = void (*)(LogLevel level, const char* text);
bool addLogTap(LogTap tap);
void removeLogTap(LogTap tap);

} // namespace talp
