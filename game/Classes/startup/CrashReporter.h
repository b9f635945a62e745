// Writes a crash report (signal, reason, the faulting thread's native frames, the script
// call stack when the fault is on the script thread, time stamp) to a file under the
// writable folder when the process dies of a fatal signal, then lets it die.
#pragma once

#include <string>

class CrashReporter
{
public:
    // Installs the handlers from the thread that runs the scripts; reports go to
    // <folder>crash_report.txt.
    static bool install(const std::string& folder);
    static std::string reportPath();
    // The report text as the handler writes it, for a given signal.
    static std::string reportText(int signo);

    // For tests of threads that fault together: called inside the handler on the faulting
    // thread, with kHandlerEntered as each thread comes in and kHeadWritten once the thread
    // that writes the report has written its first lines. Must be async-signal-safe.
    enum HandlerStage
    {
        kHandlerEntered = 0,
        kHeadWritten = 1
    };
    static void setHandlerHook(void (*hook)(int stage));
};
