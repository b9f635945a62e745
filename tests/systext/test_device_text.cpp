// Text in a system font rendered by the device into RGBA bitmaps.
#include "SysTextTestSupport.h"

#include "talp/platform/DeviceTextRenderer.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace talp;
using namespace talp::test;

namespace {

// DejaVu Sans: ascent 1901 + descent 483 of 2048 units per line; "Hello" advances
// 1540 + 1260 + 569 + 569 + 1253 units.
int dejaVuLines(int lines, int size)
{
    // Rounds up once, after the lines are added: at size 20 one line is 23.28 pixels and gives 24,
    // while two lines are 46.56 and give 47, not 48.
    return int(std::ceil(lines * 2384.0 * size / 2048.0));
}
// 5191 is the sum of the five advances; at size 20 that is 50.69 pixels, rounded up to 51.
const int kHelloWidth20 = int(std::ceil(5191.0 * 20 / 2048.0));

// Asks fontconfig for the first family name of its sans-serif match. The format prints no newline,
// so nothing is trimmed. The result is empty when the command cannot run or prints nothing, which
// the caller has to check.
std::string systemSansFamily()
{
    std::string family;
    if (FILE* p = popen("fc-match -f '%{family[0]}' sans-serif 2>/dev/null", "r")) {
        char buf[256];
        size_t n = fread(buf, 1, sizeof buf, p);
        family.assign(buf, n);
        pclose(p);
    }
    return family;
}

} // namespace

TEST(DeviceText, UnconstrainedBitmapIsTheMeasuredText)
{
    TextBitmap b = deviceText("Hello", fontDef("DejaVu Sans", 20));
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.width, kHelloWidth20);
    EXPECT_EQ(b.height, dejaVuLines(1, 20));
    // Four bytes per pixel and no padding between rows: 51 x 24 pixels take 4896 bytes.
    EXPECT_EQ(b.data.getSize(), ssize_t(b.width) * b.height * 4);
    EXPECT_TRUE(b.premultiplied);
    // The ink fills the bitmap: "H" starts at its side bearing, "o" ends near the edge.
    EXPECT_LE(b.firstInkColumn(), 3);
    // The last column is width - 1, so at most two blank columns may follow the ink.
    EXPECT_GE(b.lastInkColumn(), b.width - 3);
    EXPECT_LE(b.firstInkRow(), 6);

    TextBitmap two = deviceText("Hello\nHello", fontDef("DejaVu Sans", 20));
    EXPECT_EQ(two.width, kHelloWidth20);
    EXPECT_EQ(two.height, dejaVuLines(2, 20));
}

TEST(DeviceText, WidthConstraintWrapsAtWordsAndKeepsTheDimensions)
{
    TextBitmap one = deviceText("Hello Hello Hello", fontDef("DejaVu Sans", 20));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.height, dejaVuLines(1, 20));
    // A height of 0 leaves the height free while the width is fixed. One "Hello" is 51 pixels wide
    // and two do not fit in 60, so each word takes its own line: three lines, 70 pixels high.
    TextBitmap wrapped = deviceText("Hello Hello Hello", fontDef("DejaVu Sans", 20, Size(60, 0)));
    ASSERT_FALSE(wrapped.empty());
    EXPECT_EQ(wrapped.width, 60);
    EXPECT_EQ(wrapped.height, dejaVuLines(3, 20));
    // A word longer than the line is broken inside rather than overflowing.
    TextBitmap longWord = deviceText("HelloHelloHello", fontDef("DejaVu Sans", 20, Size(60, 0)));
    EXPECT_EQ(longWord.width, 60);
    // Only a lower bound, as the exact height depends on where the layout breaks the word.
    EXPECT_GE(longWord.height, dejaVuLines(2, 20));
}

