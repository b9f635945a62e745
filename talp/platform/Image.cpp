/*
 * Turns image bytes into pixels for a texture, and writes pixels back as PNG or JPEG. A file load
 * checks the declared size, reads the bytes and hands them to initWithImageData, which inflates a
 * packed file, detects the format and calls one decoder. The decoders fill _data, size, format
 * and, for texture containers, the level table; on failure resetPixels clears the pixels. Levels
 * point into _data unless _unpack is set, when each is a block of its own. Decoders can leave a
 * reason through note, and the file load logs it once for a path.
 */
#include "talp/platform/Image.h"

#include "talp/foundation/Data.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ZipUtils.h"
#include "talp/platform/AtcDecoder.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Etc1Decoder.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/PvrtcDecoder.h"
#include "talp/platform/S3tcDecoder.h"
#include "talp/platform/TgaReader.h"

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace talp {

namespace {

// Used for version 2 PVR files; version 3 carries its own flag in the header.
bool s_pvrHavePremultipliedAlpha = false;

// While a file loads, the first reason its decoding gives is kept for the one line that names
// the file; an image made from bytes in memory logs its reasons as they come.
thread_local std::string* t_reason = nullptr;

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // By now vsnprintf has cut a longer message to 511 characters.
    if (!t_reason)
        logError("Image: %s", text);
    else if (t_reason->empty())
        *t_reason = text;
}

// Null for the remaining values, which makes initWithFullPath speak of an unknown format. S3TC and
// ATITC are named after their containers, DDS and KTX.
const char* formatName(Image::Format format)
{
    switch (format) {
    case Image::Format::PNG:
        return "PNG";
    case Image::Format::JPG:
        return "JPEG";
    case Image::Format::TIFF:
        return "TIFF";
    case Image::Format::WEBP:
        return "WebP";
    case Image::Format::PVR:
        return "PVR";
    case Image::Format::ETC:
        return "ETC";
    case Image::Format::S3TC:
        return "DDS";
    case Image::Format::ATITC:
        return "KTX";
    default:
        return nullptr;
    }
}

// Why the file the data could not be read from gave none, for the log line.
std::string whyUnread(const std::string& fullPath)
{
    // The tests run from the outermost cause inward, and errno is read right after the call that
    // set it, before another can change it.
    struct stat st;
    if (stat(fullPath.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size == 0) return "the file is empty";
    if (access(fullPath.c_str(), R_OK) != 0) return std::string("cannot be read: ") + strerror(errno);
    return "cannot be read";
}

// Beyond any texture the renderer can take; a header asking for more is damaged or hostile.
constexpr uint64_t kMaxImagePixels = (uint64_t)8192 * 8192;

// Both factors come from 32-bit values, so the 64-bit product cannot wrap. Only the product
// counts: 8192 x 8192 = 67108864 pixels pass, as do 65536 x 1024, while 8192 x 8193 are refused.
bool pixelsWithinLimit(uint64_t width, uint64_t height, const char* kind)
{
    if (width * height <= kMaxImagePixels) return true;
    note("%s file of %llu x %llu pixels refused", kind, (unsigned long long)width, (unsigned long long)height);
    return false;
}

// Built from single bytes, so neither the alignment of p nor the byte order of the machine
// matters. The bytes 00 02 00 00 give 512.
uint32_t le32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint32_t be32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

uint32_t be16(const unsigned char* p)
{
    return ((uint32_t)p[0] << 8) | (uint32_t)p[1];
}

// The size a JPEG's frame header declares, found among the segments in `head`.
bool jpegDeclaredSize(const unsigned char* head, size_t len, uint32_t* width, uint32_t* height)
{
    // Starts behind the two-byte start marker. A segment is FF, a marker byte and a big-endian
    // length that counts itself but not the marker, so a segment at 2 with length 16 puts the next
    // at 2 + 2 + 16 = 20. Nine bytes must be left because the width ends at pos + 8.
    size_t pos = 2;
    while (pos + 9 <= len) {
        if (head[pos] != 0xFF) return false;
        const unsigned char marker = head[pos + 1];
        // Extra FF bytes may fill the space before a marker; stepping one byte keeps the last of
        // them as the marker's prefix.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        // C0 to CF are the frame headers except for C4, C8 and CC, which hold tables or are
        // reserved. Height comes before width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            *height = be16(head + pos + 5);
            *width = be16(head + pos + 7);
            return true;
        }
        pos += 2 + be16(head + pos + 2);
    }
    // The frame header was not found within the bytes given; the caller treats the size as
    // unknown.
    return false;
}

// The size the header at the start of a file declares, for the formats whose decoders hold
// to the pixel limit; false when it is not known from `head` alone.
bool declaredSize(Image::Format format, const unsigned char* head, size_t len, uint32_t* width, uint32_t* height)
{
    switch (format) {
    case Image::Format::PNG:
        // Eight signature bytes, then the length and type of the IHDR chunk, put width at 16 and
        // height at 20, so 24 bytes are enough.
        if (len < 24) return false;
        *width = be32(head + 16);
        *height = be32(head + 20);
        return true;
    case Image::Format::JPG:
        return jpegDeclaredSize(head, len, width, height);
    default:
        return false;
    }
}

// Reads only the first bytes of a file and refuses it when its header declares more pixels
// than any texture may have, so that such a file is never read whole.
bool headerSizeWithinLimit(const std::string& fullPath)
{
    FILE* fp = fopen(fullPath.c_str(), "rb");
    // A true result means just that there is no reason to refuse yet: a file that cannot be
    // opened, or whose size is unknown as with a gzip wrapper, goes on to the steps that find a
    // better reason or check again.
    if (!fp) return true;
    // Enough for a JPEG whose frame header follows large metadata segments.
    std::vector<unsigned char> head(65536);
    const size_t len = fread(head.data(), 1, head.size(), fp);
    fclose(fp);
    const Image::Format format = Image::detectFormat(head.data(), ssize_t(len));
    uint32_t width = 0;
    uint32_t height = 0;
    if (!declaredSize(format, head.data(), len, &width, &height)) return true;
    return pixelsWithinLimit(width, height, "declared");
}

uint64_t le64(const unsigned char* p)
{
    return (uint64_t)le32(p) | ((uint64_t)le32(p + 4) << 32);
}

// Packs four channel names into the low half and their bit counts into the high half: 'a' with 8
// bits becomes 0x0000000800000061. The ids of compressed formats have a zero high half, which is
// how decodePvrV3 tells them apart.
constexpr uint64_t pvr3Format(char c0, char c1, char c2, char c3, int b0, int b1, int b2, int b3)
{
    return (uint64_t)(uint8_t)c0 | ((uint64_t)(uint8_t)c1 << 8) | ((uint64_t)(uint8_t)c2 << 16) |
           ((uint64_t)(uint8_t)c3 << 24) | ((uint64_t)b0 << 32) | ((uint64_t)b1 << 40) | ((uint64_t)b2 << 48) |
           ((uint64_t)b3 << 56);
}

const uint64_t kPvr3BGRA8888 = pvr3Format('b', 'g', 'r', 'a', 8, 8, 8, 8);

// Keyed by the low byte of the header's flags field. A type that is absent makes decodePvrV2
// refuse the file.
const std::map<uint32_t, PixelFormat>& pvr2Formats()
{
    static const std::map<uint32_t, PixelFormat> m = {
        {0x10, PixelFormat::RGBA4444}, {0x11, PixelFormat::RGB5A1},  {0x12, PixelFormat::RGBA8888},
        {0x13, PixelFormat::RGB565},   {0x15, PixelFormat::RGB888},  {0x16, PixelFormat::I8},
        {0x17, PixelFormat::AI88},     {0x18, PixelFormat::PVRTC2A}, {0x19, PixelFormat::PVRTC4A},
        {0x1A, PixelFormat::BGRA8888}, {0x1B, PixelFormat::A8},
    };
    return m;
}

const std::map<uint64_t, PixelFormat>& pvr3Formats()
{
    // Keys 0 to 3 and 6 are numbered compressed formats, the rest are built from channel names.
    static const std::map<uint64_t, PixelFormat> m = {
        {0, PixelFormat::PVRTC2},
        {1, PixelFormat::PVRTC2A},
        {2, PixelFormat::PVRTC4},
        {3, PixelFormat::PVRTC4A},
        {6, PixelFormat::ETC},
        {kPvr3BGRA8888, PixelFormat::BGRA8888},
        {pvr3Format('r', 'g', 'b', 'a', 8, 8, 8, 8), PixelFormat::RGBA8888},
        {pvr3Format('r', 'g', 'b', 'a', 4, 4, 4, 4), PixelFormat::RGBA4444},
        {pvr3Format('r', 'g', 'b', 'a', 5, 5, 5, 1), PixelFormat::RGB5A1},
        {pvr3Format('r', 'g', 'b', 0, 5, 6, 5, 0), PixelFormat::RGB565},
        {pvr3Format('r', 'g', 'b', 0, 8, 8, 8, 0), PixelFormat::RGB888},
        {pvr3Format('a', 0, 0, 0, 8, 0, 0, 0), PixelFormat::A8},
        {pvr3Format('l', 0, 0, 0, 8, 0, 0, 0), PixelFormat::I8},
        {pvr3Format('l', 'a', 0, 0, 8, 8, 0, 0), PixelFormat::AI88},
    };
    return m;
}

const PixelFormatInfo* formatInfo(PixelFormat f)
{
    const auto& table = pixelFormatInfoMap();
    auto it = table.find(f);
    return it == table.end() ? nullptr : &it->second;
}

bool isPowerOfTwo(uint32_t v)
{
    // Clearing the lowest set bit leaves zero only for a single bit: 64 & 63 is 0, 96 & 95 is 64.
    // Zero itself is refused.
    return v && (v & (v - 1)) == 0;
}

// PNG reads straight from memory; running out of bytes is a libpng error.
struct PngSource
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    PngSource* src = (PngSource*)png_get_io_ptr(png);
    if (src->offset + length > src->size) {
        // Does not come back: pngError jumps to the setjmp in decodePng.
        png_error(png, "the data ends early");
        return;
    }
    memcpy(out, src->data + src->offset, length);
    src->offset += length;
}

