// Starts one of this folder's Python peers on 127.0.0.1, reads the port it
// prints, and stops it again; plus a bounded main-thread pump for the tests.
#pragma once

#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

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

class PeerProcess
{
public:
    // script is a file name in this folder; args are passed after it.
    PeerProcess(const std::string& script, const std::vector<std::string>& args)
    {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string path = std::string(NETWORK_TEST_DIR) + "/" + script;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("/usr/bin/python3"));
            argv.push_back(const_cast<char*>(path.c_str()));
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char c[64];
            ssize_t n = read(out[0], c, sizeof(c));
            if (n <= 0) break;
            line.append(c, size_t(n));
        }
        close(out[0]);
        port = std::atoi(line.c_str());
    }
    ~PeerProcess()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }

    pid_t pid = -1;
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
