/*
 * Creates GL textures from raw pixels, mip chains, images and text, changes their contents and
 * sampling, and draws them as single quads. Each init path that succeeds ends in
 * initWithMipLevels, which makes the GL texture, uploads the levels and only then records size and
 * format and takes the default shader program. Images and text may first be converted pixel by
 * pixel on the CPU to a requested format or to the file-wide default, which all textures share.
 * The GL calls need a current context, and drawing needs an earlier successful init or a program
 * set by hand.
 */
#include "talp/render/Texture2D.h"

#include "talp/foundation/Log.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/Device.h"
#include "talp/platform/Image.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/RenderHost.h"

#include <cstdlib>
#include <cstring>

namespace talp {

namespace {

PixelFormat s_defaultAlphaPixelFormat = PixelFormat::DEFAULT;

// Weighted luma in integers: the weights add up to 1000 and the 500 rounds to nearest, so white
// stays 255 and pure red gives (76245 + 500) / 1000 = 76.
inline unsigned char grey(const unsigned char* rgb)
{
    return (unsigned char)((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

// One source pixel as R, G, B, A, I (intensity) for the converters.
struct Px
{
    unsigned r, g, b, a, i;
};

// Formats without alpha read as opaque (255). The default case reads four bytes, so it is right
// only for RGBA8888; convertPixels lets no other format get that far.
Px readPixel(const unsigned char* p, PixelFormat from)
{
    switch (from) {
    case PixelFormat::I8:
        return Px{p[0], p[0], p[0], 255, p[0]};
    case PixelFormat::AI88:
        return Px{p[0], p[0], p[0], p[1], p[0]};
    case PixelFormat::RGB888:
        return Px{p[0], p[1], p[2], 255, grey(p)};
    default:
        return Px{p[0], p[1], p[2], p[3], grey(p)};
    }
}

// Bytes per pixel of the formats the converter can write; 0 marks those it cannot, such as the
// compressed ones, and converterSupports relies on that.
int bytesOf(PixelFormat f)
{
    switch (f) {
    case PixelFormat::RGBA8888:
        return 4;
    case PixelFormat::RGB888:
        return 3;
    case PixelFormat::RGB565:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
        return 2;
    case PixelFormat::A8:
    case PixelFormat::I8:
        return 1;
    default:
        return 0;
    }
}

// Copies the bytes instead of storing through a uint16_t pointer, so out needs no alignment and no
// aliasing rule is broken.
void put16(unsigned char* out, unsigned v)
{
    const uint16_t word = (uint16_t)v;
    memcpy(out, &word, 2);
}

// Writes one pixel; the 16-bit formats are host-order words with red in the high bits.
void writePixel(unsigned char* out, const Px& p, PixelFormat to)
{
    switch (to) {
    case PixelFormat::RGBA8888:
        out[0] = (unsigned char)p.r, out[1] = (unsigned char)p.g, out[2] = (unsigned char)p.b;
        out[3] = (unsigned char)p.a;
        break;
    case PixelFormat::RGB888:
        out[0] = (unsigned char)p.r, out[1] = (unsigned char)p.g, out[2] = (unsigned char)p.b;
        break;
    // Low bits are cut, not rounded: (255, 128, 0) becomes 31, 32 and 0, which pack to 0xFC00.
    case PixelFormat::RGB565:
        put16(out, ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
        break;
    case PixelFormat::A8:
        out[0] = (unsigned char)p.a;
        break;
    case PixelFormat::I8:
        out[0] = (unsigned char)p.i;
        break;
    // Two separate bytes, intensity first, rather than a packed word, so the order is the same on
    // any host and matches what readPixel expects of this format.
    case PixelFormat::AI88:
        out[0] = (unsigned char)p.i, out[1] = (unsigned char)p.a;
        break;
    case PixelFormat::RGBA4444:
        put16(out, ((p.r >> 4) << 12) | ((p.g >> 4) << 8) | ((p.b >> 4) << 4) | (p.a >> 4));
        break;
    // One bit of alpha is left: 128 and above becomes opaque, 127 and below fully transparent.
    case PixelFormat::RGB5A1:
        put16(out, ((p.r >> 3) << 11) | ((p.g >> 3) << 6) | ((p.b >> 3) << 1) | (p.a >> 7));
        break;
    default:
        break;
    }
}

bool converterSupports(PixelFormat from, PixelFormat to)
{
    if (bytesOf(to) == 0) return false;
    // Sources without alpha cannot make an alpha-only texture.
    if (to == PixelFormat::A8 && (from == PixelFormat::I8 || from == PixelFormat::RGB888)) return false;
    return true;
}

} // namespace

Texture2D::Texture2D() = default;

// A name of 0 means no GL texture is held, so an object that was never initialised or was already
// released deletes nothing.
Texture2D::~Texture2D()
{
    if (_shaderProgram) _shaderProgram->release();
    if (_name) GL::deleteTexture(_name);
}

// Clearing the name keeps the destructor from deleting it again, when GL may have given the same
// number to another texture. Size, format and program stay as they were.
void Texture2D::releaseGLTexture()
{
    if (_name) GL::deleteTexture(_name);
    _name = 0;
}

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    return pixelFormatInfoMap();
}

// Affects later calls of initWithString and of initWithImage without a format; existing textures
// keep theirs.
void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    s_defaultAlphaPixelFormat = format;
}
PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return s_defaultAlphaPixelFormat;
}

std::string Texture2D::getDescription() const
{
    char buf[256];
    snprintf(buf, sizeof(buf), "<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>", _name,
             (long)_pixelsWide, (long)_pixelsHigh, _maxS, _maxT);
    return buf;
}

// Retains before releasing, so passing the program already held cannot drop its last reference in
// between. Null is allowed and makes drawQuad do nothing.
void Texture2D::setGLProgram(GLProgram* program)
{
    if (program) program->retain();
    if (_shaderProgram) _shaderProgram->release();
    _shaderProgram = program;
}

// _contentSize is held in pixels and divided here: 256 pixels at a scale factor of 2 give 128.
Size Texture2D::getContentSize() const
{
    const float scale = RenderHost::get()->getContentScaleFactor();
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

// Returns 0 for a format that has no entry in the table, as for NONE and AUTO.
unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format)
{
    if (format == PixelFormat::NONE || format == PixelFormat::AUTO) return 0;
    auto it = pixelFormatInfoMap().find(format);
    return it == pixelFormatInfoMap().end() ? 0 : (unsigned int)it->second.bpp;
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    return getBitsPerPixelForFormat(_pixelFormat);
}

// Null for any format not listed, so check the result before printing it.
const char* Texture2D::getStringForFormat() const
{
    switch (_pixelFormat) {
    case PixelFormat::RGBA8888:
        return "RGBA8888";
    case PixelFormat::RGB888:
        return "RGB888";
    case PixelFormat::RGB565:
        return "RGB565";
    case PixelFormat::A8:
        return "A8";
    case PixelFormat::I8:
        return "I8";
    case PixelFormat::AI88:
        return "AI88";
    case PixelFormat::RGBA4444:
        return "RGBA4444";
    case PixelFormat::RGB5A1:
        return "RGB5A1";
    case PixelFormat::PVRTC4:
        return "PVRTC4";
    case PixelFormat::PVRTC2:
        return "PVRTC2";
    default:
        return nullptr;
    }
}

// The checks come before any change to the GL texture, so a call they turn down leaves the present
// one in place. The levels must be ordered from the largest down, each half the size of the one
// before.
bool Texture2D::initWithMipLevels(const MipLevel* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                                  int pixelsHigh)
{
    if (mipmapsNum < 1 || !mipmaps) return false;
    auto it = pixelFormatInfoMap().find(pixelFormat);
    if (it == pixelFormatInfoMap().end()) return false;
    const PixelFormatInfo& info = it->second;

    Configuration* conf = Configuration::getInstance();
    // Support for any one of the three families passes here; a format the driver still does not
    // know is caught by the error check after its upload.
    if (info.compressed && !conf->supportsPVRTC() && !conf->supportsS3TC() && !conf->supportsATITC()) {
        return refuse("Texture2D: compressed pixel format %d is not supported by the GL driver", (int)pixelFormat);
    }

    if (mipmapsNum == 1 && !info.compressed) {
        // GL takes each row to start at a multiple of the unpack alignment, while these rows are
        // tightly packed, so the alignment must divide the row length. Three RGB888 pixels make 9
        // bytes and need 1; with 4, GL would step 12 bytes per row and read past the data.
        const unsigned int bytesPerRow = (unsigned int)pixelsWide * info.bpp / 8;
        GLint alignment = 1;
        if (bytesPerRow % 8 == 0) {
            alignment = 8;
        } else if (bytesPerRow % 4 == 0) {
            alignment = 4;
        } else if (bytesPerRow % 2 == 0) {
            alignment = 2;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    } else {
        // Row lengths shrink from level to level, so an alignment that suits the first may not
        // suit the next: 4 RGB888 pixels are 12 bytes, 2 are 6. An alignment of 1 fits them all.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }

    // An object may be initialised again; its earlier GL texture would leak without this.
    if (_name) GL::deleteTexture(_name);
    glGenTextures(1, &_name);
    GL::bindTexture2D(_name);

    // GL's default minifying filter expects mip levels, and a texture with only level 0 would then
    // be incomplete and not sample properly. So the mipmap filters are used just when several
    // levels are uploaded.
    if (mipmapsNum == 1) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // GL ES 2 without an extension samples textures whose sides are not powers of two only when
    // they clamp to the edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // Leave no earlier error to be taken for one of ours.
    while (glGetError() != GL_NO_ERROR) {
    }
    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        const unsigned char* data = mipmaps[i].address;
        const GLsizei dataLen = mipmaps[i].len;
        if (info.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, i, info.internalFormat, width, height, 0, dataLen, data);
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, info.internalFormat, width, height, 0, info.format, info.type, data);
        }
        // Read after each level, so that the log names the level that failed.
        const GLenum err = glGetError();
        if (err != GL_NO_ERROR) {
            logError("Texture2D: error uploading level %d (%dx%d, format %d): 0x%04X", i, width, height,
                     (int)pixelFormat, err);
            return false;
        }
        // Halves each side, rounding down but never below 1, as GL requires of a complete chain:
        // 8x2, 4x1, 2x1, 1x1.
        width = width / 2 > 1 ? width / 2 : 1;
        height = height / 2 > 1 ? height / 2 : 1;
    }

