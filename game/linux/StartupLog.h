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
    // The kept lines logged at the error level, in the order they were logged; lines the
    // failure text already holds are left out (a script's prints and the shell's own lines are
    // no errors). notKept, when given, gets the number of further such lines the log had past
    // what is kept.
    static std::vector<std::string> errorLines(const std::string& failure, size_t* notKept = nullptr);
};

} // namespace talp
