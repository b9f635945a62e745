// Bytes the tests and benchmarks write the way outside tools do: base64 text, zlib streams and
// the chunks of a PNG file.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace encoded {

inline std::string base64(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// A zlib stream of raw; empty when zlib refuses.
inline std::string deflated(const std::string& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 uLong(raw.size())) != Z_OK)
        return std::string();
    packed.resize(size);
    return packed;
}

// Big-endian, as PNG stores its numbers.
inline void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

// One PNG chunk: its length, kind, body and CRC.
inline void pngChunk(std::string& out, const char* kind, const std::string& body)
{
    put32(out, uint32_t(body.size()));
    const std::string tagged = std::string(kind, 4) + body;
    out += tagged;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tagged.data()), uInt(tagged.size()))));
}

// A PNG of width x height opaque pixels, colour(x, y) (0xRRGGBB) from the top left.
inline std::string opaquePng(int width, int height, const std::function<uint32_t(int, int)>& colour)
{
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += char(0);
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            rows += char(c >> 16);
            rows += char((c >> 8) & 0xFF);
            rows += char(c & 0xFF);
            rows += char(0xFF);
        }
    }
    std::string header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string out = "\x89PNG\r\n\x1a\n";
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", deflated(rows));
    pngChunk(out, "IEND", "");
    return out;
}

} // namespace encoded
