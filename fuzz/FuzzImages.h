// Images the fuzz targets write for the files they make to name (a map's tile set, say).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace fuzz {

namespace png_detail {
inline void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xFF);
}

inline void chunk(std::string& out, const char* kind, const std::string& body)
{
    put32(out, uint32_t(body.size()));
    const std::string tagged = std::string(kind, 4) + body;
    out += tagged;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tagged.data()), uInt(tagged.size()))));
}
} // namespace png_detail

// The bytes of a PNG file: an opaque white RGBA image of the size asked.
inline std::string whitePng(uint32_t width, uint32_t height)
{
    std::string rows;
    for (uint32_t y = 0; y < height; ++y)
        rows += char(0) + std::string(width * 4, char(0xFF));
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    packed.resize(packedSize);
    std::string header;
    png_detail::put32(header, width);
    png_detail::put32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    png_detail::chunk(out, "IHDR", header);
    png_detail::chunk(out, "IDAT", packed);
    png_detail::chunk(out, "IEND", "");
    return out;
}

} // namespace fuzz
