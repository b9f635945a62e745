// A small tmpfs mounted for one test and filled up, so that writes into it fail with ENOSPC
// the way they do on a full disk. Mounting needs root; `mounted()` says whether it worked.
// Without root the same cases run under the preloaded shim (EnospcShim.c) in a child run of
// the test program: `FullDiskShim`.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/RerunCase.h"

class FullDisk
{
public:
    // `dir` is made when missing; the tmpfs holds `bytes` at most.
    explicit FullDisk(const std::string& dir, size_t bytes = 64 * 1024) : _dir(dir)
    {
        if (geteuid() != 0) {
            _why = "not root";
            return;
        }
        mkdir(dir.c_str(), 0755);
        const std::string options = "size=" + std::to_string(bytes);
        if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            _why = std::string("mount failed: ") + strerror(errno);
            return;
        }
        _mounted = true;
    }
    ~FullDisk()
    {
        if (_mounted) umount2(_dir.c_str(), MNT_DETACH);
        rmdir(_dir.c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return _mounted; }
    const std::string& why() const { return _why; }
    const std::string& dir() const { return _dir; }

    // Takes every free block; true once a write failed for want of space.
    bool fill()
    {
        FILE* f = fopen((_dir + "/.filler").c_str(), "wb");
        if (!f) return false;
        std::vector<char> block(4096, 'f');
        bool full = false;
        for (int i = 0; i < 1 << 20 && !full; ++i) {
            if (fwrite(block.data(), 1, block.size(), f) != block.size() || fflush(f) != 0) full = errno == ENOSPC;
        }
        fclose(f);
        return full;
    }

private:
    std::string _dir;
    std::string _why;
    bool _mounted = false;
};

// The shim's side of a full-disk case. In the child run `active()` is true and `dir()` is the
// folder whose files fail; the parent runs the current case again in such a child.
class FullDiskShim
{
public:
    static bool active() { return std::getenv("TALP_ENOSPC_DIR") != nullptr; }
    static std::string dir() { return active() ? std::getenv("TALP_ENOSPC_DIR") : std::string(); }
    static std::string calls()
    {
        const char* c = std::getenv("TALP_ENOSPC_CALLS");
        return c ? c : "";
    }

    // Runs the current case again with files under `dir` failing `calls` (e.g. "fsync" or
    // "write,flush,fsync,close"); true when it passed there, with its output in `output`.
    static bool rerun(const std::string& dir, const std::string& calls, std::string* output)
    {
        if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) return false;
        mkdir(dir.c_str(), 0755);
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string env = std::string("LD_PRELOAD='") + TALP_ENOSPC_SHIM + "' TALP_ENOSPC_DIR='" + dir +
                                "' TALP_ENOSPC_CALLS='" + calls + "' ASAN_OPTIONS='" + (asan ? asan : "") +
                                ":verify_asan_link_order=0'";
        return talp_test::rerunCurrentCase(env, dir + ".log", output);
    }
};
