// The text widgets: fitting to the content size, the pressed zoom, font kinds,
// the bitmap-font text kept until its font arrives, and the character map.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "UITestSupport.h"
#include "talp/text/Label.h"
#include "talp/ui/Text.h"
#include "talp/ui/TextAtlas.h"
#include "talp/ui/TextBMFont.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Text widgets are built, changed through their setters, then checked through getters, the label
// behind them or pixels read back after drawing. A size can be asked for right after a setter,
// while the label's text area, position and fit are checked only once renderNode has run. Tests
// that need real glyphs load DejaVu Sans from this absolute path, so the font must be installed
// there; "no-such-font-file" stands for the other case, a name that matches no file.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TextTest : public UITest
{
protected:
    // Any pixel with some alpha counts, whatever its colour, so the view must start out
    // transparent. The upper bounds are exclusive: rows 80 to 120 means 80 through 119.
    static int lit(int x0, int y0, int x1, int y1)
    {
        return countPixels(x0, y0, x1, y1, [](const Pixel& p) { return p.a > 0; });
    }
};

TEST_F(TextTest, FontNameChoosesBetweenFileAndSystemFont)
{
    Text* text = Text::create("Hi", kDejaVu, 20);
    EXPECT_EQ(text->getType(), Text::Type::TTF);
    EXPECT_EQ(text->getLabelRenderer()->getTTFConfig().fontFilePath, kDejaVu);
    EXPECT_EQ(text->getLabelRenderer()->getTTFConfig().fontSize, 20);
    EXPECT_GT(text->getContentSize().width, 0);
    // A name that is not a font file turns the widget into a system-font text, and the name is
    // kept exactly as given.
    text->setFontName("no-such-font-file");
    EXPECT_EQ(text->getType(), Text::Type::SYSTEM);
    EXPECT_EQ(text->getFontName(), "no-such-font-file");
    EXPECT_EQ(text->getDescription(), "Label");
}

TEST_F(TextTest, SameStringTouchesNothing)
{
    Text* text = Text::create("Hi", kDejaVu, 20);
    text->ignoreContentAdaptWithSize(false);
    // With adaptation off the widget keeps the size it is given. 123 x 45 is unrelated to the
    // text's own size, so a refit to the text would show.
    text->setContentSize(Size(123, 45));
    text->setString("Hi");
    EXPECT_EQ(text->getContentSize(), Size(123, 45));
    EXPECT_EQ(text->getString(), "Hi");
    EXPECT_EQ(text->getStringLength(), 2);
}

TEST_F(TextTest, FittingSetsTheTextAreaAndScalesTheLabel)
{
    Text* text = Text::create("Hi", kDejaVu, 20);
    text->setPosition(Vec2(100, 100));
    text->ignoreContentAdaptWithSize(false);
    text->setContentSize(Size(200, 40));
    renderNode(text);
    EXPECT_EQ(text->getLabelRenderer()->getDimensions(), Size(200, 40));
    // The label sits in the middle of the 200 x 40 content: (100, 20) in the widget's own space.
    EXPECT_EQ(text->getLabelRenderer()->getPosition(), Vec2(100, 20));
    // Centred on (100, 100), the widget covers rows 80 to 120. Rows 79 and 120 are left out of all
    // three counts, a tolerance of one row at each edge.
    EXPECT_GT(lit(0, 80, 200, 120), 0);
    EXPECT_EQ(lit(0, 0, 200, 79), 0);
    EXPECT_EQ(lit(0, 121, 200, 200), 0);

    Text* empty = Text::create();
    empty->ignoreContentAdaptWithSize(false);
    // A position set by hand shows whether the fit ran. With no text and a zero size it must not,
    // so scale 1 and (7, 8) both survive.
    empty->getLabelRenderer()->setPosition(7, 8);
    empty->setContentSize(Size(0, 0));
    renderNode(empty);
    EXPECT_FLOAT_EQ(empty->getLabelRenderer()->getScaleX(), 1.0f);
    EXPECT_EQ(empty->getLabelRenderer()->getPosition(), Vec2(7, 8));
}

TEST_F(TextTest, ANegativeOrNonFiniteSizeGivesNoTextArea)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        Size size;
        // Each axis is cut to zero by itself, so -40 x 20 keeps its height of 20. NaN needs care
        // because it compares false with every number, so a check for "less than zero" alone would
        // let it pass.
        Size area;
    } cases[] = {{Size(-40, 20), Size(0, 20)},
                 {Size(30, -1e30f), Size(30, 0)},
                 {Size(std::nanf(""), inf), Size(0, 0)},
                 {Size(-inf, 50), Size(0, 50)}};
    for (const auto& c : cases) {
        Text* text = Text::create("Hi", kDejaVu, 20);
        text->ignoreContentAdaptWithSize(false);
        text->setContentSize(c.size);
        renderNode(text);
        EXPECT_EQ(text->getLabelRenderer()->getDimensions(), c.area) << c.size.width << "x" << c.size.height;
    }
}