// pub has to stay the first member: the library keeps a pointer to it, and jpegErrorExit casts
// that pointer back to the whole struct to reach jump.
struct JpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Replaces the library's default, which ends the process. It leaves no reason, so a file load
// falls back to its general line about the format's data.
void jpegErrorExit(j_common_ptr cinfo)
{
    JpegErrorManager* err = (JpegErrorManager*)cinfo->err;
    longjmp(err->jump, 1);
}

// Takes warnings and trace messages; after a warning the library carries on with the damaged data.
void jpegQuiet(j_common_ptr, int) {}

// libpng's own handlers would print to standard error; its message is the reason instead.
void pngError(png_structp png, png_const_charp message)
{
    note("its PNG data cannot be decoded: %s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// A cursor over borrowed bytes; tiffSeek and tiffRead keep offset at or below size.
struct TiffSource
{
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

tsize_t tiffRead(thandle_t fd, tdata_t buf, tsize_t size)
{
    TiffSource* src = (TiffSource*)fd;
    if (size < 0) return -1;
    // A short read answers the bytes actually there: libtiff trusts the count it gets back.
    const toff_t left = src->offset < src->size ? src->size - src->offset : 0;
    const toff_t count = (toff_t)size < left ? (toff_t)size : left;
    if (count) memcpy(buf, src->data + src->offset, (size_t)count);
    src->offset += count;
    return (tsize_t)count;
}

tsize_t tiffWrite(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t tiffSeek(thandle_t fd, toff_t off, int whence)
{
    TiffSource* src = (TiffSource*)fd;
    toff_t target;
    switch (whence) {
    case SEEK_SET:
        target = off;
        break;
    case SEEK_CUR:
        // toff_t is unsigned, so a negative step arrives as a huge number and the sum wraps to the
        // right place. A target before the start wraps to a huge value and fails the size check
        // below.
        target = src->offset + off;
        break;
    case SEEK_END:
        target = src->size + off;
        break;
    default:
        return (toff_t)-1;
    }
    if (target > src->size) return (toff_t)-1;
    src->offset = target;
    return target;
}

toff_t tiffSize(thandle_t fd)
{
    return ((TiffSource*)fd)->size;
}
int tiffClose(thandle_t)
{
    return 0;
}
int tiffMap(thandle_t, tdata_t*, toff_t*)
{
    // Zero tells libtiff that the data cannot be mapped, so it reads through tiffRead.
    return 0;
}
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// A file beside the target that is renamed over it once complete.
struct TempFile
{
    std::string path;
    FILE* file = nullptr;

    // O_EXCL makes sure the file is a new one; a taken name leads to the next counter value, up to
    // 100 tries, and any other error ends the search. In process 4711 the first name for shot.png
    // is shot.png.part4711-0. Lying in the target's folder lets rename replace the target in one
    // step.
    bool open(const std::string& finalPath)
    {
        // Not mkstemp: its 0600 would stay on the saved image; 0666 less the umask is the
        // mode of any file the user saves.
        static std::atomic<unsigned> counter{0};
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            path = finalPath + ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++);
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) return false;
        file = fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            unlink(path.c_str());
            return false;
        }
        return true;
    }

    bool commit(const std::string& finalPath)
    {
        // Errors of buffered writes may show only on flush or close, so both results count. fclose
        // stands first in its line because the file must be closed even when the flush failed.
        bool ok = fflush(file) == 0 && !ferror(file);
        ok = fclose(file) == 0 && ok;
        // Keeps the destructor from closing the file a second time.
        file = nullptr;
        if (ok) ok = rename(path.c_str(), finalPath.c_str()) == 0;
        if (!ok) unlink(path.c_str());
        return ok;
    }

    // Reached with the file still open when a save gave up: the unfinished file goes away and the
    // target stays as it was.
    ~TempFile()
    {
        if (file) {
            fclose(file);
            unlink(path.c_str());
        }
    }
};

} // namespace

