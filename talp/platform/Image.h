// Decoded pixels of one image file (PNG, JPEG, TIFF, WebP, PVR, ETC1/PKM,
// S3TC/DDS, ATC/KTX, TGA) with their pixel format, size and mip levels, ready
// for a texture; also saves RGBA or RGB pixels as PNG or JPEG.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/platform/PixelFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace talp {

class Image : public Ref
{
public:
    // Reported to scripts by getFileType.
    enum class Format : int32_t
    {
        JPG = 0,
        PNG,
        TIFF,
        WEBP,
        PVR,
        ETC,
        S3TC,
        ATITC,
        TGA,
        RAW_PIXELS,
        UNRECOGNISED,
        UNKNOWN = UNRECOGNISED,
    };

    static constexpr int MIPMAP_MAX = 16;

    Image();
    ~Image() override;

    bool initWithImageFile(const std::string& path);
    // As initWithImageFile, with the path taken as it is (no search). Either logs, once per
    // path, "Image: cannot load "<path>": <reason>" when the file cannot be loaded.
    bool initWithFullPath(const std::string& fullPath);
    // Logs that line for path, the first time only.
    static void reportLoadFailure(const std::string& path, const std::string& reason);
    bool initWithImageData(const unsigned char* data, ssize_t dataLen);
    // Copies width x height RGBA8888 pixels; length must cover them.
    bool initWithRawPixels(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                           bool preMulti = false);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    const MipLevel* getMipmaps() const { return _mipmaps; }
    MipLevel* getMipmaps() { return _mipmaps; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    const std::string& getFilePath() const { return _filePath; }

    bool hasAlpha() const;
    bool isCompressed() const;
    int getBitPerPixel() const;

    // PNG when the name contains ".png" (any case), else JPEG. isToRGB drops alpha.
    // The file appears under its name only once it is complete; false on any failure.
    bool saveToFile(const std::string& filename, bool isToRGB = true);

    void premultiplyAlpha();

    static void setPVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);
    // The format the GPU gets for data of the given format on this device.
    static PixelFormat devicePixelFormat(PixelFormat format);

    static Format detectFormat(const unsigned char* data, ssize_t dataLen);

protected:
    bool decodePng(const unsigned char* data, ssize_t dataLen);
    bool decodeJpeg(const unsigned char* data, ssize_t dataLen);
    bool decodeTiff(const unsigned char* data, ssize_t dataLen);
    bool decodeWebp(const unsigned char* data, ssize_t dataLen);
    bool decodePvr(const unsigned char* data, ssize_t dataLen);
    bool decodePvrV2(const unsigned char* data, ssize_t dataLen);
    bool decodePvrV3(const unsigned char* data, ssize_t dataLen);
    bool decodeEtc(const unsigned char* data, ssize_t dataLen);
    bool decodeS3tc(const unsigned char* data, ssize_t dataLen);
    bool decodeAtitc(const unsigned char* data, ssize_t dataLen);
    bool decodeTga(const unsigned char* data, ssize_t dataLen);

    using LevelSize = std::function<ssize_t(int, int)>;
    using BlockDecoder = std::function<void(const unsigned char*, uint32_t*, int, int)>;
    // Mip levels of a block-compressed file: kept for the GPU when it decodes the format,
    // else decoded to RGBA8888. `gap` bytes separate consecutive levels in the file.
    bool fillBlockLevels(const unsigned char* data, ssize_t first, ssize_t keptLen, ssize_t decodedTotal,
                         uint32_t width, uint32_t height, uint32_t mipCount, bool hardware,
                         PixelFormat compressedFormat, ssize_t gap, const LevelSize& levelSize,
                         const BlockDecoder& decode);

    bool savePng(const std::string& path, bool isToRGB);
    bool saveJpeg(const std::string& path);
    // Drops what a failed decode left behind.
    void resetPixels();

    unsigned char* _data = nullptr;
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    bool _unpack = false;
    Format _fileType = Format::UNRECOGNISED;
    PixelFormat _renderFormat = PixelFormat::NONE;
    MipLevel _mipmaps[MIPMAP_MAX];
    int _numberOfMipmaps = 0;
    bool _hasPremultipliedAlpha = true;
    std::string _filePath;
};

} // namespace talp
