/*
 * Reads zip archives from a memory buffer by handing minizip a set of callbacks that walk the
 * buffer instead of a file. createWithBuffer wires the callbacks, opens the archive and fills a
 * table from entry name to position and sizes; getFileData looks a name up there, jumps to the
 * position and unpacks the entry into a new buffer. Reads, name walks and table rebuilds all move
 * the one cursor of the open archive, so they affect each other and must not run from two threads
 * at once.
 */
#include "talp/foundation/ZipFile.h"

#include "talp/foundation/Log.h"

#include <cstdlib>
#include <cstring>
#include <minizip/unzip.h>
#include <unordered_map>

namespace talp {

// minizip reads through the callbacks below, so the archive never has to touch the disk.
// Outside the anonymous namespace, as ZipFilePrivate holds them.
struct ZipMemoryStream
{
    // Borrowed from the caller of createWithBuffer; a copy of the struct copies just the pointer,
    // not the bytes.
    const unsigned char* base;
    ZPOS64_T size;
    // Never exceeds size: memoryRead clamps and memorySeek refuses, so size - position cannot wrap
    // around.
    ZPOS64_T position;
};

struct ZipEntryInfo
{
    unz64_file_pos pos;
    uLong uncompressedSize;
    ZPOS64_T compressedSize;
    uLong method;
};

namespace {

voidpf ZCALLBACK memoryOpen(voidpf opaque, const void* /*filename*/, int /*mode*/)
{
    auto* source = static_cast<ZipMemoryStream*>(opaque);
    // Each open gets its own position, while opaque keeps pointing to the unchanged source.
    auto* stream = new ZipMemoryStream(*source);
    stream->position = 0;
    return stream;
}

uLong ZCALLBACK memoryRead(voidpf /*opaque*/, voidpf handle, void* buf, uLong size)
{
    auto* stream = static_cast<ZipMemoryStream*>(handle);
    ZPOS64_T left = stream->size - stream->position;
    // A read near the end is cut short: with size 100 and position 90, a request for 20 yields 10.
    uLong n = size > left ? static_cast<uLong>(left) : size;
    memcpy(buf, stream->base + stream->position, n);
    stream->position += n;
    return n;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf /*opaque*/, voidpf handle)
{
    return static_cast<ZipMemoryStream*>(handle)->position;
}

long ZCALLBACK memorySeek(voidpf /*opaque*/, voidpf handle, ZPOS64_T offset, int origin)
{
    auto* stream = static_cast<ZipMemoryStream*>(handle);
    ZPOS64_T base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = stream->size;
        break;
    default:
        return -1;
    }
    // Compared with the room left rather than by adding, which could overflow. With size 100 and
    // position 90, a relative seek of 10 lands on the end and 11 fails.
    if (offset > stream->size - base) return -1;
    stream->position = base + offset;
    return 0;
}

int ZCALLBACK memoryClose(voidpf /*opaque*/, voidpf handle)
{
    delete static_cast<ZipMemoryStream*>(handle);
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf)
{
    return 0;
}

// Deflate cannot expand its input more than about 1032 times; stored entries not at all.
constexpr ZPOS64_T kMaxDeflateRatio = 1032;
// No asset of a bundle comes near this; a claim beyond it is damage.
constexpr ZPOS64_T kMaxEntrySize = (ZPOS64_T)512 << 20;

} // namespace

struct ZipFilePrivate
{
    // functions.opaque points at this member, so the struct must stay where it was allocated.
    ZipMemoryStream source{nullptr, 0, 0};
    zlib_filefunc64_def functions{};
    unzFile zipFile = nullptr;
    std::unordered_map<std::string, ZipEntryInfo> fileList;
};

ZipFile::ZipFile() : _data(new ZipFilePrivate)
{
    _data->fileList.max_load_factor(1.0f);
}

ZipFile::~ZipFile()
{
    // Closed before _data goes, as closing calls back into memoryClose. It is null when opening
    // failed.
    if (_data->zipFile) unzClose(_data->zipFile);
    delete _data;
}

ZipFile* ZipFile::createWithBuffer(const void* buffer, unsigned long size)
{
    if (!buffer || size == 0) return nullptr;
    ZipFile* zip = new (std::nothrow) ZipFile;
    if (!zip) return nullptr;
    ZipFilePrivate* d = zip->_data;
    d->source.base = static_cast<const unsigned char*>(buffer);
    d->source.size = size;
    d->functions.zopen64_file = memoryOpen;
    d->functions.zread_file = memoryRead;
    d->functions.zwrite_file = memoryWrite;
    d->functions.ztell64_file = memoryTell;
    d->functions.zseek64_file = memorySeek;
    d->functions.zclose_file = memoryClose;
    d->functions.zerror_file = memoryError;
    d->functions.opaque = &d->source;
    // memoryOpen ignores the path and takes the stream from opaque.
    d->zipFile = unzOpen2_64("", &d->functions);
    if (!d->zipFile) {
        delete zip;
        return nullptr;
    }
    zip->buildFileList("");
    return zip;
}

