/*
 * Reads and writes a single-file pack: a 16-byte header whose last four bytes hold the index
 * offset, then entry data, then the index. Opening for reading loads the whole index into a map,
 * and read later copies one entry's bytes out of the file or the memory image. For writing,
 * addEntry appends data and notes its place in that same map, and finish writes the map out and
 * points the header at it. The mode set by open decides which calls work, and close returns the
 * object to its unopened state.
 */
#include "game/Classes/zqResPack.h"

#include "talp/foundation/Log.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Written at offset 0; readers skip it.
const char kTag[12] = "zqrespack";

// Little-endian whatever the host: bytes 1A 00 00 00 give 26. Each byte is widened before the
// shift, since a top byte of 0x80 or more would not fit a signed int shifted by 24.
uint32_t u32At(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int16_t i16At(const unsigned char* p)
{
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
void putU32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void putI16(unsigned char* p, int16_t v)
{
    p[0] = uint8_t(uint16_t(v));
    p[1] = uint8_t(uint16_t(v) >> 8);
}

// An index record without its name: name length 4, size 4, offset 4, four 16-bit infos 8, flag 1.
// A five-letter name makes a record of 26 bytes.
constexpr uint64_t kFixedEntryBytes = 21;

} // namespace

zqResPack::~zqResPack()
{
    close();
}

int zqResPack::open(int mode, const std::string& path, unsigned char* memoryImage, size_t memoryLength)
{
    close();
    if (mode == kReadMemory) return openMemory(memoryImage, memoryLength);
    // An image passed with another mode is freed here, even when the mode is unknown, so the
    // caller must not use it afterwards.
    if (memoryImage) std::free(memoryImage);
    if (mode == kReadFile) return openFile(path);
    if (mode == kWrite) return openWrite(path);
    return kFailed;
}

bool zqResPack::parseIndex(const unsigned char* bytes, uint64_t length, uint64_t packSize)
{
    if (length < 4) return false;
    int32_t count = int32_t(u32At(bytes));
    uint64_t pos = 4;
    for (int32_t i = 0; i < count; ++i) {
        // The checks keep pos at or below length, so this unsigned subtraction cannot wrap.
        if (length - pos < 4) return false;
        uint64_t nameLength = u32At(bytes + pos);
        pos += 4;
        // The length word is already consumed, so the name and 17 more bytes must remain. The sum
        // is 64-bit and holds even the largest 32-bit name length.
        if (length - pos < nameLength + kFixedEntryBytes - 4) return false;
        const char* name = reinterpret_cast<const char*>(bytes + pos);
        zqResPackEntry e;
        // Names end at their first zero byte, as they always have.
        e.name.assign(name, strnlen(name, nameLength));
        pos += nameLength;
        uint32_t size = u32At(bytes + pos);
        uint32_t offset = u32At(bytes + pos + 4);
        // Both values must fit the signed fields of the entry. The end is added up in 64 bits, so
        // a large offset plus size cannot wrap round to a small number and pass.
        if (size > uint32_t(std::numeric_limits<int32_t>::max()) ||
            offset > uint32_t(std::numeric_limits<int32_t>::max()) || uint64_t(offset) + size > packSize)
            return false;
        e.size = int32_t(size);
        e.offset = int32_t(offset);
        e.info1 = i16At(bytes + pos + 8);
        e.info2 = i16At(bytes + pos + 10);
        e.info3 = i16At(bytes + pos + 12);
        e.info4 = i16At(bytes + pos + 14);
        e.flag = bytes[pos + 16];
        pos += 17;
        std::string key = e.name;
        // When a name occurs twice, the later record replaces the earlier one.
        _index[key] = std::move(e);
    }
    return true;
}

int zqResPack::openFile(const std::string& path)
{
    _mode = kReadFile;
    _path = path;
    _file = std::fopen(path.c_str(), "rb");
    if (!_file) return kCannotOpen;

    struct stat st;
    if (fstat(fileno(_file), &st) != 0) return kCannotOpen;
    uint64_t fileSize = uint64_t(st.st_size);
    unsigned char head[4];
    if (fileSize < kHeaderSize || fseeko(_file, 12, SEEK_SET) != 0 || std::fread(head, 1, 4, _file) != 4) {
        talp::refuse("zqResPack: %s is too short for a pack", path.c_str());
        return kBadIndex;
    }
    int32_t indexOffset = int32_t(u32At(head));
    if (indexOffset < 0 || uint64_t(indexOffset) >= fileSize) {
        talp::refuse("zqResPack: index of %s lies outside the file", path.c_str());
        return kBadIndex;
    }
    // The index has no stored length: it runs from its offset to the end of the file.
    uint64_t indexLength = fileSize - uint64_t(indexOffset);
    std::vector<unsigned char> index;
    try {
        index.resize(indexLength);
    } catch (const std::bad_alloc&) {
        return kBadIndex;
    }
    if (fseeko(_file, indexOffset, SEEK_SET) != 0 || std::fread(index.data(), 1, indexLength, _file) != indexLength ||
        !parseIndex(index.data(), indexLength, fileSize)) {
        talp::refuse("zqResPack: index of %s is damaged", path.c_str());
        // parseIndex may have stored some entries before it met the bad one, so they are dropped.
        _index.clear();
        return kBadIndex;
    }
    return kDone;
}

int zqResPack::openMemory(unsigned char* image, size_t length)
{
    _mode = kReadMemory;
    // Stored before the checks so that close frees the image also after a failed open.
    _buffer = image;
    _bufferLength = image ? length : 0;
    if (_bufferLength < kHeaderSize) {
        talp::refuse("zqResPack: memory image is too short for a pack");
        return kBadIndex;
    }
    int32_t indexOffset = int32_t(u32At(_buffer + 12));
    if (indexOffset < 0 || uint64_t(indexOffset) >= _bufferLength ||
        !parseIndex(_buffer + indexOffset, _bufferLength - uint64_t(indexOffset), _bufferLength)) {
        talp::refuse("zqResPack: index of memory image is damaged");
        _index.clear();
        return kBadIndex;
    }
    return kDone;
}

int zqResPack::openWrite(const std::string& path)
{
    _mode = kWrite;
    _path = path;
    _writeFailed = false;
    _file = std::fopen(path.c_str(), "wb");
    if (!_file) return kCannotCreate;
    // Bytes 12 to 15 stay zero until finish puts the index offset there.
    unsigned char head[kHeaderSize] = {};
    std::memcpy(head, kTag, sizeof(kTag));
    if (std::fwrite(head, 1, sizeof(head), _file) != sizeof(head)) {
        _writeFailed = true;
        return kCannotCreate;
    }
    return kDone;
}

// The pointer leads into the map: it dies when close, open or finish clears the index.
const zqResPackEntry* zqResPack::findEntry(const std::string& name) const
{
    auto it = _index.find(name);
    return it == _index.end() ? nullptr : &it->second;
}

// A given entry is used as it is and the name is then not looked up. On failure length is left
// untouched.
unsigned char* zqResPack::read(const std::string& name, const zqResPackEntry* entry, bool ownHandle, int32_t* length,
                               int* status)
{
    auto fail = [&]() -> unsigned char* {
        if (status) *status = kFailed;
        return nullptr;
    };
    if (_mode != kReadFile && _mode != kReadMemory) return fail();
    if (!entry) entry = findEntry(name);
    if (!entry) return fail();

    // The extra byte keeps the allocation above zero for an empty entry. It is not set, so callers
    // must not take it for a terminator.
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[size_t(entry->size) + 1]);
    if (!out) return fail();
    if (_mode == kReadMemory) {
        // Bounds were checked against the image when the index was read.
        std::memcpy(out.get(), _buffer + entry->offset, size_t(entry->size));
    } else {
        FILE* f = _file;
        if (ownHandle) {
            // Opened at the first such read and kept until close, so these reads share one handle
            // and leave the position of _file alone.
            if (!_ownFile) _ownFile = std::fopen(_path.c_str(), "rb");
            f = _ownFile;
        }
        if (!f) return fail();
        if (fseeko(f, entry->offset, SEEK_SET) != 0 ||
            std::fread(out.get(), 1, size_t(entry->size), f) != size_t(entry->size)) {
            talp::logError("zqResPack: cannot read entry %s of %s", entry->name.c_str(), _path.c_str());
            return fail();
        }
    }
    if (length) *length = entry->size;
    if (status) *status = kDone;
    return out.release();
}