TEST(DeviceText, LargerDimensionsHoldTheTextWhereTheAlignmentPutsIt)
{
    const Size dims(200, 100);
    // The unrounded line height, 23.28, is what the layout places in the box. In 100 rows,
    // centring moves the text down by 38.36, cut to 38, and bottom alignment by 76.72, cut to 76.
    const double line = 2384.0 * 20 / 2048.0;
    struct Case
    {
        Device::TextAlign align;
        int start;
    } cases[] = {
        {Device::TextAlign::TOP_LEFT, 0},
        {Device::TextAlign::LEFT, int((100 - line) / 2)},
        {Device::TextAlign::BOTTOM_LEFT, int(100 - line)},
    };
    // The top-aligned bitmap is the baseline: the other alignments must show the same ink, lower
    // by the case's start.
    TextBitmap top = deviceText("Hi", fontDef("DejaVu Sans", 20, dims), Device::TextAlign::TOP_LEFT);
    ASSERT_FALSE(top.empty());
    const int topInk = top.firstInkRow();
    // A difference between two row indexes, one less than the number of rows; it is only compared
    // with differences taken the same way.
    const int inkHeight = top.lastInkRow() - topInk;
    ASSERT_GE(topInk, 0);
    for (const Case& c : cases) {
        TextBitmap b = deviceText("Hi", fontDef("DejaVu Sans", 20, dims), c.align);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.width, 200);
        EXPECT_EQ(b.height, 100);
        EXPECT_EQ(b.firstInkRow(), topInk + c.start) << int(c.align);
        EXPECT_EQ(b.lastInkRow() - b.firstInkRow(), inkHeight) << int(c.align);
    }
    // The bottom line ends within the bitmap, its descent below the ink of "Hi".
    TextBitmap bottom = deviceText("Hi", fontDef("DejaVu Sans", 20, dims), Device::TextAlign::BOTTOM);
    // The descent is 483 * 20 / 2048, about 4.7 pixels, so letters standing on the baseline end
    // near row 95.
    EXPECT_LT(bottom.lastInkRow(), 100);
    EXPECT_GT(bottom.lastInkRow(), 90);

    TextBitmap left = deviceText("Hi", fontDef("DejaVu Sans", 20, dims), Device::TextAlign::TOP_LEFT);
    TextBitmap right = deviceText("Hi", fontDef("DejaVu Sans", 20, dims), Device::TextAlign::TOP_RIGHT);
    TextBitmap centre = deviceText("Hi", fontDef("DejaVu Sans", 20, dims), Device::TextAlign::TOP);
    EXPECT_LE(left.firstInkColumn(), 4);
    EXPECT_GE(right.lastInkColumn(), 195);
    // Centring is judged by the ink, whose side bearings need not be equal, hence the tolerance of
    // 2.
    const double mid = (centre.firstInkColumn() + centre.lastInkColumn()) / 2.0;
    EXPECT_NEAR(mid, 100, 2);
    // The same ink, moved sideways.
    EXPECT_EQ(right.lastInkColumn() - right.firstInkColumn(), left.lastInkColumn() - left.firstInkColumn());
}

TEST(DeviceText, TextTallerThanTheDimensionsIsCutToThem)
{
    // Three lines need 70 rows and the box has 30. The width of 80 holds each "Hello" without
    // wrapping, so only the height is cut.
    TextBitmap b = deviceText("Hello\nHello\nHello", fontDef("DejaVu Sans", 20, Size(80, 30)));
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.width, 80);
    EXPECT_EQ(b.height, 30);
}

TEST(DeviceText, StrokeAddsItsRoundedUpWidthOnEverySide)
{
    FontDefinition plain = fontDef("DejaVu Sans", 20);
    FontDefinition stroked = plain;
    stroked._stroke._strokeEnabled = true;
    stroked._stroke._strokeSize = 2.5f;
    stroked._stroke._strokeColor = Color3B(255, 0, 0);
    TextBitmap a = deviceText("Hello", plain, Device::TextAlign::CENTER);
    TextBitmap b = deviceText("Hello", stroked, Device::TextAlign::CENTER);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // 2.5 rounds up to 3 pixels on each side, which adds 6 to both width and height.
    EXPECT_EQ(b.width, a.width + 6);
    EXPECT_EQ(b.height, a.height + 6);

    // The outline is drawn in its colour under the fill, and reaches outside the plain ink.
    size_t red = 0, white = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const unsigned char* p = b.at(x, y);
            // Adds 1 for a pixel of exactly the stroke colour at full alpha. Blended edge pixels
            // match neither this test nor the one for white, the default fill.
            red += p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255;
            white += p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
        }
    EXPECT_GT(red, 50u);
    EXPECT_GT(white, 50u);
    EXPECT_GT(b.inkCount(), a.inkCount());
    // The margin alone would move the first ink down by exactly 3 rows. A smaller row shows that
    // the outline is drawn into the margin.
    EXPECT_LT(b.firstInkRow(), a.firstInkRow() + 3);

    // With dimensions the margin comes on top of them; a disabled stroke adds nothing.
    stroked._dimensions = Size(100, 40);
    TextBitmap c = deviceText("Hello", stroked);
    EXPECT_EQ(c.width, 106);
    EXPECT_EQ(c.height, 46);
    stroked._stroke._strokeEnabled = false;
    // The stroke size is still 2.5 here, so the flag alone decides whether a margin is added.
    TextBitmap d = deviceText("Hello", stroked);
    EXPECT_EQ(d.width, 100);
    EXPECT_EQ(d.height, 40);
}