    _contentSize = Size((float)pixelsWide, (float)pixelsHigh);
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    // The image fills the whole texture with no padding, so the used part reaches coordinate 1 on
    // both axes.
    _maxS = 1;
    _maxT = 1;
    _hasPremultipliedAlpha = false;
    _hasMipmaps = mipmapsNum > 1;

    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

// Wraps the pixels as a one-level chain. The size comes from the pixel counts, not from the
// content size. dataLen reaches GL only for compressed formats; for the others data must hold
// pixelsHigh full rows, or be null to allocate storage without filling it.
bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                             const Size& /*contentSize*/)
{
    MipLevel level;
    level.address = (unsigned char*)data;
    level.len = (int32_t)dataLen;
    return initWithMipLevels(&level, 1, pixelFormat, pixelsWide, pixelsHigh);
}

namespace {

// The device's alignment code: high nibble vertical (1 top, 2 bottom, 3 centre),
// low nibble horizontal (1 left, 2 right, 3 centre). False for an unknown vertical value.
bool textAlignOf(TextHAlignment hAlignment, TextVAlignment vAlignment, Device::TextAlign* out)
{
    // Each vertical case starts from its horizontally centred code, and the low nibble is then
    // lowered: top left is 0x13 - 2 = 0x11, bottom right 0x23 - 1 = 0x22. Any horizontal value
    // other than LEFT and CENTER counts as right.
    int code = 0;
    switch (vAlignment) {
    case TextVAlignment::TOP:
        code = 0x13;
        break;
    case TextVAlignment::CENTER:
        code = 0x33;
        break;
    case TextVAlignment::BOTTOM:
        code = 0x23;
        break;
    default:
        return false;
    }
    if (hAlignment == TextHAlignment::LEFT)
        code -= 2;
    else if (hAlignment != TextHAlignment::CENTER)
        code -= 1;
    *out = Device::TextAlign(code);
    return true;
}

// Float to the definition's integer size without leaving its range.
int32_t truncatedFontSize(float size)
{
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(size > 0)) return 0;
    // The constant rounds up to 2147483648 as a float; converting that or anything larger to
    // int32_t would be undefined.
    if (size >= 2147483647.0f) return 2147483647;
    return int32_t(size);
}

} // namespace