Image::Image() = default;

Image::~Image()
{
    resetPixels();
}

void Image::resetPixels()
{
    // Separately unpacked levels come from new[], _data otherwise from malloc. After a finished
    // unpack _data is just another name for level 0, so it must not be released a second time; the
    // comparison is made before the delete. With _unpack unset the levels lie inside _data and
    // need no release of their own.
    bool dataIsLevel = false;
    if (_unpack) {
        for (int i = 0; i < _numberOfMipmaps; ++i) {
            if (_mipmaps[i].address == _data) dataIsLevel = true;
            delete[] _mipmaps[i].address;
        }
    }
    // A decode that failed half way may still hold the packed copy beside its levels.
    if (!dataIsLevel) free(_data);
    _data = nullptr;
    _dataLen = 0;
    _unpack = false;
    _numberOfMipmaps = 0;
    for (MipLevel& level : _mipmaps)
        level = MipLevel();
}

void Image::setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    s_pvrHavePremultipliedAlpha = haveAlphaPremultiplied;
}

// The format the pixels have after decoding. PVRTC stays packed where the device takes it and
// becomes RGBA8888 otherwise; ETC is unpacked to RGB888 on every device. The PVR decoders set
// _renderFormat from this, so it must agree with what their loops produce.
PixelFormat Image::devicePixelFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::PVRTC4:
    case PixelFormat::PVRTC4A:
    case PixelFormat::PVRTC2:
    case PixelFormat::PVRTC2A:
        return Configuration::getInstance()->supportsPVRTC() ? format : PixelFormat::RGBA8888;
    case PixelFormat::ETC:
        return PixelFormat::RGB888;
    default:
        return format;
    }
}

// This and the two methods below describe the decoded format, not the file's: a PVRTC file
// unpacked in software answers as RGBA8888. A format missing from the table gives false or 0.
bool Image::hasAlpha() const
{
    const auto* info = formatInfo(_renderFormat);
    return info && info->alpha;
}

bool Image::isCompressed() const
{
    const auto* info = formatInfo(_renderFormat);
    return info && info->compressed;
}

int Image::getBitPerPixel() const
{
    const auto* info = formatInfo(_renderFormat);
    return info ? info->bpp : 0;
}

bool Image::initWithImageFile(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files) return false;
    return initWithFullPath(files->fullPathForFilename(path));
}

bool Image::initWithFullPath(const std::string& fullPath)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files) return false;
    _filePath = fullPath;
    std::string reason;
    // note writes into this local string until the pointer is cleared below; leaving it set would
    // let a later note write to a string that no longer exists.
    t_reason = &reason;
    bool ok = false;
    if (headerSizeWithinLimit(fullPath)) {
        // Over the file size limit is refused here, so that the one line says why.
        struct stat st;
        if (stat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > FileUtils::getMaxFileSize()) {
            note("%lld bytes, more than the %lld bytes a file may have", (long long)st.st_size,
                 (long long)FileUtils::getMaxFileSize());
        } else {
            Data data = files->getDataFromFile(fullPath);
            if (data.isNull()) {
                note("%s", whyUnread(fullPath).c_str());
            } else if (!(ok = initWithImageData(data.getBytes(), data.getSize())) && reason.empty()) {
                // Reached when a decoder failed without a reason of its own.
                const char* name = formatName(_fileType);
                if (name)
                    note("its %s data cannot be decoded", name);
                else
                    note("not an image of a known format");
            }
        }
    }
    t_reason = nullptr;
    if (!ok) reportLoadFailure(fullPath, reason);
    return ok;
}

void Image::reportLoadFailure(const std::string& path, const std::string& reason)
{
    // A path is logged once in the life of the process, so a missing picture asked for in each
    // frame gives a single line. The lock covers just the set and is released before logging.
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(path).second) return;
    }
    logError("Image: cannot load \"%s\": %s", path.c_str(), reason.c_str());
}

Image::Format Image::detectFormat(const unsigned char* data, ssize_t len)
{
    static const unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The length tests stand before the reads they cover. TGA has no signature at its start, so
    // such data ends as UNRECOGNISED, and initWithImageData then tries the TGA decoder.
    if (len > 8 && memcmp(data, kPng, 8) == 0) return Format::PNG;
    if (len > 4 && data[0] == 0xFF && data[1] == 0xD8) return Format::JPG;
    if (len > 4 && ((memcmp(data, "II", 2) == 0 && data[2] == 42 && data[3] == 0) ||
                    (memcmp(data, "MM", 2) == 0 && data[2] == 0 && data[3] == 42))) {
        return Format::TIFF;
    }
    if (len > 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0) return Format::WEBP;
    if (len >= 52 && (memcmp(data + 44, "PVR!", 4) == 0 || le32(data) == 0x03525650)) return Format::PVR;
    if (len >= PKM_HEADER_SIZE && isValidPkmHeader(data)) return Format::ETC;
    if (len >= 3 && memcmp(data, "DDS", 3) == 0) return Format::S3TC;
    if (len >= 4 && memcmp(data + 1, "KTX", 3) == 0) return Format::ATITC;
    return Format::UNRECOGNISED;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen)
{
    if (!data || dataLen <= 0) return false;

    unsigned char* unpacked = nullptr;
    ssize_t unpackedLen = 0;
    if (isCczData(data, dataLen)) {
        unpackedLen = inflateCczData(data, dataLen, &unpacked);
    } else if (isGzipData(data, dataLen)) {
        unpackedLen = inflateBuffer(data, dataLen, &unpacked);
    } else {
        // Plain input is used in place, with the const cast away so that both cases share one
        // variable; the frees below compare the pointers so that the caller's bytes are left
        // alone.
        unpacked = (unsigned char*)data;
        unpackedLen = dataLen;
    }
    if (!unpacked || unpackedLen <= 0) {
        if (unpacked && unpacked != data) free(unpacked);
        return false;
    }

    bool ok = false;
    _fileType = detectFormat(unpacked, unpackedLen);
    switch (_fileType) {
    case Format::PNG:
        ok = decodePng(unpacked, unpackedLen);
        break;
    case Format::JPG:
        ok = decodeJpeg(unpacked, unpackedLen);
        break;
    case Format::TIFF:
        ok = decodeTiff(unpacked, unpackedLen);
        break;
    case Format::WEBP:
        ok = decodeWebp(unpacked, unpackedLen);
        break;
    case Format::PVR:
        ok = decodePvr(unpacked, unpackedLen);
        break;
    case Format::ETC:
        ok = decodeEtc(unpacked, unpackedLen);
        break;
    case Format::S3TC:
        ok = decodeS3tc(unpacked, unpackedLen);
        break;
    case Format::ATITC:
        ok = decodeAtitc(unpacked, unpackedLen);
        break;
    default:
        ok = decodeTga(unpacked, unpackedLen);
        break;
    }
    // Decoders may return false with _data or levels already allocated and rely on this call to
    // release them.
    if (!ok) resetPixels();

    if (unpacked != data) free(unpacked);
    return ok;
}

