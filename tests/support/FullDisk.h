// A small tmpfs mounted for one test and filled up, so that writes into it fail with ENOSPC
// the way they do on a full disk. Mounting needs root; `mounted()` says whether it worked.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