// The size loses its fraction here, before the content scale is applied: 12.5 at a scale of 2 is
// drawn at 24, not 25.
bool Texture2D::initWithString(const char* text, const std::string& fontName, float fontSize, const Size& dimensions,
                               TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    FontDefinition definition;
    definition._fontName = fontName;
    definition._fontSize = truncatedFontSize(fontSize);
    definition._dimensions = dimensions;
    definition._alignment = hAlignment;
    definition._vertAlignment = vAlignment;
    definition._fontFillColor = Color3B::WHITE;
    return initWithString(text, definition);
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    return initWithString(text, textDefinition, nullptr);
}

// Null or empty text and an unknown vertical alignment return false before anything is drawn or
// uploaded.
bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition, int* lines)
{
    if (!text || !*text) return false;
    Device::TextAlign align;
    if (!textAlignOf(textDefinition._alignment, textDefinition._vertAlignment, &align)) return false;

    const float scale = RenderHost::get()->getContentScaleFactor();
    // Scaled in a copy, so the caller's definition keeps its unscaled sizes and can be used again.
    FontDefinition definition = textDefinition;
    definition._fontSize = truncatedFontSize(float(definition._fontSize) * scale);
    definition._dimensions.width *= scale;
    definition._dimensions.height *= scale;
    definition._stroke._strokeSize *= scale;
    // The device is asked for text without a shadow, whatever the caller's definition says.
    definition._shadow._shadowEnabled = false;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    Data bitmap = Device::getTextureDataForText(text, definition, align, width, height, premultiplied, lines);
    if (bitmap.isNull()) return false;

    unsigned char* pixels = bitmap.getBytes();
    ssize_t length = ssize_t(width) * height * 4;
    PixelFormat format = PixelFormat::RGBA8888;
    // The bitmap is already RGBA8888, so these two settings need no conversion. For a format the
    // converter cannot write, convertPixels hands the same pixels back and they go up as RGBA8888.
    if (s_defaultAlphaPixelFormat != PixelFormat::AUTO && s_defaultAlphaPixelFormat != PixelFormat::RGBA8888) {
        unsigned char* converted = nullptr;
        ssize_t convertedLength = 0;
        format = convertPixels(pixels, length, PixelFormat::RGBA8888, s_defaultAlphaPixelFormat, &converted,
                               &convertedLength);
        pixels = converted;
        length = convertedLength;
    }
    const bool ok = initWithData(pixels, length, format, width, height, Size(float(width), float(height)));
    // Equal pointers mean the memory still belongs to bitmap, which frees it itself. A converted
    // buffer can go now because GL has copied the pixels by the time the upload returns.
    if (pixels != bitmap.getBytes()) std::free(pixels);
    // After the upload, which starts every texture as not premultiplied.
    _hasPremultipliedAlpha = premultiplied;
    return ok;
}

