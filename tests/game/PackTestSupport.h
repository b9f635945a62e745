// Pack files and PNG images built byte by byte for the pack tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace gametest {

// One entry of a pack under construction. The overrides change just the numbers written to the
// index; the name and data bytes go in whole.
struct PackItem
{
    std::string name;
    std::vector<uint8_t> data;
    int16_t info[4] = {0, 0, 0, 0};
    uint8_t flag = 0;
    // Entries whose stored fields are bent to make a damaged pack.
    int64_t sizeOverride = -1;
    // 64 bits wide, so that -1 can mean "write the true value" while the full unsigned 32-bit
    // range stays available.
    int64_t offsetOverride = -1;
    int64_t nameLengthOverride = -1;
};

// Little-endian: 0x01020304 is appended as 04 03 02 01.
inline void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A pack in the stored layout: tag, index offset, data back to back, then the index
// in the items' order (which need not be sorted). countOverride >= 0 replaces the count.
inline std::vector<uint8_t> buildPack(const std::vector<PackItem>& items, int64_t countOverride = -1)
{
    std::vector<uint8_t> b(16, 0);
    const char tag[] = "test pack";
    // Ten bytes with the terminator; bytes 10 and 11 stay zero and the index offset takes 12 to
    // 15.
    std::copy(tag, tag + sizeof(tag), b.begin());
    std::vector<uint32_t> offsets;
    for (const PackItem& it : items) {
        // Offsets count from the start of the file, so the first item lies at 16.
        offsets.push_back(uint32_t(b.size()));
        b.insert(b.end(), it.data.begin(), it.data.end());
    }
    // Known only once the data is in place, hence the patch into the header afterwards.
    uint32_t indexOffset = uint32_t(b.size());
    for (int i = 0; i < 4; ++i)
        b[12 + i] = uint8_t(indexOffset >> (8 * i));
    put32(b, countOverride >= 0 ? uint32_t(countOverride) : uint32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const PackItem& it = items[i];
        // With an override the real name still follows, so a reader that trusts the number loses
        // step with the fields behind it.
        put32(b, it.nameLengthOverride >= 0 ? uint32_t(it.nameLengthOverride) : uint32_t(it.name.size()));
        b.insert(b.end(), it.name.begin(), it.name.end());
        put32(b, it.sizeOverride >= 0 ? uint32_t(it.sizeOverride) : uint32_t(it.data.size()));
        put32(b, it.offsetOverride >= 0 ? uint32_t(it.offsetOverride) : offsets[i]);
        // Negative values are stored in two's complement: -5 becomes 0xFFFB.
        for (int k = 0; k < 4; ++k)
            put16(b, uint16_t(it.info[k]));
        b.push_back(it.flag);
    }
    return b;
}

// The big-endian length counts the data alone, while the CRC covers type and data but not the
// length. type must have at least four characters.
inline void pngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    uint32_t n = uint32_t(data.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(n >> (8 * i)));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
    for (int i = 3; i >= 0; --i)
        out.push_back(uint8_t(crc >> (8 * i)));
}

// An RGBA PNG of one colour.
inline std::vector<uint8_t> makePng(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {uint32_t(w), uint32_t(h)})
        for (int i = 3; i >= 0; --i)
            ihdr.push_back(uint8_t(v >> (8 * i)));
    // Eight bits per channel, colour type 6 for RGBA, then standard compression and filtering and
    // no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    pngChunk(out, "IHDR", ihdr);
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with its filter type, 0 for none. A 2 by 2 image therefore has 2 * (1 +
        // 8) = 18 raw bytes.
        raw.push_back(0);
        for (int x = 0; x < w; ++x)
            raw.insert(raw.end(), {r, g, b, a});
    }
    uLongf len = compressBound(uLong(raw.size()));
    std::vector<uint8_t> z(len);
    compress(z.data(), &len, raw.data(), uLong(raw.size()));
    // compress has replaced the worst case in len with the real size; the unused tail must not
    // enter the chunk.
    z.resize(len);
    pngChunk(out, "IDAT", z);
    pngChunk(out, "IEND", {});
    return out;
}

inline std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace gametest