bool Image::initWithRawPixels(const unsigned char* data, ssize_t dataLen, int width, int height,
                              int /*bitsPerComponent*/, bool preMulti)
{
    if (width <= 0 || height <= 0 || !data) return false;
    // Widened before the multiplication so that large sizes do not overflow an int. 64 x 64 pixels
    // need 16384 bytes; surplus input is ignored.
    const ssize_t need = (ssize_t)width * height * 4;
    if (dataLen < need) {
        note("%ld bytes of raw pixels cannot hold %d x %d RGBA pixels", (long)dataLen, width, height);
        return false;
    }
    _data = (unsigned char*)malloc((size_t)need);
    if (!_data) return false;
    memcpy(_data, data, (size_t)need);
    _dataLen = need;
    _width = width;
    _height = height;
    _renderFormat = PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = preMulti;
    _fileType = Format::RAW_PIXELS;
    return true;
}

void Image::premultiplyAlpha()
{
    if (_renderFormat != PixelFormat::RGBA8888 || !_data) return;
    const ssize_t pixels = (ssize_t)_width * _height;
    for (ssize_t i = 0; i < pixels; ++i) {
        unsigned char* p = _data + i * 4;
        // Adding 1 lets a shift by 8 stand in for the division by 255 and keeps opaque pixels
        // exact: alpha 255 multiplies by 256. With alpha 127 a value of 200 becomes 200 * 128 >> 8
        // = 100, with alpha 0 it becomes 0.
        const unsigned a = p[3] + 1;
        p[0] = (unsigned char)((p[0] * a) >> 8);
        p[1] = (unsigned char)((p[1] * a) >> 8);
        p[2] = (unsigned char)((p[2] * a) >> 8);
    }
    _hasPremultipliedAlpha = true;
}

// ---- PNG, JPEG, TIFF, WebP through their libraries ----

bool Image::decodePng(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < 8 || png_sig_cmp((png_const_bytep)data, 0, 8) != 0) return false;
    png_structp png = png_create_read_struct("1.6.37", nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // volatile because it is assigned after setjmp and read after a longjmp; without it the value
    // there would be indeterminate.
    png_bytep* volatile rows = nullptr;
    // Later libpng errors land in this branch. _data is left to the resetPixels call in
    // initWithImageData.
    if (setjmp(png_jmpbuf(png))) {
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource src{data, (size_t)dataLen, 0};
    png_set_read_fn(png, &src, pngReadCallback);
    png_read_info(png, info);
    if (!pixelsWithinLimit(png_get_image_width(png, info), png_get_image_height(png, info), "PNG")) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    _width = (int)png_get_image_width(png, info);
    _height = (int)png_get_image_height(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    const png_uint_32 colorType = png_get_color_type(png, info);
    // These steps bring a PNG to whole bytes per channel: palettes become RGB, small greys grow to
    // 8 bits, transparency entries become an alpha channel and 16 bits shrink to 8.
    // png_read_update_info must follow them, since it makes the colour type and row size below
    // describe the result. A palette image 100 wide with transparency then has rows of 400 bytes.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) {
        png_set_strip_16(png);
    } else if (bitDepth < 8) {
        png_set_packing(png);
    }
    png_read_update_info(png, info);

    switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
        _renderFormat = PixelFormat::I8;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        _renderFormat = PixelFormat::AI88;
        break;
    case PNG_COLOR_TYPE_RGB:
        _renderFormat = PixelFormat::RGB888;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        _renderFormat = PixelFormat::RGBA8888;
        break;
    default:
        break;
    }

    const size_t rowBytes = png_get_rowbytes(png, info);
    _dataLen = (ssize_t)(rowBytes * _height);
    _data = (unsigned char*)malloc(_dataLen > 0 ? (size_t)_dataLen : 1);
    rows = (png_bytep*)malloc(sizeof(png_bytep) * (_height > 0 ? _height : 1));
    if (!_data || !rows) {
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // png_read_image wants the pointers of the whole image at once, as interlaced files visit rows
    // several times.
    for (int i = 0; i < _height; ++i)
        rows[i] = _data + rowBytes * i;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);

    // Grey with alpha stays straight; just RGBA8888 is multiplied here.
    if (_renderFormat == PixelFormat::RGBA8888) {
        premultiplyAlpha();
    } else {
        _hasPremultipliedAlpha = false;
    }
    return true;
}

bool Image::decodeJpeg(const unsigned char* data, ssize_t dataLen)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpegErrorExit;
    jerr.pub.emit_message = jpegQuiet;
    // volatile for the same reason as rows in decodePng.
    unsigned char* volatile cmykRow = nullptr;
    if (setjmp(jerr.jump)) {
        free(cmykRow);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)dataLen);
    jpeg_read_header(&cinfo, TRUE);
    if (!pixelsWithinLimit(cinfo.image_width, cinfo.image_height, "JPEG")) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    // CMYK and YCCK cannot be turned into RGB by the library: take CMYK and convert here.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        _renderFormat = PixelFormat::I8;
    } else {
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        _renderFormat = PixelFormat::RGB888;
    }
    jpeg_start_decompress(&cinfo);

    _width = (int)cinfo.output_width;
    _height = (int)cinfo.output_height;
    // Grey stays at one byte per pixel; everything else ends as three, CMYK included.
    const int components = _renderFormat == PixelFormat::I8 ? 1 : 3;
    _dataLen = (ssize_t)_width * _height * components;
    _data = (unsigned char*)malloc(_dataLen > 0 ? (size_t)_dataLen : 1);
    if (cmyk) cmykRow = (unsigned char*)malloc((size_t)_width * 4);
    if (!_data || (cmyk && !cmykRow)) {
        free(cmykRow);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Files with an Adobe marker are taken to store ink values inverted, with 255 as no ink.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline is advanced by jpeg_read_scanlines, so the row address is taken before
        // the call.
        unsigned char* row = _data + (size_t)cinfo.output_scanline * _width * components;
        if (!cmyk) {
            JSAMPROW rowPointer = row;
            jpeg_read_scanlines(&cinfo, &rowPointer, 1);
            continue;
        }
        JSAMPROW rowPointer = cmykRow;
        jpeg_read_scanlines(&cinfo, &rowPointer, 1);
        for (int x = 0; x < _width; ++x) {
            const unsigned char* s = cmykRow + x * 4;
            unsigned k = inverted ? s[3] : 255 - s[3];
            for (int c = 0; c < 3; ++c) {
                // The product of the ink-free shares of colour and black, rounded: an inverted
                // sample of 200 with k = 128 gives (25600 + 127) / 255 = 100. Without the marker
                // the samples 55 and 127 are first turned into the same 200 and 128.
                const unsigned v = inverted ? s[c] : 255 - s[c];
                row[x * 3 + c] = (unsigned char)((v * k + 127) / 255);
            }
        }
    }
    free(cmykRow);
    jpeg_destroy_decompress(&cinfo);
    _hasPremultipliedAlpha = false;
    return true;
}