bool Texture2D::initWithImage(Image* image)
{
    return initWithImage(image, s_defaultAlphaPixelFormat);
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image) {
        logError("Texture2D: cannot initialise from a null image");
        return false;
    }
    const int imageWidth = image->getWidth();
    const int imageHeight = image->getHeight();
    int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    // A limit of 0 or less is taken as not known yet, so GL is asked directly.
    if (maxTextureSize <= 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (imageWidth > maxTextureSize || imageHeight > maxTextureSize) {
        return refuse("Texture2D: image (%d x %d) is bigger than the supported %d x %d", imageWidth, imageHeight,
                      maxTextureSize, maxTextureSize);
    }

    const PixelFormat renderFormat = image->getRenderFormat();
    // With no format asked for, the image's own is used, and convertPixels then returns at once
    // without allocating.
    if (format == PixelFormat::NONE || format == PixelFormat::AUTO) format = renderFormat;
    auto it = pixelFormatInfoMap().find(renderFormat);
    if (it == pixelFormatInfoMap().end()) {
        logError("Texture2D: image pixel format %d cannot be uploaded", (int)renderFormat);
        return false;
    }

    // Mip chains go up in the image's own format; the requested one applies to single-level,
    // uncompressed images only.
    if (image->getNumberOfMipmaps() > 1) {
        return initWithMipLevels(image->getMipmaps(), image->getNumberOfMipmaps(), renderFormat, imageWidth,
                                 imageHeight);
    }
    // Compressed blocks have no separate pixels for the converter to read, so they are uploaded as
    // they are.
    if (it->second.compressed) {
        return initWithData(image->getData(), image->getDataLen(), renderFormat, imageWidth, imageHeight,
                            Size((float)imageWidth, (float)imageHeight));
    }

    unsigned char* outData = nullptr;
    ssize_t outLen = 0;
    const PixelFormat got =
        convertPixels(image->getData(), image->getDataLen(), renderFormat, format, &outData, &outLen);
    const bool ok =
        initWithData(outData, outLen, got, imageWidth, imageHeight, Size((float)imageWidth, (float)imageHeight));
    // Frees only a buffer convertPixels allocated; otherwise outData is the image's own memory.
    if (outData && outData != image->getData()) free(outData);
    _hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    return ok;
}

