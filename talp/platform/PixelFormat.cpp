#include "talp/platform/PixelFormat.h"

namespace talp {

namespace {
// A format or type that compressed formats do not have.
constexpr GLenum kNoPixelGLValue = 0xFFFFFFFF;
} // namespace

const PixelFormatInfoMap& pixelFormatInfoMap()
{
    // The three S3TC and ATC rows let textures keep the compressed data where the
    // driver reports the extension; without them the decoders' output could not be uploaded.
    static const PixelFormatInfoMap table = {
        {PixelFormat::BGRA8888, {0x80E1, 0x80E1, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA8888, {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA4444, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true}},
        {PixelFormat::RGB5A1, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true}},
        {PixelFormat::RGB565, {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false}},
        {PixelFormat::RGB888, {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false}},
        {PixelFormat::A8, {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::I8, {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::AI88, {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true}},
        {PixelFormat::PVRTC2, {0x8C01, kNoPixelGLValue, kNoPixelGLValue, 2, true, false}},
        {PixelFormat::PVRTC2A, {0x8C03, kNoPixelGLValue, kNoPixelGLValue, 2, true, true}},
        {PixelFormat::PVRTC4, {0x8C00, kNoPixelGLValue, kNoPixelGLValue, 4, true, false}},
        {PixelFormat::PVRTC4A, {0x8C02, kNoPixelGLValue, kNoPixelGLValue, 4, true, true}},
        {PixelFormat::S3TC_DXT1, {0x83F1, kNoPixelGLValue, kNoPixelGLValue, 4, true, true}},
        {PixelFormat::S3TC_DXT3, {0x83F2, kNoPixelGLValue, kNoPixelGLValue, 8, true, true}},
        {PixelFormat::S3TC_DXT5, {0x83F3, kNoPixelGLValue, kNoPixelGLValue, 8, true, true}},
        {PixelFormat::ATC_RGB, {0x8C92, kNoPixelGLValue, kNoPixelGLValue, 4, true, false}},
        {PixelFormat::ATC_EXPLICIT_ALPHA, {0x8C93, kNoPixelGLValue, kNoPixelGLValue, 8, true, true}},
        {PixelFormat::ATC_INTERPOLATED_ALPHA, {0x87EE, kNoPixelGLValue, kNoPixelGLValue, 8, true, true}},
    };
    return table;
}

} // namespace talp
