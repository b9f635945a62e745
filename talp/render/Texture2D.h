// One GL texture object with its pixel size, pixel format, content size and
// premultiplied-alpha flag, and the CPU conversions between uncompressed formats.
// The pixel-format vocabulary and its GL table live in the platform (PixelFormat.h),
// whose image decoders need them too.
#pragma once

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"
#include "talp/platform/PixelFormat.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

namespace talp {

class GLProgram;
class Image;

class Texture2D : public Ref
{
public:
    using PixelFormatInfo = talp::PixelFormatInfo;
    using PixelFormatInfoMap = talp::PixelFormatInfoMap;

    struct TexParameters
    {
        GLuint minFilter;
        GLuint magFilter;
        GLuint wrapS;
        GLuint wrapT;
    };

    Texture2D();
    ~Texture2D() override;
    virtual std::string getDescription() const;

    void releaseGLTexture();

    bool initWithMipLevels(const MipLevel* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                           int pixelsHigh);
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    bool initWithImage(Image* image);
    bool initWithImage(Image* image, PixelFormat format);
    // Text in a system font, rendered by the device. Alignments: horizontal
    // 0 left, 1 centre, 2 right; vertical 0 top, 1 centre, 2 bottom.
    bool initWithString(const char* text, const std::string& fontName, float fontSize,
                        const Size& dimensions = Size(0, 0), TextHAlignment hAlignment = TextHAlignment::CENTER,
                        TextVAlignment vAlignment = TextVAlignment::TOP);
    bool initWithString(const char* text, const FontDefinition& textDefinition);
    // lines, when given, gets the number of lines drawn, wrapped ones counted.
    bool initWithString(const char* text, const FontDefinition& textDefinition, int* lines);

    // Replaces a rectangle of level 0 in the texture's own format; false without a GL name.
    bool updateWithPixels(const void* data, int offsetX, int offsetY, int width, int height);

    void setTexParameters(const TexParameters& texParams);
    void setAntiAliasTexParameters();
    void setAliasTexParameters();
    void generateMipmap();
    bool hasMipmaps() const { return _hasMipmaps; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    GLfloat getMaxS() const { return _maxS; }
    void setMaxS(GLfloat maxS) { _maxS = maxS; }
    GLfloat getMaxT() const { return _maxT; }
    void setMaxT(GLfloat maxT) { _maxT = maxT; }
    GLProgram* getGLProgram() const { return _shaderProgram; }
    void setGLProgram(GLProgram* program);
    const Size& getContentSizeInPixels() { return _contentSize; }
    // In points: divided by the director's content scale factor.
    Size getContentSize() const;

    unsigned int getBitsPerPixelForFormat() const;
    static unsigned int getBitsPerPixelForFormat(PixelFormat format);
    // Null for formats without a short name.
    const char* getStringForFormat() const;

    void drawAtPoint(const Vec2& point);
    void drawInRect(const Rect& rect);

    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();
    static const PixelFormatInfoMap& getPixelFormatInfoMap();

    // Converts between uncompressed formats; *outData is the input itself or a
    // new buffer (system allocator) the caller frees. Answers the format obtained.
    static PixelFormat convertPixels(const unsigned char* data, ssize_t dataLen, PixelFormat originFormat,
                                     PixelFormat format, unsigned char** outData, ssize_t* outDataLen);

protected:
    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    GLfloat _maxS = 0.0f;
    GLfloat _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    GLProgram* _shaderProgram = nullptr;
    bool _antialiasEnabled = true;

private:
    void drawQuad(const GLfloat* vertices, const GLfloat* coordinates);
};

} // namespace talp