TEST(DeviceText, FontNamesAreFacesOrFilePathsWithTheSystemFontAsFallback)
{
    const std::vector<unsigned char> serif = deviceText("Hello", fontDef("DejaVu Serif", 20)).bytes();
    const std::vector<unsigned char> sans = deviceText("Hello", fontDef("DejaVu Sans", 20)).bytes();
    ASSERT_FALSE(serif.empty());
    ASSERT_FALSE(sans.empty());
    // If the two faces drew alike, the comparisons below could not tell which one was used.
    EXPECT_NE(serif, sans);

    // A path asks for the face named by the file name without its extension.
    EXPECT_EQ(deviceText("Hello", fontDef(kDejaVuSerifFile, 20)).bytes(), serif);
    // The folder plays no part in the lookup: this path comes down to "DejaVuSerif", the same name
    // as on the next line.
    EXPECT_EQ(deviceText("Hello", fontDef("fonts/DejaVuSerif.ttf", 20)).bytes(), serif);
    EXPECT_EQ(deviceText("Hello", fontDef("DejaVuSerif", 20)).bytes(), serif);

    // Names that are not installed give the system font.
    const std::string system = systemSansFamily();
    // An empty name would itself select the fallback, and the comparisons below would then prove
    // nothing about the system's font.
    ASSERT_FALSE(system.empty()) << "fc-match found no sans-serif font";
    const std::vector<unsigned char> fallback = deviceText("Hello", fontDef(system, 20)).bytes();
    EXPECT_EQ(deviceText("Hello", fontDef("No Such Font", 20)).bytes(), fallback);
    EXPECT_EQ(deviceText("Hello", fontDef("fonts/NoSuchFont.ttf", 20)).bytes(), fallback);
    EXPECT_EQ(deviceText("Hello", fontDef("", 20)).bytes(), fallback);
}

TEST(DeviceText, InstalledFacesAreFoundByPostScriptFullOrFamilyName)
{
    // A match ignores case, and a family name alone gives its Book face. A name with an unknown
    // style is not cut back to its family: it gives "", the same answer as for an empty name.
    struct Case
    {
        const char* name;
        const char* face;
    } cases[] = {
        {"DejaVuSans", "DejaVu Sans Book"},
        {"DejaVuSans-Bold", "DejaVu Sans Bold"},
        {"DejaVu Sans Bold", "DejaVu Sans Bold"},
        {"dejavu serif", "DejaVu Serif Book"},
        {"DejaVu Sans", "DejaVu Sans Book"},
        {"Helvetica-NoSuchStyle", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceTextRenderer::findInstalledFont(c.name), c.face) << c.name;

    // A bold face really draws differently from the regular one.
    EXPECT_NE(deviceText("Hello", fontDef("DejaVuSans-Bold", 20)).bytes(),
              deviceText("Hello", fontDef("DejaVuSans", 20)).bytes());
}

TEST(DeviceText, BytesArePremultipliedRedGreenBlueAlpha)
{
    const Color3B fill(255, 128, 0);
    // Size 40 makes strokes thick enough to have fully covered pixels inside them as well as
    // blended ones at their edges. The three fill channels differ, so a swapped byte order would
    // show.
    TextBitmap b = deviceText("Hello", fontDef("DejaVu Sans", 40, Size(0, 0), fill));
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(b.premultiplied);
    size_t opaque = 0, partial = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const unsigned char* p = b.at(x, y);
            const int a = p[3];
            // A premultiplied channel can never exceed its alpha. The check is fatal, so a wrong
            // format stops the test at its first bad pixel instead of reporting thousands.
            ASSERT_LE(p[0], a);
            ASSERT_LE(p[1], a);
            ASSERT_LE(p[2], a);
            if (a == 255) {
                ++opaque;
                EXPECT_EQ(p[0], 255);
                EXPECT_EQ(p[1], 128);
                EXPECT_EQ(p[2], 0);
            } else if (a > 0) {
                ++partial;
                // Full red scaled by alpha is alpha itself; with straight alpha it would stay 255
                // here.
                EXPECT_NEAR(p[0], a, 1);
                // With alpha 100 the green byte should be near 128 * 100 / 255 = 50.2; the
                // tolerance takes in the rounding.
                EXPECT_NEAR(p[1], 128 * a / 255.0, 1.5);
                EXPECT_EQ(p[2], 0);
            }
        }
    // These floors make sure that both branches above were really exercised.
    EXPECT_GT(opaque, 100u);
    EXPECT_GT(partial, 20u);
}

