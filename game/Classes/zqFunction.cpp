/*
 * Holds stateless helpers for scripts and for the byte stream: text conversion through iconv,
 * archive extraction, file reads, MD5 digests, 64-bit shifts and text textures. Extraction loads
 * the whole archive into memory, takes each wanted entry out as a buffer and writes it through
 * writeFileSynced. Most failures are reported through the return value, as -1, an empty string or
 * null data.
 */
#include "game/Classes/zqFunction.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/ZipFile.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/Texture2D.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <memory>
#include <new>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file and archive buffers come from C allocation and must go back through free, not delete.
struct FreeDeleter
{
    void operator()(unsigned char* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<unsigned char, FreeDeleter>;

// Owns one iconv descriptor for the length of a conversion. The destructor closes it, so an object
// must not be copied.
class Converter
{
public:
    Converter(const char* to, const char* from) : _cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok()) iconv_close(_cd);
    }
    // iconv_open reports failure as -1 cast to its handle type, not as null; such a handle must
    // not be closed.
    bool ok() const { return _cd != reinterpret_cast<iconv_t>(-1); }
    // Converts as far as it can; false when it stopped before the end of the input.
    bool run(const char* in, size_t inLength, char* out, size_t outSize, size_t* written)
    {
        // iconv takes a non-const pointer but only moves it along; the input is not changed.
        char* src = const_cast<char*>(in);
        size_t srcLeft = inLength;
        char* dst = out;
        size_t dstLeft = outSize;
        size_t rc = iconv(_cd, &src, &srcLeft, &dst, &dstLeft);
        *written = outSize - dstLeft;
        // iconv gives -1 for a bad sequence, a character cut off at the end or a full output. The
        // written count is set before this, so a caller may still use the part that converted.
        return rc != size_t(-1) && srcLeft == 0;
    }

private:
    iconv_t _cd;
};

// Writes the whole buffer and forces it to storage; false when the file cannot be written.
// The last component is not followed when it is a link, so an entry cannot be redirected.
bool writeFileSynced(const std::string& path, const unsigned char* bytes, ssize_t size)
{
    // O_TRUNC empties an existing file at once, so a write that fails later does not bring the old
    // contents back.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // From here the stream owns the descriptor and fclose closes both; only when fdopen fails must
    // it be closed by hand.
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    // A size of 0 or below succeeds and leaves an empty file.
    bool ok = size <= 0 || fwrite(bytes, 1, size_t(size), f) == size_t(size);
    // ok stands on the right so that each step runs even after a failure; otherwise fclose could
    // be skipped. The flush must precede fsync, which does not see bytes still in the stream's
    // buffer.
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    return ok;
}

// The order of members matters: they are destroyed in reverse, so zip goes before the bytes it was
// opened on.
struct Archive
{
    Bytes bytes;
    std::unique_ptr<talp::ZipFile> zip;
};

bool openArchive(const char* path, Archive* archive)
{
    if (!path) return false;
    ssize_t size = 0;
    archive->bytes.reset(talp::FileUtils::getInstance()->getFileData(path, "rb", &size));
    if (!archive->bytes || size <= 0) return false;
    archive->zip.reset(talp::ZipFile::createWithBuffer(archive->bytes.get(), (unsigned long)size));
    return archive->zip != nullptr;
}

std::string hex(const unsigned char* digest, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

} // namespace

void zqFunction::mkdir(const std::string& path)
{
    // Creates the last component only, so the parent must exist. Failure is not reported.
    if (access(path.c_str(), F_OK) != 0) ::mkdir(path.c_str(), 0744);
}

talp::Texture2D* zqFunction::createTextTex(const char* text, const char* fontName, float fontSize)
{
    if (text && *text && fontSize > 0) {
        // On success the new texture is handed to autorelease; on a failed render it is released
        // at once and the fallback is returned instead.
        auto* texture = new (std::nothrow) talp::Texture2D();
        if (texture && texture->initWithString(text, fontName ? fontName : "", fontSize, talp::Size(0, 0),
                                               talp::TextHAlignment::CENTER, talp::TextVAlignment::TOP)) {
            texture->autorelease();
            return texture;
        }
        if (texture) texture->release();
    }
    return createFallbackTexture();
}

// Tries a rendered blank first, then a single transparent pixel that needs no font. Null is
// returned only when both fail, so callers still have to check.
talp::Texture2D* zqFunction::createFallbackTexture()
{
    auto* texture = new (std::nothrow) talp::Texture2D();
    if (texture && texture->initWithString(" ", "Arial", 1, talp::Size(1, 1), talp::TextHAlignment::CENTER,
                                           talp::TextVAlignment::TOP)) {
        texture->autorelease();
        return texture;
    }
    if (texture) texture->release();

    static const unsigned char pixel[4] = {0, 0, 0, 0};
    texture = new (std::nothrow) talp::Texture2D();
    if (texture && texture->initWithData(pixel, 4, talp::PixelFormat::RGBA8888, 1, 1, talp::Size(1, 1))) {
        texture->autorelease();
        return texture;
    }
    if (texture) texture->release();
    return nullptr;
}

