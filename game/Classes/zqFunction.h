// Static helpers the game's scripts call: GBK <-> UTF-8, 64-bit bit operations, zip
// extraction, whole-file reads with MD5 digest, text width and directory creation.
#pragma once

#include <cstdint>
#include <string>

namespace talp {
class Texture2D;
}

class zqFunction
{
public:
    struct FileData
    {
        unsigned char* data = nullptr; // released with free()
        int64_t size = 0;
        std::string digest;
    };

    static void mkdir(const std::string& path);
    // The text in a system font, centred, as large as the rendered text (autoreleased);
    // the fallback texture for a null or empty text, a size not above 0, or a failed render.
    static talp::Texture2D* createTextTex(const char* text, const char* fontName, float fontSize);
    // A tiny blank texture (a blank in Arial at size 1, else 1 x 1 transparent pixels),
    // for scripts that asked for a text texture that cannot be drawn.
    static talp::Texture2D* createFallbackTexture();

    // 0 when the archive opened (unsafe and unwritable entries are passed over), else -1.
    static int unzip(const char* archivePath, const char* destinationDir, bool flag);
    static int unzipWithFilename(const char* archivePath, const char* entryName, const char* destinationPath,
                                 bool verify);
    static FileData getFileData(const char* path, bool withDigest);

    static int64_t band(int64_t a, int64_t b) { return a & b; }
    static int64_t bor(int64_t a, int64_t b) { return a | b; }
    static int64_t bxor(int64_t a, int64_t b) { return a ^ b; }
    // The shift count is taken modulo 32 (after its low 6 bits), as scripts have always seen it.
    static int64_t lshift(int64_t a, int64_t n);
    static int64_t rshift(int64_t a, int64_t n);

    // GBK to UTF-8: what converted before the first bad byte, up to the first zero byte.
    static std::string a2u(const char* bytes, int32_t length);
    // UTF-8 to GBK: empty unless the whole input converts.
    static std::string u2a(const char* bytes, int32_t length);
    static uint64_t getStringLenWithAscii(const char* text);

    // 32 lowercase hex digits.
    static std::string md5(const void* bytes, size_t length);
    // Empty when the file cannot be read.
    static std::string md5File(const std::string& path);
};
