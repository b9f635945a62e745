// Starts a Python peer script on 127.0.0.1, keeps the first line it prints (its
// port or ports) and stops it again.
#pragma once

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class PythonPeer
{
public:
    // script is a full path; args are passed after it. The wait ends with the peer's first
    // line (its readiness line); the bound is generous, as a loaded machine starts Python slowly.
    PythonPeer(const std::string& script, const std::vector<std::string>& args)
    {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv("/usr/bin/python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && firstLine.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char c[64];
            ssize_t n = read(out[0], c, sizeof(c));
            if (n <= 0) break;
            firstLine.append(c, size_t(n));
        }
        close(out[0]);
    }
    ~PythonPeer() { stop(); }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    pid_t pid = -1;
    std::string firstLine;
};