int zqFunction::unzip(const char* archivePath, const char* destinationDir, bool /*flag*/)
{
    Archive archive;
    if (!openArchive(archivePath, &archive)) return -1;
    const std::string folder = destinationDir ? destinationDir : "";
    for (std::string name = archive.zip->getFirstFilename(); !name.empty(); name = archive.zip->getNextFilename()) {
        // Skips the metadata macOS puts into archives, wherever in the name it appears.
        if (name.find("__MACOSX") != std::string::npos || name.find(".DS_Store") != std::string::npos) continue;
        // Names come from the archive: nothing may land outside the folder.
        std::string path = talp::ZipFile::pathForEntry(folder, name);
        if (path.empty()) {
            talp::log("zqFunction: unzip passes over the unsafe entry \"%s\"", name.c_str());
            continue;
        }
        // A trailing slash marks a folder entry, which has no bytes to write. The loop ends on an
        // empty name, so back() has a character to look at.
        if (name.back() == '/') continue;
        ssize_t size = 0;
        Bytes bytes(archive.zip->getFileData(name, &size));
        // An entry that cannot be read whole leaves no file that would pass for it.
        if (!bytes) continue;
        writeFileSynced(path, bytes.get(), size);
    }
    return 0;
}

int zqFunction::unzipWithFilename(const char* archivePath, const char* entryName, const char* destinationPath,
                                  bool verify)
{
    Archive archive;
    if (!openArchive(archivePath, &archive) || !entryName || !destinationPath) return -1;
    ssize_t size = 0;
    Bytes bytes(archive.zip->getFileData(entryName, &size));
    if (!bytes) return -1;
    if (!writeFileSynced(destinationPath, bytes.get(), size)) return -1;
    // The file is read back from disk and its digest compared with that of the bytes in memory.
    if (verify && md5(bytes.get(), size_t(size)) != md5File(destinationPath)) return -1;
    return 0;
}

zqFunction::FileData zqFunction::getFileData(const char* path, bool withDigest)
{
    FileData result;
    if (!path) return result;
    ssize_t size = 0;
    unsigned char* data = talp::FileUtils::getInstance()->getFileData(path, "rb", &size);
    // An empty file gives the same result as a missing one: null data and size 0. free accepts
    // null, so one branch serves both.
    if (!data || size <= 0) {
        std::free(data);
        return result;
    }
    result.data = data;
    result.size = size;
    if (withDigest) result.digest = md5(data, size_t(size));
    return result;
}

int64_t zqFunction::lshift(int64_t a, int64_t n)
{
    // Shifting by 33 is the same as by 1, and by 32 returns the value unchanged. A count of -1
    // becomes 63 and then 31.
    unsigned s = unsigned(n & 63);
    if (s >= 32) s -= 32;
    // Shifted as unsigned so that negative values are well defined; bits above the low 32 are
    // kept.
    return int64_t(uint64_t(a) << s);
}

int64_t zqFunction::rshift(int64_t a, int64_t n)
{
    unsigned s = unsigned(n & 63);
    if (s == 0) return a;
    // Counts 1 to 31 keep the low 32 bits of the result, while 32 to 63 below keep all of it:
    // 0x1234567890 shifted by 4 gives 0x23456789, by 36 gives 0x123456789.
    if (s < 32) return int64_t((uint64_t(a) >> s) & 0xFFFFFFFFull);
    return int64_t(uint64_t(a) >> (s - 32));
}

std::string zqFunction::a2u(const char* bytes, int32_t length)
{
    if (!bytes || length <= 0) return std::string();
    Converter converter("UTF-8", "GBK");
    if (!converter.ok()) return std::string();
    // Ample room: a two-byte GBK character takes at most three bytes in UTF-8, and ASCII stays at
    // one.
    size_t outSize = size_t(length) * 4;
    std::unique_ptr<char[]> out(new (std::nothrow) char[outSize]());
    if (!out) return std::string();
    size_t written = 0;
    // The result is ignored on purpose of the contract: text before a bad byte is still returned.
    converter.run(bytes, size_t(length), out.get(), outSize, &written);
    return std::string(out.get(), strnlen(out.get(), written));
}

std::string zqFunction::u2a(const char* bytes, int32_t length)
{
    if (!bytes || length <= 0) return std::string();
    Converter converter("GBK", "UTF-8");
    if (!converter.ok()) return std::string();
    size_t outSize = size_t(length) * 4;
    std::unique_ptr<char[]> out(new (std::nothrow) char[outSize]());
    if (!out) return std::string();
    size_t written = 0;
    // All or nothing, unlike a2u. Zero bytes inside the input are kept in the result.
    if (!converter.run(bytes, size_t(length), out.get(), outSize, &written)) return std::string();
    return std::string(out.get(), written);
}

uint64_t zqFunction::getStringLenWithAscii(const char* text)
{
    if (!text) return 0;
    // Counts GBK bytes, so a letter and a two-byte character together give 3. Text that does not
    // convert as a whole gives 0.
    return u2a(text, int32_t(std::strlen(text))).size();
}

std::string zqFunction::md5(const void* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes, length, digest, &digestLength, EVP_md5(), nullptr) != 1) return std::string();
    return hex(digest, digestLength);
}

std::string zqFunction::md5File(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
    unsigned char buffer[65536];
    size_t n;
    // Reads in blocks of 64 KiB, so the file's size does not affect memory use.
    while (ok && (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        ok = EVP_DigestUpdate(ctx, buffer, n) == 1;
    // fread returns 0 at the end and on an error alike; without this test a partly read file would
    // get a digest.
    ok = ok && !std::ferror(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &digestLength) == 1;
    // Accepts null, so the failed allocation needs no branch of its own.
    EVP_MD_CTX_free(ctx);
    std::fclose(f);
    return ok ? hex(digest, digestLength) : std::string();
}
