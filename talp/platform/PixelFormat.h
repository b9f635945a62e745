// The engine-wide pixel-format vocabulary (images decode into it, textures upload from it)
// and its table for GL: internal format, format, type, bits per pixel, compression, alpha.
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>

namespace talp {

// The numbers are part of the script interface and of the image format maps.
enum class PixelFormat : int32_t
{
    NONE = -1,
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    ETC = 14,
    S3TC_DXT1 = 15,
    S3TC_DXT3 = 16,
    S3TC_DXT5 = 17,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
    DEFAULT = AUTO,
};

struct MipLevel
{
    unsigned char* address = nullptr;
    int32_t len = 0;
};

struct PixelFormatInfo
{
    PixelFormatInfo(GLenum anInternalFormat, GLenum aFormat, GLenum aType, int aBpp, bool aCompressed, bool anAlpha)
        : internalFormat(anInternalFormat), format(aFormat), type(aType), bpp(aBpp), compressed(aCompressed),
          alpha(anAlpha)
    {
    }
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bpp;
    bool compressed;
    bool alpha;
};
typedef std::map<PixelFormat, const PixelFormatInfo> PixelFormatInfoMap;

// Every format a texture can hold, with its GL values (compressed ones have no format or type).
const PixelFormatInfoMap& pixelFormatInfoMap();

} // namespace talp
