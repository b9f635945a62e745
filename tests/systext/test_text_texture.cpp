// Text textures on a headless GL context, read back through a framebuffer.
#include "SysTextTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/platform/Configuration.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"

#include <memory>

using namespace talp;
using namespace talp::test;

namespace {

// Each texture starts with the reference that new gives it, and the smart pointer drops that one
// with release() instead of calling delete. It also does so when a failed ASSERT leaves a test
// early.
struct TextureDeleter
{
    void operator()(Texture2D* t) const { t->release(); }
};
using TexturePtr = std::unique_ptr<Texture2D, TextureDeleter>;

class TextTexture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test touches GL without a
        // context. TearDown still runs.
        ASSERT_TRUE(useGLContext()) << "no headless GL context";
        // The default format is static state shared by all textures. It is set before each test
        // and again in TearDown, so a test that changes it cannot affect the next one.
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO);
    }
    void TearDown() override
    {
        Texture2D::setDefaultAlphaPixelFormat(PixelFormat::AUTO);
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
};

TEST_F(TextTexture, TextureHoldsTheDeviceBitmap)
{
    TexturePtr t(new Texture2D());
    ASSERT_TRUE(t->initWithString("Hello", "DejaVu Sans", 20));
    // The expected pixels are not stored anywhere. The same string and font go straight to the
    // device, and the texture has to match that bitmap in size and bytes.
    TextBitmap b = deviceText("Hello", fontDef("DejaVu Sans", 20), Device::TextAlign::TOP);
    ASSERT_FALSE(b.empty());
    EXPECT_NE(t->getName(), 0u);
    EXPECT_EQ(t->getPixelsWide(), b.width);
    EXPECT_EQ(t->getPixelsHigh(), b.height);
    EXPECT_EQ(t->getPixelFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(t->hasPremultipliedAlpha());
    EXPECT_FALSE(t->hasMipmaps());
    EXPECT_EQ(t->getContentSizeInPixels().width, float(b.width));
    EXPECT_EQ(t->getContentSizeInPixels().height, float(b.height));
    // Both limits at 1 mean that the text bitmap fills the whole texture, with no padding around
    // it.
    EXPECT_EQ(t->getMaxS(), 1.0f);
    EXPECT_EQ(t->getMaxT(), 1.0f);
    EXPECT_EQ(readTexture(t.get()), b.bytes());

    // Re-initialising replaces the texture.
    ASSERT_TRUE(t->initWithString("Hello\nHello", "DejaVu Sans", 20));
    // Two lines are taller than one, so a greater height proves that the second call took effect
    // on an object already in use.
    EXPECT_GT(t->getPixelsHigh(), b.height);
}

TEST_F(TextTexture, AlignmentsMapToTheDeviceCodes)
{
    // In a code the high hex digit is the vertical place (1 top, 2 bottom, 3 centre) and the low
    // one the horizontal place (1 left, 2 right, 3 centre). RIGHT with BOTTOM is therefore 0x22,
    // and CENTER with TOP is 0x13.
    struct Case
    {
        TextHAlignment h;
        TextVAlignment v;
        int code;
    } cases[] = {
        {TextHAlignment::LEFT, TextVAlignment::TOP, 0x11},      {TextHAlignment::CENTER, TextVAlignment::TOP, 0x13},
        {TextHAlignment::RIGHT, TextVAlignment::TOP, 0x12},     {TextHAlignment::LEFT, TextVAlignment::CENTER, 0x31},
        {TextHAlignment::CENTER, TextVAlignment::CENTER, 0x33}, {TextHAlignment::RIGHT, TextVAlignment::CENTER, 0x32},
        {TextHAlignment::LEFT, TextVAlignment::BOTTOM, 0x21},   {TextHAlignment::CENTER, TextVAlignment::BOTTOM, 0x23},
        {TextHAlignment::RIGHT, TextVAlignment::BOTTOM, 0x22},
    };
    // The box is larger than the short text, which leaves room for the alignments to move it. In a
    // tight box different codes could give equal pixels and a wrong mapping would pass.
    const Size dims(120, 60);
    for (const Case& c : cases) {
        FontDefinition def = fontDef("DejaVu Sans", 16, dims);
        def._alignment = c.h;
        def._vertAlignment = c.v;
        TexturePtr t(new Texture2D());
        ASSERT_TRUE(t->initWithString("Ab", def)) << c.code;
        TextBitmap b = deviceText("Ab", def, Device::TextAlign(c.code));
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(readTexture(t.get()), b.bytes()) << std::hex << c.code;
    }
    // The codes really place the text differently.
    EXPECT_NE(deviceText("Ab", fontDef("DejaVu Sans", 16, dims), Device::TextAlign::TOP_LEFT).bytes(),
              deviceText("Ab", fontDef("DejaVu Sans", 16, dims), Device::TextAlign::BOTTOM_RIGHT).bytes());

    TexturePtr t(new Texture2D());
    FontDefinition bad = fontDef("DejaVu Sans", 16, dims);
    // This value matches no vertical alignment. The call has to fail before a GL texture is made,
    // which is why the name stays 0.
    bad._vertAlignment = TextVAlignment(3);
    EXPECT_FALSE(t->initWithString("Ab", bad));
    EXPECT_EQ(t->getName(), 0u);
}

TEST_F(TextTexture, TheTextFormUsesWhiteAndItsAlignments)
{
    TexturePtr t(new Texture2D());
    ASSERT_TRUE(
        t->initWithString("Ab", "DejaVu Serif", 18, Size(90, 40), TextHAlignment::RIGHT, TextVAlignment::BOTTOM));
    // The overload under test takes no colour, so white is spelled out here to pin down which one
    // it uses.
    FontDefinition def = fontDef("DejaVu Serif", 18, Size(90, 40), Color3B::WHITE);
    EXPECT_EQ(readTexture(t.get()), deviceText("Ab", def, Device::TextAlign::BOTTOM_RIGHT).bytes());
    // The size is truncated to whole pixels.
    TexturePtr u(new Texture2D());
    // 18.9 has to give the pixels of 18. Rounding to the nearest size would ask for 19.
    ASSERT_TRUE(
        u->initWithString("Ab", "DejaVu Serif", 18.9f, Size(90, 40), TextHAlignment::RIGHT, TextVAlignment::BOTTOM));
    EXPECT_EQ(readTexture(u.get()), readTexture(t.get()));
}

TEST_F(TextTexture, ColoursAndStrokeReachTheTexture)
{
    FontDefinition def = fontDef("DejaVu Sans", 24, Size(0, 0), Color3B(0, 255, 0));
    def._stroke._strokeEnabled = true;
    def._stroke._strokeSize = 2.5f;
    def._stroke._strokeColor = Color3B(0, 0, 255);
    def._shadow._shadowEnabled = true;
    def._shadow._shadowOffset = Size(4, -4);
    TexturePtr t(new Texture2D());
    ASSERT_TRUE(t->initWithString("Hi", def));
    // No shadow is drawn: the bitmap is the one without it.
    FontDefinition plain = def;
    // Only the shadow flag differs between the two definitions. Fill and stroke stay, so the byte
    // comparison covers both colours as well as the missing shadow.
    plain._shadow._shadowEnabled = false;
    TextBitmap b = deviceText("Hi", plain, Device::TextAlign::TOP);
    EXPECT_EQ(t->getPixelsWide(), b.width);
    EXPECT_EQ(readTexture(t.get()), b.bytes());
}

TEST_F(TextTexture, DefaultAlphaFormatConvertsTheBitmap)
{
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA4444);
    TexturePtr t(new Texture2D());
    ASSERT_TRUE(t->initWithString("Hello", "DejaVu Sans", 20));
    EXPECT_EQ(t->getPixelFormat(), PixelFormat::RGBA4444);
    EXPECT_TRUE(t->hasPremultipliedAlpha());
    TextBitmap b = deviceText("Hello", fontDef("DejaVu Sans", 20), Device::TextAlign::TOP);
    ASSERT_EQ(t->getPixelsWide(), b.width);
    std::vector<unsigned char> back = readTexture(t.get());
    // The loop below indexes the device data by the length of the texture data, so the sizes must
    // agree before it starts.
    ASSERT_EQ(back.size(), size_t(b.data.getSize()));
    // RGBA4444 keeps four bits per channel, so only the upper half of each byte can be compared. A
    // byte of 0xB7 is stored as 0xB and may come back as 0xBB, and both give 0xB after the shift.
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i] >> 4, b.data.getBytes()[i] >> 4) << i;

    // The default is read when a texture is initialised, so the change applies to the new texture
    // made next.
    Texture2D::setDefaultAlphaPixelFormat(PixelFormat::RGBA8888);
    TexturePtr u(new Texture2D());
    ASSERT_TRUE(u->initWithString("Hello", "DejaVu Sans", 20));
    EXPECT_EQ(u->getPixelFormat(), PixelFormat::RGBA8888);
}

