// Whole reads and writes on the pipes between a benchmark and the child processes it drives.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

inline bool readAll(int fd, void* out, size_t n)
{
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

inline bool writeAll(int fd, const void* in, size_t n)
{
    return write(fd, in, n) == static_cast<ssize_t>(n);
}
