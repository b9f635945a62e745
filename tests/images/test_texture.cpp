// Textures made from images on a headless GL context, checked by reading pixels back.
#include "GLTestContext.h"
#include "ToolFixtures.h"

#include "talp/platform/Configuration.h"
#include "talp/platform/Image.h"
#include "talp/platform/S3tcDecoder.h"
#include "talp/render/Texture2D.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace talp;
using namespace talp::test;

namespace {

// Checks textures end to end on a GL context: pixels from a raw buffer, a PNG or a DDS file pass
// through an Image into a Texture2D, are drawn over the view and are compared with the value read
// back. SetUp makes the context current and gathers the GPU info before a test touches a texture.
// It also sets the default alpha format, a static setting shared by the whole process, which
// TearDown puts back to AUTO. The conversion test at the end uses no fixture and works on small
// byte arrays from a table.
class TextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test issues GL calls
        // without a context.
        ASSERT_NE(glContext(), nullptr);
        glContext()->makeCurrent();
        glContext()->bindDrawTarget();
        // Later tests ask this singleton for the largest texture size and for S3TC support, so it
        // is filled once the context is current.
        Configuration::getInstance()->gatherGPUInfo();
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA8888);
    }
    void TearDown() override { Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO); }

    // Draws the texture over the whole view (identity matrices) and reads the centre of each quarter.
    uint32_t drawAndRead(Texture2D* texture, int x, int y)
    {
        // With blending off the texel replaces the cleared zeros unchanged, alpha included, so the
        // value read is the texture's own.
        glDisable(GL_BLEND);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        texture->drawInRect(Rect(-1, -1, 2, 2));
        return glContext()->readPixel(x, y);
    }
};

// The caller owns the returned image and must release it. ASSERT macros need a void function, so a
// failed init is recorded with EXPECT and the image is returned all the same.
Image* rawImage(const std::vector<uint8_t>& rgba, int w, int h)
{
    Image* image = new Image();
    EXPECT_TRUE(image->initWithRawPixels(rgba.data(), (ssize_t)rgba.size(), w, h, 8, false));
    return image;
}

// Asks GL itself rather than the object, so a test sees the filter that was really set. The
// texture stays bound afterwards.
GLint minFilterOf(Texture2D* t)
{
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, t->getName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    return v;
}