TEST_F(TextTest, SizeFollowsTheLastSettersWhereverItIsRead)
{
    // The reference is measured at once; the others take three setters first and are read
    // only afterwards, each through another way in.
    Text* reference = Text::create("Wider text", kDejaVu, 24);
    const Size want = reference->getContentSize();
    // A zero size here would let readers that measure nothing match it and pass.
    ASSERT_GT(want.width, 0);
    struct Read
    {
        const char* what;
        std::function<Size(Text*)> read;
    } reads[] = {
        {"content size", [](Text* t) { return t->getContentSize(); }},
        {"bounding box", [](Text* t) { return t->getBoundingBox().size; }},
        {"boundaries",
         [](Text* t) {
             return Size(t->getRightBoundary() - t->getLeftBoundary(), t->getTopBoundary() - t->getBottomBoundary());
         }},
        {"anchor in points",
         [](Text* t) {
             const Vec2 a = t->getAnchorPoint();
             const Vec2 p = t->getAnchorPointInPoints();
             // The anchor in points is the anchor times the size, so dividing by the anchor gives
             // the size back. A zero anchor yields Size::ZERO, which cannot equal the wanted size
             // and fails the check.
             return a.x > 0 && a.y > 0 ? Size(p.x / a.x, p.y / a.y) : Size::ZERO;
         }},
        {"layout size", [](Text* t) { return t->getLayoutSize(); }},
        {"virtual renderer", [](Text* t) { return t->getVirtualRendererSize(); }},
    };
    for (const Read& r : reads) {
        // A new widget for each reader, since one read may bring the size up to date for the next.
        // It starts with another string, font kind and font size, so missing any of the three
        // setters should give a different size.
        Text* text = Text::create("Hi", "no-such-font-file", 10);
        text->setString("Wider text");
        text->setFontName(kDejaVu);
        text->setFontSize(24);
        EXPECT_EQ(r.read(text), want) << r.what;
    }

    // Drawn without being measured first: the label is laid out for the last values.
    Text* drawn = Text::create("Hi", kDejaVu, 10);
    drawn->setString("Wider text");
    drawn->setFontSize(24);
    // With a zero anchor the text's box starts exactly at (2, 2), which is where the counted
    // rectangle begins.
    drawn->setAnchorPoint(Vec2::ZERO);
    drawn->setPosition(Vec2(2, 2));
    renderNode(drawn);
    EXPECT_EQ(drawn->getContentSize(), want);
    EXPECT_GT(lit(2, 2, 2 + int(want.width), 2 + int(want.height)), 0);
}

TEST_F(TextTest, PressedTextZoomsWhenEnabled)
{
    Text* text = Text::create("Hi", kDejaVu, 20);
    text->setPosition(Vec2(100, 100));
    text->setTouchEnabled(true);
    text->setTouchScaleChangeEnabled(true);
    scene->addChild(text);
    renderNode(text);
    // The touch is at the widget's centre, so it lands inside whatever size the text has.
    began(Vec2(100, 100));
    EXPECT_FLOAT_EQ(text->getLabelRenderer()->getScaleX(), 1.5f);
    ended(Vec2(100, 100));
    EXPECT_FLOAT_EQ(text->getLabelRenderer()->getScaleX(), 1.0f);
}

TEST_F(TextTest, BitmapFontTextWaitsForItsFont)
{
    TextBMFont* text = TextBMFont::create();
    text->setString("12");
    EXPECT_EQ(text->getString(), "12");
    // The widget answers with the string it holds, while its label has no font yet and stays
    // blank.
    EXPECT_EQ(text->getLabelRenderer()->getString(), "");
    text->setFntFile("");
    EXPECT_EQ(text->getLabelRenderer()->getString(), "");
    // Loading the font hands the kept "12" to the label, without another setString.
    text->setFntFile(uiFixture("solid.fnt"));
    EXPECT_EQ(text->getLabelRenderer()->getString(), "12");
    EXPECT_EQ(text->getContentSize(), Size(16, 10));
    text->setPosition(Vec2(100, 100));
    renderNode(text);
    // The whole view is counted, so this also proves that nothing is drawn outside the 16 x 10
    // box.
    EXPECT_EQ(lit(0, 0, kUIViewSize, kUIViewSize), 16 * 10);
    EXPECT_EQ(text->getDescription(), "TextBMFont");
}

TEST_F(TextTest, CharacterMapStartsAtTheFirstCharacterOfItsStartMap)
{
    // Only the first character of ".xyz" matters. In ASCII '/' comes right after '.', so "./" uses
    // the first two cells although '/' is not in the start map.
    TextAtlas* atlas = TextAtlas::create("./", uiFixture("atlas.png"), 10, 10, ".xyz");
    EXPECT_EQ(atlas->getString(), "./");
    EXPECT_EQ(atlas->getContentSize(), Size(20, 10));
    atlas->setPosition(Vec2(100, 100));
    renderNode(atlas);
    // The 20 pixel wide text is centred on x = 100 and spans 90 to 110; 95 and 105 are the middles
    // of its two cells.
    EXPECT_EQ(readPixel(95, 100).rgba(), 0xff0000ffu);
    EXPECT_EQ(readPixel(105, 100).rgba(), 0x00ff00ffu);
    atlas->ignoreContentAdaptWithSize(false);
    atlas->setContentSize(Size(40, 10));
    renderNode(atlas);
    // At 40 pixels wide the text spans 80 to 120. Columns 82 and 118 lie outside the former span,
    // so they are coloured only if the cells were stretched.
    EXPECT_EQ(readPixel(82, 100).rgba(), 0xff0000ffu);
    EXPECT_EQ(readPixel(118, 100).rgba(), 0x00ff00ffu);
    auto* copy = dynamic_cast<TextAtlas*>(atlas->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "./");
}

} // namespace
