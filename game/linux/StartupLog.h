// What the engine logs while a bundle's scripts start: kept so that a failed start-up shows
// every error it logged on the screen (a missing image's line comes before the script error it
// leads to), not only the last one.
#pragma once

#include <string>
#include <vector>

namespace talp {

class StartupLog
{
public:
    // Keeps every line logged from now on, from any thread, until stop.
    static void start();
    static void stop();
    // The kept lines that report a failure, in the order they were logged; lines the failure
    // text already holds, the script's own prints and the shell's own lines are left out.
    // notKept, when given, gets the number of further such lines the log had past what is kept.
    static std::vector<std::string> errorLines(const std::string& failure, size_t* notKept = nullptr);
    // Whether a logged line reports that something failed.
    static bool reportsFailure(const std::string& line);
};

} // namespace talp
