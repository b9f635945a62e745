/*
 * Opens a map file, takes its size and format from the header, then makes one sequential pass to
 * fill the blocked grid; single cells are decoded later, on request. Cells are stored column by
 * column. The scan and the cell reads share one FILE and its position, so each seeks first, and an
 * instance must not be used by two threads at once.
 */
#include "game/Classes/kestmap.h"

#include <cstring>
#include <sys/stat.h>

namespace {

constexpr size_t kScanBufferSize = 1024;

// Little-endian: the bytes 34 12 (hex) give 0x1234. The caller ensures that offset + 1 is inside
// the buffer.
uint16_t u16At(const unsigned char* p, size_t offset)
{
    return uint16_t(p[offset] | (p[offset + 1] << 8));
}

} // namespace

void kestmaptile::decode(const unsigned char* record, size_t size)
{
    // Records of 12 or 14 bytes are padded with zeros, so the fields they lack read as 0 and the
    // animation branches below are skipped.
    unsigned char raw[36] = {};
    std::memcpy(raw, record, size < sizeof(raw) ? size : sizeof(raw));

    bgidx = u16At(raw, 0);
    mididx = u16At(raw, 2);
    objidx = u16At(raw, 4);
    doorIndex = raw[6];
    doorOffset = raw[7];
    aniFrame = raw[8];
    aniTick = raw[9];
    objFileIdx = raw[10];
    light = raw[11];
    tileLib = raw[12];
    smTileLib = raw[13];
    aniNo = u16At(raw, 14);
    aniLib = raw[16];
    unused17 = raw[17];
    smTilesAniFrameAndSpeed = u16At(raw, 18);
    smTilesAniCount = raw[20];
    aniCount = raw[21];
    aniFrameAndSpeed = u16At(raw, 22);
    reverse = raw[24];
    unused25 = raw[25];
    offsetx = u16At(raw, 26);
    offsety = u16At(raw, 28);
    std::memcpy(reversed, raw + 30, sizeof(reversed));

    // The top bits must be tested before they are masked off: a bgidx of 0x8005 makes canWalk
    // false and then becomes 5.
    canWalk = !(bgidx & 0x8000) && !(objidx & 0x8000);
    canFly = !(objidx & 0x8000);
    bgidx &= 0x7FFF;
    mididx &= 0x7FFF;
    objidx &= 0x7FFF;
    if (aniFrame & 0x80) {
        blend = true;
        aniFrame &= 0x7F;
    }
    // A reverse of 3 sets r1, r2 and r3; 4 sets r4 alone.
    r1 = reverse & 1;
    r2 = reverse & 2;
    r3 = (reverse & 3) == 3;
    r4 = reverse & 4;
    // The offset is the low 13 bits, so 0x2005 gives 5; a count byte of 0x83 gives 3 with blending
    // on.
    if (smTilesAniFrameAndSpeed != 0) {
        midAniOfs = smTilesAniFrameAndSpeed & 0x1FFF;
        midAniCnt = smTilesAniCount & 0x7F;
        midAniBlend = smTilesAniCount & 0x80;
    }
    if (aniNo != 0) {
        aniOfs = aniFrameAndSpeed & 0x1FFF;
        aniCnt = aniCount & 0x7F;
        aniBlend = aniCount & 0x80;
    }
}

kestmap::kestmap(const std::string& path)
{
    _file = std::fopen(path.c_str(), "rb");
    if (!_file) return;

    size_t got = std::fread(_header, 1, sizeof(_header), _file);
    (void)got; // a short header leaves the rest zero
    _width = u16At(_header, 0);
    _height = u16At(_header, 2);
    _format = _header[kFormatOffset];
    _recordSize = _format == 2 ? 14 : (_format == 6 ? 36 : 12);

    struct stat st;
    int64_t fileSize = fstat(fileno(_file), &st) == 0 ? int64_t(st.st_size) : 0;
    uint64_t cells = uint64_t(_width) * _height;
    // Whole records only: 100 bytes after the header hold 8 records of 12, and the last 4 bytes
    // are ignored.
    uint64_t inFile = fileSize > _dataOffset ? uint64_t(fileSize - _dataOffset) / _recordSize : 0;
    _recordCount = inFile < cells ? inFile : cells;

    _blockedCount = _recordCount;
    // Rounds up to whole 64-bit words: 65 cells take 2.
    _blocked.assign((_blockedCount + 63) / 64, 0);
    scanBlocked();
}

kestmap::~kestmap()
{
    if (_file) std::fclose(_file);
}

void kestmap::scanBlocked()
{
    if (!_file || _recordSize == 0 || _blockedCount == 0) return;
    if (fseeko(_file, _dataOffset, SEEK_SET) != 0) return;
    if (!_scanBuffer) _scanBuffer.reset(new unsigned char[kScanBufferSize]);

    const size_t perBatch = kScanBufferSize / _recordSize;
    uint64_t index = 0;
    while (index < _blockedCount) {
        std::memset(_scanBuffer.get(), 0, kScanBufferSize);
        size_t read = std::fread(_scanBuffer.get(), _recordSize, perBatch, _file);
        if (read == 0) break;
        for (size_t i = 0; i < read && index < _blockedCount; ++i, ++index) {
            const unsigned char* rec = _scanBuffer.get() + i * _recordSize;
            // Bytes 1 and 5 are the high bytes of bgidx and objidx, so this is the same test as
            // canWalk in decode. Cell 70 lands in word 1, bit 6.
            if ((rec[1] & 0x80) || (rec[5] & 0x80)) _blocked[index >> 6] |= uint64_t(1) << (index & 63);
        }
    }
}

kestmaptile* kestmap::gettile(int x, int y)
{
    if (!_file || _recordSize == 0) return nullptr;
    if (x < 0 || y < 0 || x >= _width || y >= _height) return nullptr;
    // With a height of 100, cell (2, 5) is record 205; getBlock must use the same formula.
    uint64_t index = uint64_t(x) * _height + uint64_t(y);
    if (index >= _recordCount) return nullptr;

    auto it = _tiles.find(index);
    if (it != _tiles.end()) return it->second.get();

    unsigned char raw[36] = {};
    if (fseeko(_file, off_t(_dataOffset + int64_t(index) * _recordSize), SEEK_SET) != 0) return nullptr;
    // A failed read is not cached, so the next call for this cell tries again.
    if (std::fread(raw, 1, _recordSize, _file) != size_t(_recordSize)) return nullptr;

    auto tile = std::make_unique<kestmaptile>();
    tile->decode(raw, _recordSize);
    // The map owns the tile through a unique_ptr, so this pointer survives rehashing and stays
    // good until the kestmap is destroyed.
    kestmaptile* result = tile.get();
    _tiles.emplace(index, std::move(tile));
    return result;
}