int zqResPack::addEntry(const std::string& name, const unsigned char* bytes, int32_t length, int16_t info1,
                        int16_t info2, int16_t info3, int16_t info4, uint8_t flag)
{
    if (_mode != kWrite || !_file || length < 0) return kFailed;
    off_t pos = ftello(_file);
    // Offsets are stored signed, and parseIndex refuses larger ones. At position 2147483000 a
    // length of 1000 would end at 2147484000, beyond 2147483647, so the entry is refused and
    // finish will fail too.
    if (pos < 0 || uint64_t(pos) + uint64_t(length) > uint64_t(std::numeric_limits<int32_t>::max())) {
        _writeFailed = true;
        return kFailed;
    }
    // With length 0 the bytes are not touched and only an index record results.
    if (length > 0 && std::fwrite(bytes, 1, size_t(length), _file) != size_t(length)) {
        _writeFailed = true;
        return kCannotCreate;
    }
    zqResPackEntry e;
    e.name = name;
    e.offset = int32_t(pos);
    e.size = length;
    e.info1 = info1;
    e.info2 = info2;
    e.info3 = info3;
    e.info4 = info4;
    e.flag = flag;
    // Adding a name again replaces its record; the earlier data stays in the file with nothing
    // pointing to it.
    _index[name] = std::move(e);
    return kDone;
}

