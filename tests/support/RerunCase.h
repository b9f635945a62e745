// Runs the current case again, alone, in a new process of the same test program: for a case
// that needs what an earlier case of the process already used up (a program without a GL view,
// a preloaded shim), so that a whole-program run still tests it.
#pragma once

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace talp_test {

// `env` is put before the command (NAME='value' pairs); the child's output goes to `log` (with
// this process's id after it: two test processes may rerun the same case at once) and then to
// `output`. True when the child ran the case and it passed.
inline bool rerunCurrentCase(const std::string& env, const std::string& logName, std::string* output)
{
    const std::string log = logName + "." + std::to_string(getpid());
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (!info || n <= 0) return false;
    exe[n] = '\0';
    const std::string command = env + " '" + exe + "' --gtest_filter='" + info->test_suite_name() + "." + info->name() +
                                "' > '" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
    std::remove(log.c_str());
    return status == 0 && output->find("[  PASSED  ] 1 test") != std::string::npos;
}

} // namespace talp_test
