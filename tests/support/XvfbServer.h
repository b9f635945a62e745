// A private X server (Xvfb) for the tests that need a display, on a number the
// server picks itself (-displayfd), so parallel test programs never collide.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer
{
public:
    // screen: the server's one screen, WIDTHxHEIGHTxDEPTH.
    explicit XvfbServer(const char* screen = "640x480x24")
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The server goes with the test program, even when that one crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The wait ends on the display number, the server's readiness line; the bound is
        // generous, as a loaded machine starts the server slowly.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char c[16];
            ssize_t n = read(fds[0], c, sizeof(c));
            if (n <= 0) break;
            number.append(c, size_t(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) display = ":" + number.substr(0, number.find('\n'));
    }
    ~XvfbServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    pid_t pid = -1;
    // ":N", empty when the server did not start.
    std::string display;
};