TEST_F(TextTexture, ContentScaleMultipliesSizesAndDimensions)
{
    Director* director = Director::getInstance();
    const float old = director->getContentScaleFactor();
    director->setContentScaleFactor(2.0f);
    TexturePtr t(new Texture2D());
    const bool ok =
        t->initWithString("Ab", "DejaVu Sans", 10, Size(40, 20), TextHAlignment::CENTER, TextVAlignment::CENTER);
    // The factor belongs to the shared director. The result is kept in a variable and asserted
    // only afterwards, because a failing ASSERT would return with the factor still at 2.
    director->setContentScaleFactor(old);
    ASSERT_TRUE(ok);
    // The device gets the numbers already doubled: size 10 becomes 20 and the box of 40 by 20
    // becomes 80 by 40.
    TextBitmap b = deviceText("Ab", fontDef("DejaVu Sans", 20, Size(80, 40)), Device::TextAlign::CENTER);
    EXPECT_EQ(t->getPixelsWide(), 80);
    EXPECT_EQ(t->getPixelsHigh(), 40);
    EXPECT_EQ(readTexture(t.get()), b.bytes());
}

TEST_F(TextTexture, NothingToDrawFailsWithoutATexture)
{
    TexturePtr t(new Texture2D());
    EXPECT_FALSE(t->initWithString(nullptr, "DejaVu Sans", 20));
    EXPECT_FALSE(t->initWithString("", "DejaVu Sans", 20));
    EXPECT_FALSE(t->initWithString("Hello", "DejaVu Sans", 0));
    // Truncation to whole pixels turns 0.5 into 0, so this fails like the size of zero above.
    EXPECT_FALSE(t->initWithString("Hello", "DejaVu Sans", 0.5f));
    EXPECT_EQ(t->getName(), 0u);
}