bool Image::decodeTiff(const unsigned char* data, ssize_t dataLen)
{
    TiffSource src{data, (toff_t)dataLen, 0};
    // Both handlers are process-wide in libtiff, so null silences later TIFF calls elsewhere as
    // well.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFClientOpen("file.tif", "r", (thandle_t)&src, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                               tiffMap, tiffUnmap);
    if (!tif) return false;
    bool ok = false;
    uint32_t w = 0, h = 0;
    // A missing tag leaves the zero, which the pixel test below refuses.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    const size_t pixels = (size_t)w * h;
    if (pixels > 0 && pixelsWithinLimit(w, h, "TIFF")) {
        uint32_t* raster = (uint32_t*)_TIFFmalloc((tmsize_t)(pixels * sizeof(uint32_t)));
        if (raster) {
            // libtiff turns the file's own layout into packed RGBA with the top row first. The
            // final 0 lets it go on after a damaged strip.
            if (TIFFReadRGBAImageOriented(tif, w, h, raster, ORIENTATION_TOPLEFT, 0)) {
                _data = (unsigned char*)malloc(pixels * 4);
                if (_data) {
                    // Words hold red in the low byte, as the texture takes them.
                    for (size_t i = 0; i < pixels; ++i) {
                        const uint32_t p = raster[i];
                        _data[i * 4] = (unsigned char)TIFFGetR(p);
                        _data[i * 4 + 1] = (unsigned char)TIFFGetG(p);
                        _data[i * 4 + 2] = (unsigned char)TIFFGetB(p);
                        _data[i * 4 + 3] = (unsigned char)TIFFGetA(p);
                    }
                    _width = (int)w;
                    _height = (int)h;
                    _dataLen = (ssize_t)(pixels * 4);
                    _renderFormat = PixelFormat::RGBA8888;
                    // libtiff's RGBA interface delivers colours already multiplied by alpha.
                    _hasPremultipliedAlpha = true;
                    ok = true;
                }
            }
            _TIFFfree(raster);
        }
    }
    TIFFClose(tif);
    return ok;
}

bool Image::decodeWebp(const unsigned char* data, ssize_t dataLen)
{
    WebPBitstreamFeatures features;
    // The size is taken from the header alone, so an oversized picture is refused before memory is
    // allocated for it.
    if (WebPGetFeatures(data, (size_t)dataLen, &features) != VP8_STATUS_OK) return false;
    if (features.width <= 0 || features.height <= 0) return false;
    if (!pixelsWithinLimit((uint64_t)features.width, (uint64_t)features.height, "WebP")) return false;
    _width = features.width;
    _height = features.height;
    _dataLen = (ssize_t)_width * _height * 4;
    _data = (unsigned char*)malloc((size_t)_dataLen);
    if (!_data) return false;
    if (!WebPDecodeRGBAInto(data, (size_t)dataLen, _data, (size_t)_dataLen, _width * 4)) {
        free(_data);
        _data = nullptr;
        _dataLen = 0;
        return false;
    }
    _renderFormat = PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = false;
    return true;
}

// ---- formats read by the engine itself ----

bool Image::decodePvr(const unsigned char* data, ssize_t dataLen)
{
    // detectFormat lets both header versions through. A version 2 attempt may fail with memory
    // already taken, so that is cleared before version 3 is tried.
    if (decodePvrV2(data, dataLen)) return true;
    resetPixels();
    return decodePvrV3(data, dataLen);
}

bool Image::decodePvrV2(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeader = 52;
    if (dataLen < kHeader || memcmp(data + 44, "PVR!", 4) != 0) return false;
    _hasPremultipliedAlpha = s_pvrHavePremultipliedAlpha;

    // Height comes before width in this header.
    const uint32_t height = le32(data + 4);
    const uint32_t width = le32(data + 8);
    const uint32_t pixelType = le32(data + 16) & 0xFF;
    const uint32_t headerDataLength = le32(data + 20);
    Configuration* conf = Configuration::getInstance();
    if (!conf->supportsNPOT() && (!isPowerOfTwo(width) || !isPowerOfTwo(height))) return false;
    if (width == 0 || height == 0 || width > 65536 || height > 65536) {
        note("PVR file of %u x %u pixels refused", width, height);
        return false;
    }

    auto mapped = pvr2Formats().find(pixelType);
    if (mapped == pvr2Formats().end()) return false;
    const PixelFormat format = devicePixelFormat(mapped->second);
    const auto* info = formatInfo(format);
    if (!info) return false;
    if (pixelType == 0x1A && !conf->supportsBGRA8888()) return false;
    _renderFormat = format;
    int bpp = info->bpp;

    _dataLen = dataLen - kHeader;
    _data = (unsigned char*)malloc((size_t)_dataLen);
    if (!_data) return false;
    memcpy(_data, data + kHeader, (size_t)_dataLen);

    const bool pvrtc = pixelType == 0x18 || pixelType == 0x19;
    const bool softPvrtc = pvrtc && !conf->supportsPVRTC();
    const bool twoBit = pixelType == 0x18;
    int w = (int)width, h = (int)height;
    ssize_t offset = 0;
    // Bounded by the level table and by the bytes actually present, whatever the header says.
    while (offset < (ssize_t)headerDataLength && offset < _dataLen && _numberOfMipmaps < MIPMAP_MAX) {
        int blockW = 1, blockH = 1;
        if (pvrtc) {
            // info describes the format after unpacking, so in software mode its bpp is that of
            // RGBA8888; the packed bit count is set here.
            bpp = twoBit ? 2 : 4;
            blockW = twoBit ? 8 : 4;
            blockH = 4;
        }
        int blocksX = w / blockW, blocksY = h / blockH;
        // PVRTC data is never smaller than 2 x 2 blocks of 8 bytes: a 4 x 4 level at 4 bits takes
        // 32 bytes, while 64 x 64 takes 16 * 16 * 8 = 2048.
        if (blocksX < 2) blocksX = 2;
        if (blocksY < 2) blocksY = 2;
        const ssize_t size = (ssize_t)blocksX * blocksY * (blockW * blockH * bpp / 8);
        const ssize_t left = _dataLen - offset;
        const ssize_t packed = size < left ? size : left;
        const ssize_t needed = pvrtc ? pvrtcDataSize(w, h, twoBit) : (ssize_t)w * h * info->bpp / 8;
        // A cut-off file keeps the levels before this one; it fails only when none is complete.
        if (left < needed) break;
        MipLevel& level = _mipmaps[_numberOfMipmaps];
        if (softPvrtc) {
            unsigned char* pixels = new (std::nothrow) unsigned char[(size_t)w * h * 4];
            if (!pixels) return false;
            decodePvrtcBlocks(_data + offset, w, h, (uint32_t*)pixels, twoBit);
            _unpack = true;
            level.address = pixels;
            level.len = w * h * 4;
        } else {
            level.address = _data + offset;
            level.len = (int32_t)packed;
        }
        ++_numberOfMipmaps;
        offset += packed;
        w = w / 2 > 1 ? w / 2 : 1;
        h = h / 2 > 1 ? h / 2 : 1;
    }
    if (_numberOfMipmaps == 0) {
        note("PVR file holds no complete level");
        return false;
    }
    _width = (int)width;
    _height = (int)height;
    // Once the levels are unpacked the packed copy has no use; _data becomes level 0, the case
    // resetPixels checks for.
    if (_unpack) {
        free(_data);
        _data = _mipmaps[0].address;
        _dataLen = _mipmaps[0].len;
    }
    return true;
}