TEST(DeviceText, TextThatCannotBeDrawnGivesNothingAndLeavesTheOutValues)
{
    struct Case
    {
        const char* what;
        const char* text;
        FontDefinition def;
    } cases[] = {
        {"null text", nullptr, fontDef("DejaVu Sans", 20)},          {"empty text", "", fontDef("DejaVu Sans", 20)},
        {"invalid UTF-8", "ab\xff\xfe", fontDef("DejaVu Sans", 20)}, {"size 0", "Hello", fontDef("DejaVu Sans", 0)},
        {"negative size", "Hello", fontDef("DejaVu Sans", -4)},
    };
    for (const Case& c : cases) {
        // Start values that no bitmap could have, so a write by the device would be seen, even one
        // of 0 or -1.
        int w = -7, h = -9;
        bool pre = false;
        Data d = Device::getTextureDataForText(c.text, c.def, Device::TextAlign::CENTER, w, h, pre);
        EXPECT_TRUE(d.isNull()) << c.what;
        EXPECT_EQ(w, -7) << c.what;
        EXPECT_EQ(h, -9) << c.what;
        EXPECT_FALSE(pre) << c.what;
    }
    // An empty text in a box still has nothing to draw on an empty line: the box is the bitmap.
    TextBitmap boxed = deviceText("", fontDef("DejaVu Sans", 20, Size(10, 10)));
    EXPECT_EQ(boxed.width, 10);
    EXPECT_EQ(boxed.height, 10);
    // A null bitmap also counts 0 ink, so it is the size checks above that show a bitmap was made.
    EXPECT_EQ(boxed.inkCount(), 0u);
}

TEST(DeviceText, BitmapsLargerThanTheLargestTextureAreRefused)
{
    // No GL context in this test: the bound is the fixed one.
    const int limit = Device::getMaxTextBitmapSize();
    EXPECT_EQ(limit, 16384);

    // The limit itself is allowed; the first refused size is one pixel more, tried for each axis
    // below. Both 16384 and 16385 are exact as floats, so the conversion does not blur the
    // boundary.
    TextBitmap atLimit = deviceText("a", fontDef("DejaVu Sans", 10, Size(float(limit), 2)));
    ASSERT_FALSE(atLimit.empty());
    EXPECT_EQ(atLimit.width, limit);
    EXPECT_EQ(atLimit.data.getSize(), ssize_t(limit) * atLimit.height * 4);

    TextBitmap wide = deviceText("a", fontDef("DejaVu Sans", 10, Size(float(limit + 1), 2)));
    EXPECT_TRUE(wide.empty());
    EXPECT_EQ(wide.width, -1);
    TextBitmap high = deviceText("a", fontDef("DejaVu Sans", 10, Size(2, float(limit + 1))));
    EXPECT_TRUE(high.empty());

    // A measured text wider than 32767 pixels, which a 16-bit size would wrap round.
    const std::string longText(2000, 'W');
    // Here the size comes from measuring and not from the dimensions, so the bound has to hold
    // after layout too. Wrapped to a signed 16-bit value, a width of 40000 would read as -25536
    // and slip under the limit.
    TextBitmap measured = deviceText(longText.c_str(), fontDef("DejaVu Sans", 20));
    EXPECT_TRUE(measured.empty());
    EXPECT_EQ(measured.height, -1);

    // Font sizes whose single line is beyond any texture.
    for (int size : {100000, 2147483647}) {
        // At size 100000 one line is already about 116406 pixels high; the other size is the
        // largest 32-bit int, where integer arithmetic on it would overflow.
        TextBitmap giant = deviceText("Hi", fontDef("DejaVu Sans", size));
        EXPECT_TRUE(giant.empty()) << size;
    }

    // A stroke that would make the margins overflow.
    FontDefinition huge = fontDef("DejaVu Sans", 20);
    huge._stroke._strokeEnabled = true;
    // No int can hold this value, so it tests that the stroke is refused and not turned into a
    // meaningless margin.
    huge._stroke._strokeSize = 1e30f;
    EXPECT_TRUE(deviceText("a", huge).empty());
}

TEST(DeviceText, ChineseTextIsDrawnWithAFallbackFace)
{
    // Four characters of three UTF-8 bytes each, requested in DejaVu Sans to see whether another
    // face steps in.
    TextBitmap b = deviceText("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c", fontDef("DejaVu Sans", 24));
    ASSERT_FALSE(b.empty());
    // Four full-width characters.
    EXPECT_GE(b.width, 4 * 24 - 2);
    // Ink on more than a tenth of the area rules out a bitmap that has the right size but is
    // nearly blank.
    EXPECT_GT(b.inkCount(), size_t(b.width * b.height / 10));
    // The glyphs come from the installed CJK face, not from missing-glyph boxes.
    ASSERT_FALSE(DeviceTextRenderer::findInstalledFont("WenQuanYi Micro Hei").empty());
    // Naming the CJK face directly must give the same bytes as the fallback did, size included.
    // This ties the test to machines where that face is installed and is the one the fallback
    // picks.
    EXPECT_EQ(
        b.bytes(),
        deviceText("\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c", fontDef("WenQuanYi Micro Hei", 24)).bytes());
    // Latin and Chinese characters in one text; only the presence of a bitmap is checked, as the
    // faces used depend on the machine.
    TextBitmap mixed = deviceText("ab\xe4\xbd\xa0", fontDef("Arial", 24));
    EXPECT_FALSE(mixed.empty());
}