// Returns the format the output really has, which is originFormat whenever no conversion was done;
// upload with that, not with the requested one. *outData is then the input itself, otherwise a
// malloc'd buffer the caller must free, so compare the pointers before freeing.
PixelFormat Texture2D::convertPixels(const unsigned char* data, ssize_t dataLen, PixelFormat originFormat,
                                     PixelFormat format, unsigned char** outData, ssize_t* outDataLen)
{
    *outData = (unsigned char*)data;
    *outDataLen = dataLen;
    if (format == originFormat || format == PixelFormat::AUTO) return originFormat;
    if (originFormat != PixelFormat::I8 && originFormat != PixelFormat::AI88 && originFormat != PixelFormat::RGB888 &&
        originFormat != PixelFormat::RGBA8888) {
        return originFormat;
    }
    if (!converterSupports(originFormat, format)) return originFormat;

    const int inBytes = bytesOf(originFormat);
    const int outBytes = bytesOf(format);
    // An incomplete last pixel is dropped: 10 bytes of RGB888 are 3 pixels, which become 12 bytes
    // of RGBA8888.
    const ssize_t pixels = dataLen > 0 ? dataLen / inBytes : 0;
    // Asks for at least one byte, since malloc(0) may return null and would look like a failed
    // allocation.
    unsigned char* out = (unsigned char*)malloc(pixels > 0 ? (size_t)(pixels * outBytes) : 1);
    if (!out) return originFormat;
    for (ssize_t i = 0; i < pixels; ++i) {
        writePixel(out + i * outBytes, readPixel(data + i * inBytes, originFormat), format);
    }
    *outData = out;
    *outDataLen = pixels * outBytes;
    return format;
}

// data must be in the texture's present format, as nothing is converted here. Only level 0
// changes, so a texture with mipmaps needs generateMipmap afterwards. True means the update was
// issued, not that GL accepted it.
bool Texture2D::updateWithPixels(const void* data, int offsetX, int offsetY, int width, int height)
{
    if (!_name) return false;
    auto it = pixelFormatInfoMap().find(_pixelFormat);
    if (it == pixelFormatInfoMap().end()) return false;
    GL::bindTexture2D(_name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, it->second.format, it->second.type, data);
    return true;
}

// A minifying filter that uses mipmaps needs a texture that has them, or it is incomplete for
// sampling.
void Texture2D::setTexParameters(const TexParameters& texParams)
{
    GL::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, texParams.minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texParams.magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, texParams.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, texParams.wrapT);
}

void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled) return;
    _antialiasEnabled = true;
    // Without a GL texture the flag alone is kept, and initWithMipLevels picks its filters from it
    // later.
    if (!_name) return;
    GL::bindTexture2D(_name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void Texture2D::setAliasTexParameters()
{
    if (!_antialiasEnabled) return;
    _antialiasEnabled = false;
    if (!_name) return;
    GL::bindTexture2D(_name);
    // Keeps using mip levels where they exist, but takes the nearest texel of the nearest level,
    // so nothing is blended.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Builds the smaller levels from level 0, which must be uploaded first. The minifying filter is
// left alone, so the new levels are not sampled until a filter that uses mipmaps is set;
// _hasMipmaps makes the two alias switches choose one.
void Texture2D::generateMipmap()
{
    GL::bindTexture2D(_name);
    glGenerateMipmap(GL_TEXTURE_2D);
    _hasMipmaps = true;
}

void Texture2D::drawQuad(const GLfloat* vertices, const GLfloat* coordinates)
{
    if (!_shaderProgram) return;
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_TEX_COORD);
    // Comes before the uniforms, because GL writes uniforms to the program in use.
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    GL::bindTexture2D(_name);
    // With a buffer bound, GL would take the two pointers below as offsets into it. Unbound, it
    // reads the caller's arrays, which need to live only until glDrawArrays returns.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Texture2D::drawAtPoint(const Vec2& point)
{
    // The size is in texture pixels and ignores the content scale factor: a texture 256 pixels
    // wide covers 256 units.
    const GLfloat w = _pixelsWide * _maxS;
    const GLfloat h = _pixelsHigh * _maxT;
    const GLfloat vertices[] = {point.x, point.y, point.x + w, point.y, point.x, point.y + h, point.x + w, point.y + h};
    // Corners run lower left, lower right, upper left, upper right, as the triangle strip needs.
    // The lower ones take _maxT because the first uploaded row has t = 0 and belongs at the top.
    const GLfloat coordinates[] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    drawQuad(vertices, coordinates);
}

// Stretches the texture to the rectangle without keeping its proportions.
void Texture2D::drawInRect(const Rect& rect)
{
    const GLfloat x0 = rect.origin.x, y0 = rect.origin.y;
    const GLfloat x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    const GLfloat vertices[] = {x0, y0, x1, y0, x0, y1, x1, y1};
    const GLfloat coordinates[] = {0.0f, _maxT, _maxS, _maxT, 0.0f, 0.0f, _maxS, 0.0f};
    drawQuad(vertices, coordinates);
}

} // namespace talp