bool Image::decodePvrV3(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeader = 52;
    if (dataLen < kHeader || le32(data) != 0x03525650) return false;
    Configuration* conf = Configuration::getInstance();

    const uint64_t pixelFormat = le64(data + 8);
    const bool compressedId = (pixelFormat >> 32) == 0;
    if (compressedId) {
        if (pixelFormat <= 3 || pixelFormat == 6) {
        } else if ((pixelFormat == 7 || pixelFormat == 9 || pixelFormat == 11) && conf->supportsS3TC()) {
        } else {
            return false;
        }
    } else if (pixelFormat == kPvr3BGRA8888 && !conf->supportsBGRA8888()) {
        return false;
    }
    auto mapped = pvr3Formats().find(pixelFormat);
    if (mapped == pvr3Formats().end()) return false;
    const PixelFormat format = devicePixelFormat(mapped->second);
    const auto* info = formatInfo(format);
    if (!info) return false;
    _renderFormat = format;

    if (le32(data + 4) & 0x2) _hasPremultipliedAlpha = true;
    const uint32_t height = le32(data + 24);
    const uint32_t width = le32(data + 28);
    uint32_t mipCount = le32(data + 44);
    const uint32_t metadataLength = le32(data + 48);
    // Comparing in 64 bits keeps start within the data: 15 bytes of metadata put the first level
    // at 52 + 15 = 67.
    if (width == 0 || height == 0 || width > 65536 || height > 65536 ||
        (uint64_t)metadataLength > (uint64_t)(dataLen - kHeader)) {
        note("PVR file header refused (%u x %u, %u bytes of metadata)", width, height, metadataLength);
        return false;
    }
    // Clamped to the level table; a count of 0 is read as one level.
    if (mipCount > MIPMAP_MAX) mipCount = MIPMAP_MAX;
    if (mipCount == 0) mipCount = 1;

    const ssize_t start = kHeader + metadataLength;
    _dataLen = dataLen - start;
    _data = (unsigned char*)malloc(_dataLen > 0 ? (size_t)_dataLen : 1);
    if (!_data) return false;
    memcpy(_data, data + start, (size_t)_dataLen);

    const bool pvrtc = pixelFormat <= 3 && compressedId;
    // Ids 0 and 1 are the 2-bit kinds in pvr3Formats, 2 and 3 the 4-bit ones.
    const bool twoBit = pixelFormat <= 1;
    const bool etc = pixelFormat == 6 && compressedId;
    int w = (int)width, h = (int)height;
    ssize_t offset = 0;
    for (uint32_t i = 0; i < mipCount && offset < _dataLen; ++i) {
        ssize_t size;
        ssize_t needed;
        // size is the step to the next level, needed the least that must be present for this one.
        if (pvrtc) {
            const int blockW = twoBit ? 8 : 4;
            int blocksX = w / blockW, blocksY = h / 4;
            if (blocksX < 2) blocksX = 2;
            if (blocksY < 2) blocksY = 2;
            size = (ssize_t)blocksX * blocksY * (blockW * 4 * (twoBit ? 2 : 4) / 8);
            needed = pvrtcDataSize(w, h, twoBit);
        } else if (etc) {
            size = etc1DataSize(w, h);
            needed = size;
        } else {
            size = (ssize_t)w * h * info->bpp / 8;
            needed = size;
        }
        const ssize_t left = _dataLen - offset;
        if (left < needed) break;
        const ssize_t packed = size < left ? size : left;
        MipLevel& level = _mipmaps[_numberOfMipmaps];
        if (pvrtc && !conf->supportsPVRTC()) {
            unsigned char* pixels = new (std::nothrow) unsigned char[(size_t)w * h * 4];
            if (!pixels) return false;
            decodePvrtcBlocks(_data + offset, w, h, (uint32_t*)pixels, twoBit);
            _unpack = true;
            level.address = pixels;
            level.len = w * h * 4;
        } else if (etc) {
            // ETC is unpacked on every device, to the RGB888 that devicePixelFormat answered: a 64
            // x 64 level takes 64 * 64 * 3 = 12288 bytes.
            unsigned char* pixels = new (std::nothrow) unsigned char[(size_t)w * h * 3];
            if (!pixels) return false;
            // Counted before the decode so that a failure frees it with the rest.
            _unpack = true;
            level.address = pixels;
            level.len = w * h * 3;
            ++_numberOfMipmaps;
            if (decodeEtc1Blocks(_data + offset, pixels, w, h, 3, w * 3) != 0) return false;
            // Taken back because the line after the branches counts the level too.
            --_numberOfMipmaps;
        } else {
            level.address = _data + offset;
            level.len = (int32_t)packed;
        }
        ++_numberOfMipmaps;
        offset += packed;
        w = w / 2 > 1 ? w / 2 : 1;
        h = h / 2 > 1 ? h / 2 : 1;
    }
    if (_numberOfMipmaps == 0) {
        note("PVR file holds no complete level");
        return false;
    }
    _width = (int)width;
    _height = (int)height;
    if (_unpack) {
        free(_data);
        _data = _mipmaps[0].address;
        _dataLen = _mipmaps[0].len;
    }
    return true;
}

bool Image::decodeEtc(const unsigned char* data, ssize_t dataLen)
{
    if (dataLen < PKM_HEADER_SIZE || !isValidPkmHeader(data)) return false;
    const int w = pkmHeaderWidth(data);
    const int h = pkmHeaderHeight(data);
    if (w == 0 || h == 0) return false;
    // The block decoder is given no length, so this check is what keeps it inside the data.
    if (dataLen - PKM_HEADER_SIZE < etc1DataSize(w, h)) {
        note("ETC file of %d x %d pixels is truncated", w, h);
        return false;
    }
    _width = w;
    _height = h;
    _renderFormat = PixelFormat::RGB888;
    _dataLen = (ssize_t)w * h * 3;
    _data = (unsigned char*)malloc((size_t)_dataLen);
    if (!_data) return false;
    // Three bytes per pixel and a row stride of w * 3, so rows lie without padding.
    if (decodeEtc1Blocks(data + PKM_HEADER_SIZE, _data, w, h, 3, w * 3) != 0) {
        free(_data);
        _data = nullptr;
        _dataLen = 0;
        return false;
    }
    _hasPremultipliedAlpha = false;
    return true;
}