TEST_F(TextureTest, RgbaImageDrawsItsPixels)
{
    // 2 x 2: red, green (bottom row in GL terms is the image's first row).
    const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Image* image = rawImage(px, 2, 2);
    Texture2D* t = new Texture2D();
    t->setAliasTexParameters();
    ASSERT_TRUE(t->initWithImage(image));
    EXPECT_EQ(t->getPixelFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(t->getMaxS(), 1.0f);
    EXPECT_EQ(t->getContentSizeInPixels().width, 2.0f);
    // Texture coordinate t = maxT at the bottom: the image's first row is drawn at the top.
    EXPECT_EQ(drawAndRead(t, 4, kViewSize - 4), 0xFF0000FFu);
    // Readback words hold red in the top byte and alpha in the lowest, so the second pixel, bytes
    // 0, 255, 0, 255, reads as 0x00FF00FF. y counts up from the bottom, which puts the image's
    // first row at kViewSize - 4 and its blue third pixel at y 4.
    EXPECT_EQ(drawAndRead(t, kViewSize - 4, kViewSize - 4), 0x00FF00FFu);
    EXPECT_EQ(drawAndRead(t, 4, 4), 0x0000FFFFu);
    t->release();
    image->release();
}

TEST_F(TextureTest, RgbImageBecomesOpaqueRgbaUnderTheDefaultFormat)
{
    const std::string png = patternPng("tex_rgb", 3, 2, false);
    for (PixelFormat def : {PixelFormat::RGBA8888, PixelFormat::AUTO}) {
        Texture2D::setDefaultAlphaPixelFormat(def);
        std::vector<uint8_t> bytes = readFile(png);
        Image* image = new Image();
        ASSERT_TRUE(image->initWithImageData(bytes.data(), (ssize_t)bytes.size()));
        ASSERT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
        Texture2D* t = new Texture2D();
        ASSERT_TRUE(t->initWithImage(image)); // 9 bytes a row: unpack alignment 1
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // Under AUTO the rows keep 3 * 3 = 9 bytes, not a multiple of 4, and a larger alignment
        // would make GL read the second row from the wrong offset. Widened rows take 12 bytes,
        // which fits 4.
        EXPECT_EQ(alignment, def == PixelFormat::AUTO ? 1 : 4);
        EXPECT_EQ(t->getPixelFormat(), def == PixelFormat::AUTO ? PixelFormat::RGB888 : PixelFormat::RGBA8888);
        // The low byte is alpha. The clear left it at 0, so 0xFF comes from the texture although
        // the source has no alpha.
        EXPECT_EQ(drawAndRead(t, 1, 1) & 0xFF, 0xFFu);
        t->release();
        image->release();
    }
}

TEST_F(TextureTest, ImageLargerThanTheGLMaximumIsRefused)
{
    const int max = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(max, 0);
    // One row, one pixel over the limit, is enough to be refused and keeps the buffer small: a
    // limit of 16384 would need 16385 * 4 = 65540 bytes.
    std::vector<uint8_t> px((size_t)(max + 1) * 4, 0x7F);
    Image* image = rawImage(px, max + 1, 1);
    Texture2D* t = new Texture2D();
    EXPECT_FALSE(t->initWithImage(image));
    // GL never generates the name 0, so the refused object holds no texture.
    EXPECT_EQ(t->getName(), 0u);
    t->release();
    image->release();
}

TEST_F(TextureTest, MipLevelsSetMipmapFilters)
{
    // A full chain at four bytes a pixel: 4 x 4 is 64 bytes, 2 x 2 is 16 and 1 x 1 is 4. GL treats
    // a chain that stops early as incomplete when a mipmap filter is used.
    std::vector<uint8_t> level0(4 * 4 * 4, 200), level1(2 * 2 * 4, 100), level2(4, 50);
    MipLevel levels[3];
    levels[0].address = level0.data(), levels[0].len = (int32_t)level0.size();
    levels[1].address = level1.data(), levels[1].len = (int32_t)level1.size();
    levels[2].address = level2.data(), levels[2].len = (int32_t)level2.size();
    Texture2D* t = new Texture2D();
    ASSERT_TRUE(t->initWithMipLevels(levels, 3, PixelFormat::RGBA8888, 4, 4));
    EXPECT_TRUE(t->hasMipmaps());
    EXPECT_EQ(minFilterOf(t), GL_LINEAR_MIPMAP_NEAREST);
    t->setAliasTexParameters();
    // Only the sampling inside a level turns to nearest; the filter remains a mipmap one.
    EXPECT_EQ(minFilterOf(t), GL_NEAREST_MIPMAP_NEAREST);
    t->release();
}

TEST_F(TextureTest, FormatWithoutTableRowFailsAndCountBelowOneFails)
{
    std::vector<uint8_t> px(16, 0);
    MipLevel level;
    // 16 bytes suit 2 x 2 RGBA8888 exactly, so the second call below fails for its count of 0
    // alone.
    level.address = px.data(), level.len = 16;
    Texture2D* t = new Texture2D();
    EXPECT_FALSE(t->initWithMipLevels(&level, 1, PixelFormat::ETC, 2, 2));
    EXPECT_FALSE(t->initWithMipLevels(&level, 0, PixelFormat::RGBA8888, 2, 2));
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(PixelFormat::AUTO), 0u);
    t->release();
}