TEST_F(TextTexture, TheLimitIsTheDriversLargestTexture)
{
    const int limit = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(limit, 0);
    EXPECT_EQ(Device::getMaxTextBitmapSize(), limit);
    TexturePtr t(new Texture2D());
    // A height of 2 keeps the bitmap small at full width. With a limit of 16384 it takes 16384 * 2
    // * 4 bytes, or 128 KiB.
    ASSERT_TRUE(t->initWithString("a", "DejaVu Sans", 8, Size(float(limit), 2)));
    EXPECT_EQ(t->getPixelsWide(), limit);
    TexturePtr u(new Texture2D());
    // One pixel past the limit must be refused outright, not scaled down or cut off.
    EXPECT_FALSE(u->initWithString("a", "DejaVu Sans", 8, Size(float(limit + 1), 2)));
    EXPECT_EQ(u->getName(), 0u);
}

TEST_F(TextTexture, ABlankInArialAtSizeOneIsOnePixel)
{
    TexturePtr t(new Texture2D());
    // Unlike the empty string, a blank is text, so the call succeeds although there is no ink. The
    // result is the 1 by 1 box itself, a single RGBA pixel of four zero bytes.
    ASSERT_TRUE(t->initWithString(" ", "Arial", 1, Size(1, 1), TextHAlignment::CENTER, TextVAlignment::TOP));
    EXPECT_EQ(t->getPixelsWide(), 1);
    EXPECT_EQ(t->getPixelsHigh(), 1);
    EXPECT_EQ(readTexture(t.get()), std::vector<unsigned char>(4, 0));
}

} // namespace