bool Image::decodeS3tc(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeader = 128;
    // detectFormat compares three characters; here the fourth, a space, must match as well.
    if (dataLen < kHeader || memcmp(data, "DDS ", 4) != 0) {
        note("DDS file too short for its header");
        return false;
    }
    S3tcKind kind;
    PixelFormat compressedFormat;
    if (memcmp(data + 84, "DXT1", 4) == 0) {
        kind = S3tcKind::DXT1;
        compressedFormat = PixelFormat::S3TC_DXT1;
    } else if (memcmp(data + 84, "DXT3", 4) == 0) {
        kind = S3tcKind::DXT3;
        compressedFormat = PixelFormat::S3TC_DXT3;
    } else if (memcmp(data + 84, "DXT5", 4) == 0) {
        kind = S3tcKind::DXT5;
        compressedFormat = PixelFormat::S3TC_DXT5;
    } else {
        note("DDS four-character code \"%.4s\" is not supported", (const char*)data + 84);
        return false;
    }
    const uint32_t height = le32(data + 12);
    const uint32_t width = le32(data + 16);
    uint32_t mipCount = le32(data + 28);
    if (width == 0 || height == 0 || width > 65536 || height > 65536) {
        note("DDS file of %u x %u pixels refused", width, height);
        return false;
    }
    if (mipCount < 1) mipCount = 1;
    if (mipCount > MIPMAP_MAX) mipCount = MIPMAP_MAX;

    // Every level the header announces must be present.
    ssize_t compressedTotal = 0, decodedTotal = 0;
    {
        // Adds up the levels the way fillBlockLevels walks them; the two loops must stay alike, or
        // the buffer sizes no longer fit. A side that reaches 0 counts as 1 while the other is
        // still above 0, so 4 x 1 gives 4 x 1, 2 x 1 and 1 x 1 and then stops, even if the header
        // names ten levels.
        int w = (int)width, h = (int)height;
        for (uint32_t i = 0; i < mipCount && (w || h); ++i) {
            if (w == 0) w = 1;
            if (h == 0) h = 1;
            compressedTotal += s3tcLevelSize(w, h, kind);
            decodedTotal += (ssize_t)w * h * 4;
            w >>= 1;
            h >>= 1;
        }
    }
    if (dataLen - kHeader < compressedTotal) {
        note("DDS file holds %ld bytes of blocks, its levels need %ld", (long)(dataLen - kHeader),
             (long)compressedTotal);
        return false;
    }

    // The levels follow each other without a gap, and a device that supports S3TC is given the
    // blocks as they are.
    return fillBlockLevels(
        data, kHeader, compressedTotal, decodedTotal, width, height, mipCount,
        Configuration::getInstance()->supportsS3TC(), compressedFormat, 0,
        [kind](int w, int h) { return s3tcLevelSize(w, h, kind); },
        [kind](const unsigned char* in, uint32_t* out, int w, int h) { decodeS3tcBlocks(in, out, w, h, kind); });
}

bool Image::decodeAtitc(const unsigned char* data, ssize_t dataLen)
{
    constexpr ssize_t kHeader = 64;
    if (dataLen < kHeader) {
        note("KTX file too short for its header");
        return false;
    }
    const uint32_t internalFormat = le32(data + 28);
    AtcKind kind;
    PixelFormat compressedFormat;
    // The internal format fixes both the block kind for the software decoder and the pixel format
    // used when the device takes the blocks itself.
    switch (internalFormat) {
    case 0x8C92:
        kind = AtcKind::RGB, compressedFormat = PixelFormat::ATC_RGB;
        break;
    case 0x8C93:
        kind = AtcKind::EXPLICIT_ALPHA, compressedFormat = PixelFormat::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        kind = AtcKind::INTERPOLATED_ALPHA, compressedFormat = PixelFormat::ATC_INTERPOLATED_ALPHA;
        break;
    default:
        note("KTX internal format 0x%04X is not supported", internalFormat);
        return false;
    }
    const uint32_t width = le32(data + 36);
    const uint32_t height = le32(data + 40);
    uint32_t mipCount = le32(data + 56);
    const uint32_t keyValueLength = le32(data + 60);
    // Widened first, so that a length near the 32-bit limit cannot wrap when 4 is added.
    if (width == 0 || height == 0 || width > 65536 || height > 65536 ||
        (uint64_t)keyValueLength + 4 > (uint64_t)(dataLen - kHeader)) {
        note("KTX file header refused (%u x %u)", width, height);
        return false;
    }
    if (mipCount < 1) mipCount = 1;
    if (mipCount > MIPMAP_MAX) mipCount = MIPMAP_MAX;

    // The 4 skips the size field of the first level: without key data its blocks start at byte 68.
    // That field and the later ones are stepped over, not read; level sizes come from
    // atcLevelSize.
    const ssize_t first = kHeader + keyValueLength + 4;
    ssize_t need = 0, decodedTotal = 0;
    {
        int w = (int)width, h = (int)height;
        for (uint32_t i = 0; i < mipCount && (w || h); ++i) {
            if (w == 0) w = 1;
            if (h == 0) h = 1;
            // Later levels count their size field as well, since it lies between the blocks.
            need += atcLevelSize(w, h, kind) + (i > 0 ? 4 : 0);
            decodedTotal += (ssize_t)w * h * 4;
            w >>= 1;
            h >>= 1;
        }
    }
    if (dataLen - first < need) {
        note("KTX file holds %ld bytes of blocks, its levels need %ld", (long)(dataLen - first), (long)need);
        return false;
    }

    // KTX levels after the first are each preceded by their 4-byte size.
    return fillBlockLevels(
        data, first, dataLen - first, decodedTotal, width, height, mipCount,
        Configuration::getInstance()->supportsATITC(), compressedFormat, 4,
        [kind](int w, int h) { return atcLevelSize(w, h, kind); },
        [kind](const unsigned char* in, uint32_t* out, int w, int h) { decodeAtcBlocks(in, out, w, h, kind); });
}