// Must be called once after the last addEntry. One entry "a" of 10 bytes lies at 16 to 25, so the
// header gets 26; the count and a 22-byte record follow, 52 bytes in all. The file is closed
// whatever the outcome, so a second call answers kFailed.
int zqResPack::finish()
{
    if (_mode != kWrite || !_file) return kFailed;
    off_t indexOffset = ftello(_file);
    if (indexOffset < 0 || uint64_t(indexOffset) > uint64_t(std::numeric_limits<int32_t>::max())) {
        _writeFailed = true;
    }
    bool ok = !_writeFailed;
    unsigned char word[4];
    if (ok) {
        putU32(word, uint32_t(indexOffset));
        // The seek back to the end matters: the index would otherwise overwrite the entry data
        // from byte 16 on.
        ok = fseeko(_file, 12, SEEK_SET) == 0 && std::fwrite(word, 1, 4, _file) == 4 && fseeko(_file, 0, SEEK_END) == 0;
    }
    if (ok) {
        putU32(word, uint32_t(_index.size()));
        ok = std::fwrite(word, 1, 4, _file) == 4;
    }
    for (auto it = _index.begin(); ok && it != _index.end(); ++it) {
        const zqResPackEntry& e = it->second;
        std::vector<unsigned char> rec(kFixedEntryBytes + e.name.size());
        putU32(rec.data(), uint32_t(e.name.size()));
        std::memcpy(rec.data() + 4, e.name.data(), e.name.size());
        unsigned char* p = rec.data() + 4 + e.name.size();
        putU32(p, uint32_t(e.size));
        putU32(p + 4, uint32_t(e.offset));
        putI16(p + 8, e.info1);
        putI16(p + 10, e.info2);
        putI16(p + 12, e.info3);
        putI16(p + 14, e.info4);
        p[16] = e.flag;
        ok = std::fwrite(rec.data(), 1, rec.size(), _file) == rec.size();
    }
    // fsync sees only what the kernel has, so the stdio buffer must be flushed first.
    if (ok) ok = std::fflush(_file) == 0 && fsync(fileno(_file)) == 0;
    // Closing can still report a failed write, so its result counts.
    if (std::fclose(_file) != 0) ok = false;
    _file = nullptr;
    _index.clear();
    if (!ok) {
        talp::logError("zqResPack: cannot write %s", _path.c_str());
        return kCannotCreate;
    }
    return kDone;
}

// Does not write an index: a pack being written needs finish first. Repeated calls are harmless
// because each pointer is cleared once released.
void zqResPack::close()
{
    if (_file) {
        std::fflush(_file);
        if (_mode == kWrite) fsync(fileno(_file));
        std::fclose(_file);
        _file = nullptr;
    }
    if (_ownFile) {
        std::fclose(_ownFile);
        _ownFile = nullptr;
    }
    if (_buffer) {
        std::free(_buffer);
        _buffer = nullptr;
    }
    _bufferLength = 0;
    _index.clear();
    // Matches none of the modes, so read, addEntry and finish fail until the next open.
    _mode = -1;
    _path.clear();
}
