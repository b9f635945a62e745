// A bound on the memory of a case that builds what a fault could grow without end (an action
// tree whose count is ignored, a map whose cell bound is, a download whose size limit is): the
// fault then fails the case with a line, instead of taking the shared machine's memory until the
// kernel's out-of-memory killer ends whatever it picks. The resident size is watched, not an
// address-space limit: a sanitized process maps terabytes of shadow address space.
//   MemoryBound bound("what grows", size_t(1) << 30);   // this process, for the bound's life
//   ChildMemoryBound child(run.pid(), "what grows", size_t(1) << 30);   // a program it runs
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace talp {
namespace test {

// The resident bytes of a process (0: itself), 0 where the system does not tell.
inline size_t residentBytesOf(pid_t pid = 0)
{
    const std::string path = pid > 0 ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
    long pages = 0, resident = 0;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    const bool read = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
    std::fclose(f);
    return read ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// Watches a process's resident size from a thread of its own every few milliseconds while it
// lives; past `most` bytes more than at its start, `over` runs once with the size then.
class ResidentWatch
{
public:
    template <class Over>
    ResidentWatch(pid_t pid, size_t most, Over over) : _pid(pid), _start(residentBytesOf(pid)), _most(most)
    {
        _thread = std::thread([this, over] {
            while (!_stop.load()) {
                const size_t now = residentBytesOf(_pid);
                if (now > _start + _most) {
                    over(_start, now);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~ResidentWatch()
    {
        _stop.store(true);
        _thread.join();
    }
    ResidentWatch(const ResidentWatch&) = delete;
    ResidentWatch& operator=(const ResidentWatch&) = delete;

private:
    const pid_t _pid;
    const size_t _start;
    const size_t _most;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

inline std::string mebibytes(size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// This process: past the bound the growing code cannot be stopped, so the process ends with
// the line (exit status 86); the shard runner runs the cases it did not reach.
class MemoryBound
{
public:
    MemoryBound(const std::string& what, size_t most)
        : _watch(0, most, [what, most](size_t start, size_t now) {
              const std::string line = what + ": the case grew past its bound of " + mebibytes(most) + " (from " +
                                       mebibytes(start) + " to " + mebibytes(now) + " resident); ended\n";
              (void)!write(2, line.data(), line.size());
              _exit(86);
          })
    {
    }

private:
    ResidentWatch _watch;
};

// A program the case runs: past the bound it is killed and the case fails with the line.
class ChildMemoryBound
{
public:
    ChildMemoryBound(pid_t child, const std::string& what, size_t most)
        : _watch(child, most, [child, what, most](size_t start, size_t now) {
              kill(child, SIGKILL);
              ADD_FAILURE() << what << ": the program grew past its bound of " << mebibytes(most) << " (from "
                            << mebibytes(start) << " to " << mebibytes(now) << " resident); killed";
          })
    {
    }

private:
    ResidentWatch _watch;
};

} // namespace test
} // namespace talp