bool ZipFile::buildFileList(const std::string& prefix)
{
    if (!_data->zipFile) return false;
    _data->fileList.clear();
    char name[256];
    int err = unzGoToFirstFile(_data->zipFile);
    while (err == UNZ_OK) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(_data->zipFile, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) == UNZ_OK) {
            // minizip ends the name only where there is room, so the byte held back from it is set
            // here.
            name[sizeof(name) - 1] = '\0';
            ZipEntryInfo entry;
            if (unzGetFilePos64(_data->zipFile, &entry.pos) == UNZ_OK &&
                (prefix.empty() || strncmp(name, prefix.c_str(), prefix.size()) == 0)) {
                entry.uncompressedSize = static_cast<uLong>(info.uncompressed_size);
                entry.compressedSize = info.compressed_size;
                entry.method = info.compression_method;
                // With duplicate names the later entry replaces the earlier one.
                _data->fileList[name] = entry;
            }
        }
        err = unzGoToNextFile(_data->zipFile);
    }
    return true;
}

unsigned char* ZipFile::getFileData(const std::string& name, ssize_t* size)
{
    if (size) *size = 0;
    if (!_data->zipFile || name.empty()) return nullptr;
    auto it = _data->fileList.find(name);
    if (it == _data->fileList.end()) return nullptr;
    ZipEntryInfo entry = it->second;
    // The size the archive claims is allocated at once, so it must be one its bytes can yield.
    const ZPOS64_T limit = entry.method == 0 ? entry.compressedSize : entry.compressedSize * kMaxDeflateRatio + 64;
    // For 100 compressed bytes the limit is 100 when stored (method 0) and 100 * 1032 + 64 =
    // 103264 otherwise.
    if (entry.compressedSize > _data->source.size || entry.uncompressedSize > limit ||
        entry.uncompressedSize > kMaxEntrySize) {
        logError("ZipFile: entry \"%s\" claims %lu bytes from %llu compressed bytes; refused", name.c_str(),
                 (unsigned long)entry.uncompressedSize, (unsigned long long)entry.compressedSize);
        return nullptr;
    }
    if (unzGoToFilePos64(_data->zipFile, &entry.pos) != UNZ_OK) return nullptr;
    if (unzOpenCurrentFile(_data->zipFile) != UNZ_OK) return nullptr;

    // At least one byte, so an empty entry gives a non-null buffer with size 0 and differs from a
    // failure.
    unsigned char* buffer = static_cast<unsigned char*>(malloc(entry.uncompressedSize ? entry.uncompressedSize : 1));
    if (!buffer) {
        unzCloseCurrentFile(_data->zipFile);
        return nullptr;
    }
    uLong done = 0;
    while (done < entry.uncompressedSize) {
        uLong chunk = entry.uncompressedSize - done;
        if (chunk > 0x40000000UL) chunk = 0x40000000UL;
        int n = unzReadCurrentFile(_data->zipFile, buffer + done, static_cast<unsigned>(chunk));
        // Zero means the data ended early and a negative value an error; both leave done short,
        // which the check after closing catches.
        if (n <= 0) break;
        done += static_cast<uLong>(n);
    }
    // Closing after a whole read checks the CRC; a short or damaged entry yields nothing.
    int closeErr = unzCloseCurrentFile(_data->zipFile);
    if (done != entry.uncompressedSize || closeErr != UNZ_OK) {
        free(buffer);
        return nullptr;
    }
    if (size) *size = static_cast<ssize_t>(entry.uncompressedSize);
    return buffer;
}

static std::string currentName(unzFile zipFile)
{
    char name[1025];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zipFile, &info, name, sizeof(name) - 1, nullptr, 0, nullptr, 0) != UNZ_OK) return "";
    name[sizeof(name) - 1] = '\0';
    return name;
}

// Walks the archive itself, not the table, so a prefix given to buildFileList does not filter
// these names.
std::string ZipFile::getFirstFilename()
{
    if (!_data->zipFile || unzGoToFirstFile(_data->zipFile) != UNZ_OK) return "";
    return currentName(_data->zipFile);
}

// Goes on from the cursor, which getFileData moves too: after reading entry 3, the next name is
// that of entry 4. The empty text marks the end or an error.
std::string ZipFile::getNextFilename()
{
    if (!_data->zipFile || unzGoToNextFile(_data->zipFile) != UNZ_OK) return "";
    return currentName(_data->zipFile);
}

bool ZipFile::isSafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/') return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    // A drive letter ("C:") would make the name absolute on some hosts.
    if (name.size() >= 2 && name[1] == ':') return false;
    // Looks at each part between slashes, so ".." is refused as a whole part while "a..b" passes.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == "..") return false;
        // An empty part is allowed only at the very end: "a/" passes, "a//b" does not.
        if (part.empty() && end != name.size()) return false;
        start = end + 1;
    }
    return true;
}

std::string ZipFile::pathForEntry(const std::string& folder, const std::string& name)
{
    if (!isSafeEntryName(name)) return "";
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace talp
