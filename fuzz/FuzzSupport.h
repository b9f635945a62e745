// Small helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// Readers that only take a file name get the input through a file of this process's own.
inline std::string writeInput(const uint8_t* data, size_t size, const char* suffix)
{
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-" + std::to_string(getpid()) + suffix;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

// The input split at its zero bytes into at most count texts (missing ones empty).
inline std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t count)
{
    std::vector<std::string> parts(count);
    size_t part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part + 1 < count)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    return parts;
}

} // namespace fuzz
