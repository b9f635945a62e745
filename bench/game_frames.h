// Game socket frames as a peer sends them, for the socket benchmarks.
#pragma once

#include <string>

// `count` game frames (command 0x17) of `dataLength` data bytes each, back to back.
inline std::string repeatedGameFrames(size_t dataLength, size_t count)
{
    std::string f("\x44\xFF\x44\xFF\x00\x17", 6);
    f += char(dataLength & 0xFF);
    f += char(dataLength >> 8);
    f += std::string(4, '\0');
    f += std::string(dataLength, 'd');
    std::string all;
    all.reserve(f.size() * count);
    for (size_t i = 0; i < count; ++i)
        all += f;
    return all;
}
