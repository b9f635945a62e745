// A child process that draws frames on request and answers what a round of them cost: the
// minor page faults, the processor time of the whole process (every thread: the software
// rasterizer has threads of its own) and the resident memory after the round. Benchmarks that
// compare two set-ups run one child per side and alternate rounds between them; the director
// holds one GL view per process, so each side needs a process of its own.
#pragma once

#include "bench/child_pipe.h"

#include <GLES2/gl2.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

struct FrameRound
{
    int64_t faults = 0;
    int64_t cpuNs = 0;
    int64_t rssBytes = 0;
};

inline int64_t residentBytes()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

inline int64_t cpuNsOf(const rusage& u)
{
    return (int64_t(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000000000 +
           (int64_t(u.ru_utime.tv_usec) + u.ru_stime.tv_usec) * 1000;
}

class FrameChild
{
public:
    // Forks; the child calls `make`, which builds the scene and returns one frame's drawing
    // (empty when it cannot), draws `warmFrames` untimed frames, then serves rounds.
    bool start(const std::function<std::function<void()>()>& make, int warmFrames = 10)
    {
        signal(SIGPIPE, SIG_IGN);
        int c[2], a[2];
        if (pipe(c) != 0) return false;
        if (pipe(a) != 0) {
            close(c[0]);
            close(c[1]);
            return false;
        }
        _pid = fork();
        if (_pid == 0) {
            close(c[1]);
            close(a[0]);
            serve(make, warmFrames, c[0], a[1]);
        }
        close(c[0]);
        close(a[1]);
        _commands = c[1];
        _answers = a[0];
        int64_t status = -1;
        return _pid > 0 && readAll(_answers, &status, sizeof status) && status == 0;
    }

    bool round(uint32_t frames, FrameRound* out)
    {
        return writeAll(_commands, &frames, sizeof frames) && readAll(_answers, out, sizeof *out);
    }

    ~FrameChild()
    {
        const uint32_t end = 0;
        if (_commands >= 0) {
            writeAll(_commands, &end, sizeof end);
            close(_commands);
        }
        if (_answers >= 0) close(_answers);
        if (_pid > 0) waitpid(_pid, nullptr, 0);
    }

private:
    [[noreturn]] static void serve(const std::function<std::function<void()>()>& make, int warmFrames, int commands,
                                   int answers)
    {
        std::function<void()> frame = make();
        int64_t status = frame ? 0 : -1;
        if (!frame) {
            writeAll(answers, &status, sizeof status);
            _exit(0);
        }
        for (int warm = 0; warm < warmFrames; ++warm)
            frame();
        glFinish();
        writeAll(answers, &status, sizeof status);
        uint32_t count = 0;
        while (readAll(commands, &count, sizeof count) && count > 0) {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            for (uint32_t i = 0; i < count; ++i)
                frame();
            glFinish();
            getrusage(RUSAGE_SELF, &after);
            FrameRound r;
            r.faults = after.ru_minflt - before.ru_minflt;
            r.cpuNs = cpuNsOf(after) - cpuNsOf(before);
            r.rssBytes = residentBytes();
            if (!writeAll(answers, &r, sizeof r)) break;
        }
        _exit(0);
    }

    pid_t _pid = -1;
    int _commands = -1;
    int _answers = -1;
};