// Shared end of the DDS and KTX decoders. For a device that takes the format, the packed bytes are
// copied and each level points at its blocks; otherwise each level is decoded to RGBA8888, one
// behind the other. Either way the levels lie within one block, so _unpack stays unset and
// resetPixels frees just _data. Callers have to check beforehand that the blocks of the mipCount
// levels are present and that mipCount fits the table.
bool Image::fillBlockLevels(const unsigned char* data, ssize_t first, ssize_t keptLen, ssize_t decodedTotal,
                            uint32_t width, uint32_t height, uint32_t mipCount, bool hardware,
                            PixelFormat compressedFormat, ssize_t gap, const LevelSize& levelSize,
                            const BlockDecoder& decode)
{
    _width = (int)width;
    _height = (int)height;
    if (hardware) {
        _renderFormat = compressedFormat;
        _dataLen = keptLen;
        _data = (unsigned char*)malloc((size_t)_dataLen);
        if (!_data) return false;
        memcpy(_data, data + first, (size_t)_dataLen);
    } else {
        _renderFormat = PixelFormat::RGBA8888;
        _dataLen = decodedTotal;
        // Partial edge blocks are not decoded; they stay zero.
        _data = (unsigned char*)calloc((size_t)_dataLen, 1);
        if (!_data) return false;
    }

    int w = (int)width, h = (int)height;
    ssize_t src = first, dst = 0;
    for (uint32_t i = 0; i < mipCount && (w || h); ++i) {
        if (w == 0) w = 1;
        if (h == 0) h = 1;
        const ssize_t size = levelSize(w, h);
        MipLevel& level = _mipmaps[_numberOfMipmaps++];
        if (hardware) {
            // src runs over the file, gaps included, so src - first is the level's place in the
            // copy, which kept the gaps too.
            level.address = _data + (src - first);
            level.len = (int32_t)size;
        } else {
            level.address = _data + dst;
            level.len = w * h * 4;
            decode(data + src, (uint32_t*)level.address, w, h);
            // dst grows by the decoded size while src grows by the packed one.
            dst += level.len;
        }
        src += size + gap;
        w >>= 1;
        h >>= 1;
    }
    _hasPremultipliedAlpha = false;
    return true;
}

bool Image::decodeTga(const unsigned char* data, ssize_t dataLen)
{
    TgaImage* tga = loadTgaFromBuffer(data, dataLen);
    if (!tga) return false;
    bool ok = false;
    if (tga->status == TGA_OK) {
        // Types 2 and 10 are true colour, plain and run-length coded; type 3 is grey. Other types
        // and depths are refused.
        if (tga->type == 2 || tga->type == 10) {
            switch (tga->pixelDepth) {
            case 32:
                _renderFormat = PixelFormat::RGBA8888, ok = true;
                break;
            case 24:
                _renderFormat = PixelFormat::RGB888, ok = true;
                break;
            case 16:
                _renderFormat = PixelFormat::RGB5A1, ok = true;
                break;
            default:
                break;
            }
        } else if (tga->type == 3 && tga->pixelDepth == 8) {
            _renderFormat = PixelFormat::I8;
            ok = true;
        }
    }
    if (ok && (tga->width == 0 || tga->height == 0)) ok = false;
    if (!ok) {
        freeTgaImage(tga);
        return false;
    }
    _width = tga->width;
    _height = tga->height;
    _dataLen = (ssize_t)_width * _height * (tga->pixelDepth / 8);
    // The pixel buffer changes owner: clearing the pointer keeps it out of freeTgaImage's hands,
    // and resetPixels later passes it to free.
    _data = tga->imageData;
    tga->imageData = nullptr;
    freeTgaImage(tga);
    // detectFormat could not name the format, so it is set once the decoder has accepted the data.
    _fileType = Format::TGA;
    _hasPremultipliedAlpha = false;
    return true;
}

// ---- saving ----

bool Image::saveToFile(const std::string& filename, bool isToRGB)
{
    if (_renderFormat != PixelFormat::RGBA8888 && _renderFormat != PixelFormat::RGB888) {
        return refuse("Image: only RGBA8888 and RGB888 images can be saved (\"%s\")", filename.c_str());
    }
    if (!_data || _width <= 0 || _height <= 0) return false;
    std::string lower = filename;
    for (char& c : lower)
        c = (char)tolower((unsigned char)c);
    // The name picks the format, and ".png" may stand anywhere in it, in either case: Shot.PNG is
    // written as PNG, while a name without it becomes a JPEG, which has no alpha.
    const bool ok = lower.find(".png") != std::string::npos ? savePng(filename, isToRGB) : saveJpeg(filename);
    if (!ok) logError("Image: could not save \"%s\"", filename.c_str());
    return ok;
}

bool Image::savePng(const std::string& path, bool isToRGB)
{
    const bool withAlpha = hasAlpha() && !isToRGB;
    const int inBytes = _renderFormat == PixelFormat::RGBA8888 ? 4 : 3;
    const int outBytes = withAlpha ? 4 : 3;

    TempFile out;
    // From here on a plain return false is enough to discard the unfinished file, through the
    // destructor of TempFile.
    if (!out.open(path)) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    unsigned char* volatile row = (unsigned char*)malloc((size_t)_width * outBytes);
    // A failed malloc and a libpng error during writing share this exit; free accepts the null row
    // of the first case.
    if (!row || setjmp(png_jmpbuf(png))) {
        free(row);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out.file);
    png_set_IHDR(png, info, (png_uint_32)_width, (png_uint_32)_height, 8,
                 withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < _height; ++y) {
        const unsigned char* src = _data + (size_t)y * _width * inBytes;
        for (int x = 0; x < _width; ++x) {
            const unsigned char* s = src + x * inBytes;
            unsigned char* d = row + x * outBytes;
            if (withAlpha) {
                // PNG keeps straight alpha.
                const unsigned a = s[3];
                for (int c = 0; c < 3; ++c) {
                    // Divides the alpha back out, capped at 255: a stored 100 with alpha 127 gives
                    // 25500 / 127 = 200. Alpha 0 would divide by zero and 255 changes nothing, so
                    // both copy the value.
                    d[c] = (_hasPremultipliedAlpha && a > 0 && a < 255)
                               ? (unsigned char)(s[c] * 255u / a > 255 ? 255 : s[c] * 255u / a)
                               : s[c];
                }
                d[3] = (unsigned char)a;
            } else {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    free(row);
    return out.commit(path);
}

bool Image::saveJpeg(const std::string& path)
{
    const int inBytes = _renderFormat == PixelFormat::RGBA8888 ? 4 : 3;
    TempFile out;
    if (!out.open(path)) return false;

    jpeg_compress_struct cinfo;
    JpegErrorManager jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpegErrorExit;
    jerr.pub.emit_message = jpegQuiet;
    // Not volatile, unlike the row pointers in the decoders, since it does not change after
    // setjmp.
    unsigned char* row = (unsigned char*)malloc((size_t)_width * 3);
    if (!row) return false;
    if (setjmp(jerr.jump)) {
        free(row);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out.file);
    cinfo.image_width = (JDIMENSION)_width;
    cinfo.image_height = (JDIMENSION)_height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // next_scanline moves on with each jpeg_write_scanlines call. Copying 3 bytes of each pixel
    // drops the alpha of RGBA images.
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned char* src = _data + (size_t)cinfo.next_scanline * _width * inBytes;
        for (int x = 0; x < _width; ++x)
            memcpy(row + x * 3, src + x * inBytes, 3);
        JSAMPROW rowPointer = row;
        jpeg_write_scanlines(&cinfo, &rowPointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(row);
    // jpeg_finish_compress has passed its last bytes to the stream by now; commit flushes, closes
    // and renames.
    return out.commit(path);
}

} // namespace talp