TEST_F(TextureTest, DdsKeptCompressedWhereTheDriverReportsS3tcDrawsLikeTheSoftwareDecode)
{
    if (!Configuration::getInstance()->supportsS3TC()) GTEST_SKIP() << "driver without S3TC";
    const std::string png = patternPng("tex_dds", 8, 8, false);
    const std::string dds = scratchDir() + "/tex.dds";
    ASSERT_TRUE(run("/usr/bin/nvcompress -bc1 -nomips " + png + " " + dds));
    std::vector<uint8_t> bytes = readFile(dds);
    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageData(bytes.data(), (ssize_t)bytes.size()));
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::S3TC_DXT1);
    Texture2D* t = new Texture2D();
    t->setAliasTexParameters();
    ASSERT_TRUE(t->initWithImage(image));
    EXPECT_EQ(t->getPixelFormat(), PixelFormat::S3TC_DXT1);
    // The view's top-left corner shows the image's first pixel, as the software decoder makes it.
    std::vector<uint32_t> soft(64, 0);
    // A DDS file starts with a 4-byte magic and a 124-byte header, so the blocks begin at byte
    // 128.
    decodeS3tcBlocks(bytes.data() + 128, soft.data(), 8, 8, S3tcKind::DXT1);
    const uint32_t drawn = drawAndRead(t, 1, kViewSize - 1);
    const uint32_t first = soft[0];
    // The decoder keeps red in the lowest byte and readPixel in the highest, so the bytes are
    // reversed: 0xFF332211 becomes 0x112233FF.
    const uint32_t expected =
        ((first & 0xFF) << 24) | (((first >> 8) & 0xFF) << 16) | (((first >> 16) & 0xFF) << 8) | (first >> 24);
    for (int shift = 0; shift < 32; shift += 8) {
        // Drivers may round block colours differently from the software decoder, hence a tolerance
        // of 8 per channel.
        EXPECT_NEAR((int)((drawn >> shift) & 0xFF), (int)((expected >> shift) & 0xFF), 8) << shift;
    }
    t->release();
    image->release();
}

TEST(TextureConversion, TableCases)
{
    struct Case
    {
        PixelFormat from, to;
        std::vector<uint8_t> in, out;
        PixelFormat got;
    };
    // Lays a 16-bit pixel out low byte first: 0xF81F becomes 1F, F8.
    auto word = [](uint16_t v) { return std::vector<uint8_t>{(uint8_t)(v & 0xFF), (uint8_t)(v >> 8)}; };
    // Grey is weighted: pure red gives 255 * 0.299 = 76, green 150, blue 29. Packing keeps the
    // high bits, so F0 80 10 FF becomes 0xF81F in RGBA4444. Where a row's last format equals its
    // source, as for RGB888 to A8, no conversion took place and the bytes stay as they were.
    const Case cases[] = {
        {PixelFormat::RGB888,
         PixelFormat::I8,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255},
         {76, 150, 29, 255},
         PixelFormat::I8},
        {PixelFormat::I8, PixelFormat::RGB5A1, {255}, word(0xFFFF), PixelFormat::RGB5A1},
        {PixelFormat::I8, PixelFormat::RGB5A1, {0}, word(0x0001), PixelFormat::RGB5A1},
        {PixelFormat::RGB888, PixelFormat::A8, {1, 2, 3}, {1, 2, 3}, PixelFormat::RGB888},
        {PixelFormat::RGBA8888, PixelFormat::RGB565, {255, 0, 255, 9}, word(0xF81F), PixelFormat::RGB565},
        {PixelFormat::RGBA8888, PixelFormat::RGBA4444, {0xF0, 0x80, 0x10, 0xFF}, word(0xF81F), PixelFormat::RGBA4444},
        {PixelFormat::AI88, PixelFormat::RGBA8888, {7, 9}, {7, 7, 7, 9}, PixelFormat::RGBA8888},
        {PixelFormat::RGB888, PixelFormat::AI88, {255, 255, 255}, {255, 255}, PixelFormat::AI88},
        {PixelFormat::RGBA8888, PixelFormat::BGRA8888, {1, 2, 3, 4}, {1, 2, 3, 4}, PixelFormat::RGBA8888},
        {PixelFormat::RGB565, PixelFormat::RGBA8888, {1, 2}, {1, 2}, PixelFormat::RGB565},
    };
    for (const Case& c : cases) {
        unsigned char* out = nullptr;
        ssize_t outLen = 0;
        const PixelFormat got =
            Texture2D::convertPixels(c.in.data(), (ssize_t)c.in.size(), c.from, c.to, &out, &outLen);
        EXPECT_EQ(got, c.got) << (int)c.from << "->" << (int)c.to;
        // Fatal on purpose: memcmp below must not run past a shorter output.
        ASSERT_EQ(outLen, (ssize_t)c.out.size());
        EXPECT_EQ(0, memcmp(out, c.out.data(), c.out.size())) << (int)c.from << "->" << (int)c.to;
        // An unconverted result is the input pointer itself, which belongs to the table's vector;
        // only a separately allocated buffer may be freed.
        if (out != c.in.data()) free(out);
    }
}

} // namespace
