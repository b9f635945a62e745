// Reader of the game's binary map files: a 52-byte header, then one fixed-size
// record per cell. Builds a one-bit-per-cell blocked grid at open time and reads
// cell records lazily, caching each decoded record for the reader's lifetime.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One decoded cell record. The first 36 bytes mirror the stored record (with the
// flag bits that decoding moves into the bool fields cleared); the rest is derived.
struct kestmaptile
{
    uint16_t bgidx = 0;
    uint16_t mididx = 0;
    uint16_t objidx = 0;
    uint8_t doorIndex = 0;
    uint8_t doorOffset = 0;
    uint8_t aniFrame = 0;
    uint8_t aniTick = 0;
    uint8_t objFileIdx = 0;
    uint8_t light = 0;
    uint8_t tileLib = 0;
    uint8_t smTileLib = 0;
    uint16_t aniNo = 0;
    uint8_t aniLib = 0;
    uint8_t unused17 = 0;
    uint16_t smTilesAniFrameAndSpeed = 0;
    uint8_t smTilesAniCount = 0;
    uint8_t aniCount = 0;
    uint16_t aniFrameAndSpeed = 0;
    uint8_t reverse = 0;
    uint8_t unused25 = 0;
    uint16_t offsetx = 0;
    uint16_t offsety = 0;
    char reversed[6] = {};

    bool blend = false;
    bool canWalk = false;
    bool canFly = false;
    bool doorOpen = false;
    bool r1 = false;
    bool r2 = false;
    bool r3 = false;
    bool r4 = false;
    uint16_t midAniOfs = 0;
    uint16_t midAniCnt = 0;
    bool midAniBlend = false;
    uint16_t aniOfs = 0;
    uint16_t aniCnt = 0;
    bool aniBlend = false;

    // Fills the fields from a stored record of `size` bytes (12, 14 or 36) and decodes them.
    void decode(const unsigned char* record, size_t size);
};

class kestmap
{
public:
    static constexpr int kHeaderSize = 52;
    static constexpr int kFormatOffset = 28;

    // Opens the file; a file that cannot be opened gives an invalid 0 x 0 reader.
    explicit kestmap(const std::string& path);
    ~kestmap();
    kestmap(const kestmap&) = delete;
    kestmap& operator=(const kestmap&) = delete;

    bool isValid() const { return _file != nullptr; }
    uint16_t getw() const { return _width; }
    uint16_t geth() const { return _height; }
    uint8_t getFormat() const { return _format; }
    int getRecordSize() const { return _recordSize; }

    // True for a blocked cell and for every cell off the map.
    bool getBlock(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= _width || y >= _height) return true;
        uint64_t index = uint64_t(x) * _height + uint64_t(y);
        // Cells the file holds no record for are walkable.
        if (index >= _blockedCount) return false;
        return (_blocked[index >> 6] >> (index & 63)) & 1;
    }

    // The cell's cached record (read on first use), or null off the map or when unreadable.
    kestmaptile* gettile(int x, int y);

private:
    void scanBlocked();

    FILE* _file = nullptr;
    unsigned char _header[kHeaderSize] = {};
    uint16_t _width = 0;
    uint16_t _height = 0;
    uint8_t _format = 0;
    int _recordSize = 12;
    int64_t _dataOffset = kHeaderSize;
    // Records actually present in the file, at most width x height. Sizing the grid and
    // the cache by this keeps a lying header from costing memory the file never backs.
    uint64_t _recordCount = 0;
    std::unordered_map<uint64_t, std::unique_ptr<kestmaptile>> _tiles;
    std::vector<uint64_t> _blocked;
    uint64_t _blockedCount = 0;
    std::unique_ptr<unsigned char[]> _scanBuffer;
};
