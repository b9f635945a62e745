// The director's start-up applies the configured pixel format of images without one of their
// own: with the default configuration an opaque PNG becomes an RGBA8888 texture.
#include "DirectorTestSupport.h"

#include <zlib.h>

#include <cstdio>
#include <string>

#include "talp/foundation/Value.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/PixelFormat.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"

namespace talp {
namespace test {
namespace {

// An opaque 4 x 4 8-bit RGB PNG, written here byte by byte.
std::string writeOpaquePng(const std::string& name)
{
    const auto be32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const auto chunk = [&](std::string& png, const char* kind, const std::string& body) {
        be32(png, uint32_t(body.size()));
        const std::string typed = std::string(kind, 4) + body;
        png += typed;
        be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string header;
    be32(header, 4);
    be32(header, 4);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string rows;
    for (int y = 0; y < 4; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < 4; ++x)
            rows += std::string{char(40 * x), char(40 * y), char(200)};
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    packed.resize(packedSize);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
    return path;
}

// The program stores no configuration keys; a game's build would. Reached as a derived class
// may reach a protected member.
struct ConfigurationValues : Configuration
{
    static ValueMap& of(Configuration* conf) { return conf->*(&ConfigurationValues::_valueDict); }
};

class PngPixelFormatTest : public DirectorTest
{
protected:
    // A fresh director started on a configuration holding `value` for the key (none when null).
    void restartWith(const char* value)
    {
        purge();
        if (value)
            ConfigurationValues::of(Configuration::getInstance())["talp.texture.pixel_format_for_png"] = Value(value);
        DirectorTest::SetUp();
    }
    PixelFormat textureFormat(const std::string& png)
    {
        director->getTextureCache()->removeAllTextures();
        Texture2D* texture = director->getTextureCache()->addImage(png);
        return texture ? texture->getPixelFormat() : PixelFormat::NONE;
    }
};

TEST_F(PngPixelFormatTest, AnOpaquePngIsRgba8888UnderTheDefaultConfiguration)
{
    const std::string png = writeOpaquePng("opaque_default.png");
    ASSERT_FALSE(png.empty());
    // Whatever an earlier director or game set, the start-up sets the configured one.
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO);
    restartWith(nullptr);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(textureFormat(png), PixelFormat::RGBA8888);
}

TEST_F(PngPixelFormatTest, TheConfiguredFormatIsFollowed)
{
    const std::string png = writeOpaquePng("opaque_configured.png");
    ASSERT_FALSE(png.empty());
    struct Case
    {
        const char* value;
        PixelFormat format;
    } cases[] = {
        {"rgba4444", PixelFormat::RGBA4444},
        {"rgba5551", PixelFormat::RGB5A1},
        {"rgba8888", PixelFormat::RGBA8888},
        // Any other text leaves the format as it was.
        {"RGBA4444", PixelFormat::RGB565},
        {"bgra8888", PixelFormat::RGB565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGB565);
        restartWith(c.value);
        EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), c.format);
        EXPECT_EQ(textureFormat(png), c.format);
    }
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA8888);
}

} // namespace
} // namespace test
} // namespace talp
