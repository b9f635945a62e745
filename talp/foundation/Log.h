// The engine's one formatted log function.
#pragma once

#include <cstddef>
#include <type_traits>

namespace talp {

// Error lines report that something failed (a file that does not load, a request refused);
// info is every other line. A reader that shows errors (the shell's start-up screen and error
// band) takes them by this level, never by the words in them.
// One rule for a refusal: a line that tells a caller its call was not done as asked is an
// error, whatever the call and whoever made it (the engine, a script). It is written with
// refuse, which logs at the error level, so that its form and not its words says what it is:
// scripts/check-log-levels.py fails on a line logged at info in a block that ends in a
// failing return, and on a refuse whose block goes on.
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

// What refuse gives back: false to a function that answers with a bool, null to one that
// answers with a pointer (plain or owning), so that `return refuse("Class::method: why", ...);`
// is the whole refusal. Nothing else converts (a 0 or an empty result may be a real answer): a
// function of another result writes `refuse(...); return itsFailure;`.
struct Refusal
{
    template <typename T, std::enable_if_t<std::is_same<T, bool>::value, int> = 0> constexpr operator T() const
    {
        return false;
    }
    template <typename T> constexpr operator T*() const { return nullptr; }
    // An owning pointer (std::unique_ptr, std::shared_ptr) is null too.
    template <typename T, typename = typename T::element_type,
              std::enable_if_t<std::is_constructible<T, std::nullptr_t>::value, int> = 0>
    operator T() const
    {
        return nullptr;
    }
};

// Logs a refusal (printf-style, at the error level, as logError) and gives the refusal to return.
Refusal refuse(const char* format, ...)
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
