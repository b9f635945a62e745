// Starts one of this folder's Python peers on 127.0.0.1, reads the port it
// prints, and stops it again; plus a bounded main-thread pump for the tests.
#pragma once

#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "tests/support/PythonPeer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class PeerProcess : public PythonPeer
{
public:
    // script is a file name in this folder; args are passed after it.
    PeerProcess(const std::string& script, const std::vector<std::string>& args)
        : PythonPeer(std::string(NETWORK_TEST_DIR) + "/" + script, args), port(std::atoi(firstLine.c_str()))
    {
    }
    std::string url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    int port = 0;
};

// Per process: ctest runs the cases of this program in parallel processes.
inline std::string testFile(const std::string& name)
{
    return std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool fileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The bytes the HTTP peer serves for /file/<size>.
inline std::string peerContent(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char((i * 7 + 3) % 251);
    return s;
}

// Runs main-thread frames until done() holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    auto* scheduler = talp::Director::getInstance()->getScheduler();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        scheduler->update(1.0f / 60);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Frames for a while, for checks that nothing more arrives.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}
