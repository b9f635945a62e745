// Small writers and a scratch folder for the game-class tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gametest {

// A fresh folder per test, removed afterwards.
class ScratchDir
{
public:
    // If mkdtemp fails, path stays empty and the destructor removes nothing.
    ScratchDir()
    {
        char tmpl[] = "/tmp/talp_game_XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "";
    }
    ~ScratchDir()
    {
        // With an error code remove_all reports a file system error instead of throwing from the
        // destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// The assertion returns from this function alone: the test is marked as failed, but its caller
// carries on.
inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A missing file and an empty one both give an empty vector.
inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

inline void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    // Little-endian; at + 1 must already lie inside the vector.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Builds a map file: header with width, height and format, then one record per cell.
class MapWriter
{
public:
    MapWriter(uint16_t w, uint16_t h, uint8_t format) : width(w), height(h), format(format)
    {
        recordSize = format == 2 ? 14 : (format == 6 ? 36 : 12);
        records.assign(size_t(w) * h * recordSize, 0);
    }
    // Records run column by column. In a 5 by 3 map of format 6, cell (1, 1) is record 1 * 3 + 1 =
    // 4 and starts at byte 144. Coordinates are not checked.
    uint8_t* record(int x, int y) { return records.data() + (size_t(x) * height + y) * recordSize; }
    void setU16(int x, int y, int offset, uint16_t v)
    {
        uint8_t* r = record(x, y);
        r[offset] = uint8_t(v);
        r[offset + 1] = uint8_t(v >> 8);
    }
    // This is the top bit of the 16-bit value at offset 0, so a later setU16 at that offset
    // overwrites it.
    void setBlocked(int x, int y) { record(x, y)[1] |= 0x80; }
    // keepRecords < 0 writes all records; extra appends that many further records.
    void write(const std::string& path, long keepRecords = -1, const std::vector<uint8_t>& extra = {}) const
    {
        std::vector<uint8_t> bytes(52, 0);
        putU16(bytes, 0, width);
        putU16(bytes, 2, height);
        for (int i = 4; i < 28; ++i)
            bytes[i] = uint8_t(0xA0 + i); // filler the reader must ignore
        bytes[28] = format;
        // The header keeps the full width and height, so a smaller count makes a truncated map: 2
        // records of format 6 are 72 bytes. The count must not exceed the number of cells.
        size_t n = keepRecords < 0 ? records.size() : size_t(keepRecords) * recordSize;
        bytes.insert(bytes.end(), records.begin(), records.begin() + n);
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        writeBytes(path, bytes);
    }

    uint16_t width;
    uint16_t height;
    uint8_t format;
    int recordSize;
    std::vector<uint8_t> records;
};

} // namespace gametest
