// Mono wave files the shell cases write for their bundles.
#pragma once

#include <cstdint>
#include <string>

namespace shell_test {

// A RIFF wave file of one channel: `format` 1 is integer PCM, 3 IEEE float; `data` holds the
// samples as they are stored, `bits` wide each.
inline std::string monoWav(uint16_t format, uint32_t rate, uint16_t bits, const std::string& data)
{
    std::string wav;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](uint16_t v) {
        wav.push_back(char(v & 0xFF));
        wav.push_back(char(v >> 8));
    };
    const uint16_t frameBytes = bits / 8;
    wav += "RIFF";
    u32(36 + uint32_t(data.size()));
    wav += "WAVEfmt ";
    u32(16);
    u16(format);
    u16(1);
    u32(rate);
    u32(rate * frameBytes);
    u16(frameBytes);
    u16(bits);
    wav += "data";
    u32(uint32_t(data.size()));
    return wav + data;
}

} // namespace shell_test
