// Cutting an image into nine parts for plain, trimmed and rotated frames, laying
// the parts out for a size, and the nine-slice sprite's other rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "UITestSupport.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/ui/Scale9Sprite.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Checks how an image is cut into a 3 x 3 grid of part sprites and how those parts are placed for
// a given content size. Cap insets describe the centre cell, and the cells around it follow from
// what is left of the image. The tests first read the texture rectangle of each part, then set a
// content size and call sortSlices, after which scales and positions can be read. Others render
// the sprite and sample pixels, or check which parts and images remain after slicing is switched
// off or a load fails.
class Scale9SpriteTest : public UITest
{
protected:
    Texture2D* sheet() { return director->getTextureCache()->addImage(uiFixture("sheet.png")); }

    static void expectRect(Sprite* part, const Rect& r, const char* name)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so callers that go on to
        // use the part must check for null themselves.
        ASSERT_NE(part, nullptr) << name;
        const Rect& got = part->getTextureRect();
        EXPECT_FLOAT_EQ(got.origin.x, r.origin.x) << name;
        EXPECT_FLOAT_EQ(got.origin.y, r.origin.y) << name;
        EXPECT_FLOAT_EQ(got.size.width, r.size.width) << name;
        EXPECT_FLOAT_EQ(got.size.height, r.size.height) << name;
    }
};

TEST_F(Scale9SpriteTest, PlainAndRotatedFramesGiveTheSamePartSizes)
{
    struct Part
    {
        const char* name;
        Sprite* (Scale9Sprite::*get)() const;
        // Both columns are sheet coordinates of a 20 x 30 frame at (50, 60). The caps split it
        // into columns of 4, 10 and 6 and rows of 6, 8 and 16. Stored rotated, the frame takes 30
        // x 20 on the sheet: its rows run from right to left, so the top row starts at 50 + 30 - 6
        // = 74, and its columns run along y, so the second starts at 60 + 4 = 64. Sizes stay in
        // unrotated terms.
        Rect plain, rotated;
    } parts[] = {
        {"topLeft", &Scale9Sprite::getTopLeftSlice, Rect(50, 60, 4, 6), Rect(74, 60, 4, 6)},
        {"top", &Scale9Sprite::getTopSlice, Rect(54, 60, 10, 6), Rect(74, 64, 10, 6)},
        {"topRight", &Scale9Sprite::getTopRightSlice, Rect(64, 60, 6, 6), Rect(74, 74, 6, 6)},
        {"left", &Scale9Sprite::getLeftSlice, Rect(50, 66, 4, 8), Rect(66, 60, 4, 8)},
        {"centre", &Scale9Sprite::getCentreSlice, Rect(54, 66, 10, 8), Rect(66, 64, 10, 8)},
        {"right", &Scale9Sprite::getRightSlice, Rect(64, 66, 6, 8), Rect(66, 74, 6, 8)},
        {"bottomLeft", &Scale9Sprite::getBottomLeftSlice, Rect(50, 74, 4, 16), Rect(50, 60, 4, 16)},
        {"bottom", &Scale9Sprite::getBottomSlice, Rect(54, 74, 10, 16), Rect(50, 64, 10, 16)},
        {"bottomRight", &Scale9Sprite::getBottomRightSlice, Rect(64, 74, 6, 16), Rect(50, 74, 6, 16)},
    };
    const Rect caps(4, 6, 10, 8);
    for (bool rotated : {false, true}) {
        SpriteFrame* frame =
            SpriteFrame::createWithTexture(sheet(), Rect(50, 60, 20, 30), rotated, Vec2::ZERO, Size(20, 30));
        Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(frame, caps);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getSlices().size(), 9);
        EXPECT_EQ(s->getContentSize(), Size(20, 30));
        for (const Part& p : parts) {
            Sprite* part = (s->*p.get)();
            expectRect(part, rotated ? p.rotated : p.plain, p.name);
            if (part) {
                EXPECT_EQ(part->isTextureRectRotated(), rotated) << p.name;
            }
        }
    }
}

TEST_F(Scale9SpriteTest, TrimmedFrameIsClippedAndItsCentreShifted)
{
    // 30 x 30 original of which only the right 15 columns are stored.
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(sheet(), Rect(15, 0, 15, 30), false, Vec2(7.5f, 0), Size(30, 30));
    Scale9Sprite* s = Scale9Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(s, nullptr);
    // The left column lies wholly in the transparent margin.
    EXPECT_EQ(s->getTopLeftSlice(), nullptr);
    EXPECT_EQ(s->getLeftSlice(), nullptr);
    EXPECT_EQ(s->getBottomLeftSlice(), nullptr);
    EXPECT_EQ(s->getSlices().size(), 6);
    // The thirds are 10 points wide, so the centre covers columns 10 to 20. Only 15 to 20 are
    // stored, which leaves a width of 5.
    expectRect(s->getCentreSlice(), Rect(15, 10, 5, 10), "centre");
    expectRect(s->getTopSlice(), Rect(15, 0, 5, 10), "top");
    expectRect(s->getTopRightSlice(), Rect(20, 0, 10, 10), "topRight");
    // The remaining centre has its middle at 17.5 instead of 15, hence a shift of 2.5. No rows
    // were trimmed, so y stays 0.
    EXPECT_FLOAT_EQ(s->getCentreShift().x, 2.5f);
    EXPECT_FLOAT_EQ(s->getCentreShift().y, 0.0f);
    EXPECT_EQ(s->getContentSize(), Size(30, 30));

    // Cap insets beyond the image in both directions skip the clipping.
    Scale9Sprite* wide = Scale9Sprite::createWithSpriteFrame(frame, Rect(1, 1, 40, 40));
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(wide->getTopLeftSlice(), nullptr);
    expectRect(wide->getTopLeftSlice(), Rect(0, 0, 1, 1), "unclipped topLeft");
}

TEST_F(Scale9SpriteTest, ZeroCapInsetsCutEqualThirdsAndLayoutScalesTheCentre)
{
    Scale9Sprite* s = Scale9Sprite::create(uiFixture("nine.png"));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->getCapInsets().equals(Rect::ZERO));
    expectRect(s->getCentreSlice(), Rect(10, 10, 10, 10), "centre");
    // Changing the content size alone is not enough to read new scales and positions; the parts
    // are laid out by this call.
    s->sortSlices();
    EXPECT_NEAR(s->getCentreSlice()->getScaleX(), 1.0f, 1e-5f);
    EXPECT_NEAR(s->getCentreSlice()->getScaleY(), 1.0f, 1e-5f);

    s->setContentSize(Size(15, 50));
    s->sortSlices();
    // The two side columns need 10 + 10 = 20 points but the width is 15, so the centre gets -5 /
    // 10 = -0.5 and is mirrored rather than held at 0. Vertically it gets (50 - 20) / 10 = 3.
    EXPECT_FLOAT_EQ(s->getCentreSlice()->getScaleX(), -0.5f);
    EXPECT_FLOAT_EQ(s->getTopSlice()->getScaleX(), -0.5f);
    EXPECT_FLOAT_EQ(s->getCentreSlice()->getScaleY(), 3.0f);
    EXPECT_FLOAT_EQ(s->getTopLeftSlice()->getScaleX(), 1.0f);
    // The corner keeps its size, so its lower left point sits at 15 - 10 = 5 and 50 - 10 = 40.
    EXPECT_EQ(s->getTopRightSlice()->getPosition(), Vec2(5, 40));
}

TEST_F(Scale9SpriteTest, CapInsetsWithoutACentreLayOutWithFiniteScales)
{
    Scale9Sprite* s = Scale9Sprite::create(uiFixture("nine.png"));
    // A centre of zero width: the columns are 10, 0 and 20, so a scale found by dividing by the
    // centre width would not be finite.
    s->setCapInsets(Rect(10, 10, 0, 10));
    EXPECT_EQ(s->getCentreSlice(), nullptr);
    s->setContentSize(Size(50, 40));
    s->sortSlices();
    Sprite* topRight = s->getTopRightSlice();
    ASSERT_NE(topRight, nullptr);
    EXPECT_TRUE(std::isfinite(topRight->getPosition().x));
    // The right column is 30 - 10 - 0 = 20 wide, and 50 - 20 = 30.
    EXPECT_FLOAT_EQ(topRight->getPosition().x, 30); // its right edge on the content's
    EXPECT_TRUE(std::isfinite(s->getLeftSlice()->getScaleY()));
    s->setPosition(100, 100);
    renderNode(s);
    // The content is 50 x 40 around (100, 100), spanning 75 to 125 and 80 to 120. These two pixels
    // lie just inside its lower corners, so both side columns must be drawn at the right place.
    EXPECT_EQ(readPixel(76, 81).rgba(), 0xff0000ffu);
    EXPECT_EQ(readPixel(124, 81).rgba(), 0xff0000ffu);
}

// Turned off, the sprite lets go of every part it cut and each part's getter reads none; one
// that draws its image whole from the start never cuts any.
TEST_F(Scale9SpriteTest, TurnedOffItLetsGoOfEveryPart)
{
    Sprite* (Scale9Sprite::*getters[])() const = {
        &Scale9Sprite::getTopLeftSlice,    &Scale9Sprite::getTopSlice,    &Scale9Sprite::getTopRightSlice,
        &Scale9Sprite::getLeftSlice,       &Scale9Sprite::getCentreSlice, &Scale9Sprite::getRightSlice,
        &Scale9Sprite::getBottomLeftSlice, &Scale9Sprite::getBottomSlice, &Scale9Sprite::getBottomRightSlice,
    };
    Scale9Sprite* s = Scale9Sprite::create(uiFixture("nine.png"));
    ASSERT_NE(s, nullptr);
    // This reference must be taken before the pool is cleared, or the sprite would go away
    // together with the pool's hold on it.
    s->retain();
    // What still holds a part beyond this test is the sprite alone.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    std::vector<Node*> parts;
    for (Node* part : s->getSlices()) {
        part->retain();
        parts.push_back(part);
    }
    ASSERT_EQ(parts.size(), 9u);
    for (auto get : getters)
        EXPECT_NE((s->*get)(), nullptr);
    s->setScale9Enabled(false);
    for (auto get : getters)
        EXPECT_EQ((s->*get)(), nullptr);
    for (Node* part : parts) {
        // A count of 1 is the reference taken by this test, so the sprite has dropped its own.
        EXPECT_EQ(part->getReferenceCount(), 1u);
        part->release();
    }
    s->release();

    Scale9Sprite* whole = Scale9Sprite::create();
    // The order matters: slicing is switched off before the image is loaded, so the load has no
    // parts to cut.
    whole->setScale9Enabled(false);
    ASSERT_TRUE(whole->initWithFile(uiFixture("nine.png")));
    EXPECT_NE(whole->getSprite(), nullptr);
    EXPECT_EQ(whole->getSlices().size(), 0);
    for (auto get : getters)
        EXPECT_EQ((whole->*get)(), nullptr);
    EXPECT_EQ(whole->getCentreShift(), Vec2::ZERO);
}

TEST_F(Scale9SpriteTest, InsetsContentSizeAndFrames)
{
    Scale9Sprite* s = Scale9Sprite::create(uiFixture("nine.png"));
    s->setContentSize(Size(90, 60));
    s->setCapInsets(Rect(5, 5, 20, 20));
    EXPECT_EQ(s->getContentSize(), Size(90, 60));
    // The right inset is what the image has left: 30 - 5 - 20 = 5. With zero insets the whole 30
    // is left, as the next checks show.
    EXPECT_FLOAT_EQ(s->getInsetRight(), 5);
    s->setCapInsets(Rect::ZERO);
    EXPECT_FLOAT_EQ(s->getInsetRight(), 30);
    EXPECT_FLOAT_EQ(s->getInsetBottom(), 30);
    s->setInsetLeft(2);
    // Setting one inset rebuilds the rectangle from all four. With left 2, top 0 and right and
    // bottom 30, the width is 30 - 2 - 30 = -2 and the height 30 - 0 - 30 = 0.
    EXPECT_TRUE(s->getCapInsets().equals(Rect(2, 0, -2, 0)));

    SpriteFrame* frame = SpriteFrame::createWithTexture(sheet(), Rect(0, 0, 40, 20));
    s->setSpriteFrame(frame);
    // A new frame resets the content size to its own, unlike new cap insets, which kept 90 x 60
    // above.
    EXPECT_EQ(s->getContentSize(), Size(40, 20));
    EXPECT_EQ(s->getOriginalSize(), Size(40, 20));
    Scale9Sprite* resized = s->resizableSpriteWithCapInsets(Rect(1, 1, 38, 18));
    ASSERT_NE(resized, nullptr);
    // The resized sprite shares the same image sprite and does not make a copy of it.
    EXPECT_EQ(resized->getSprite(), s->getSprite());
    expectRect(resized->getCentreSlice(), Rect(1, 1, 38, 18), "resized centre");
}

TEST_F(Scale9SpriteTest, MissingImagesLeaveAnEmptyNode)
{
    Scale9Sprite* empty = Scale9Sprite::create(uiFixture("missing.png"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getSprite(), nullptr);
    // A missing file still gives a usable node without an image, but an unknown frame name gives
    // null, so callers must check the latter.
    EXPECT_EQ(Scale9Sprite::createWithSpriteFrameName("no such frame"), nullptr);

    Scale9Sprite* s = Scale9Sprite::create(uiFixture("nine.png"));
    Sprite* image = s->getSprite();
    s->initWithFile(uiFixture("missing.png"));
    // A failed load keeps the earlier image, while the update with a null sprite below returns
    // false and leaves no parts.
    EXPECT_EQ(s->getSprite(), image);
    EXPECT_FALSE(s->updateWithSprite(nullptr, Rect::ZERO, false, Rect::ZERO));
    EXPECT_EQ(s->getSlices().size(), 0);
}

TEST_F(Scale9SpriteTest, FlipAnchorAndUnslicedDrawing)
{
    Scale9Sprite* s = Scale9Sprite::create(uiFixture("red.png"));
    s->setScale(2);
    s->setFlippedX(true);
    EXPECT_FLOAT_EQ(s->getScaleX(), 2);
    // The flip is stored as a negative scale in the Node base. The sprite's own getter hides the
    // sign, so the qualified call is needed to see it.
    EXPECT_FLOAT_EQ(s->Node::getScaleX(), -2);
    s->setFlippedX(false);
    s->setScale(1);

    s->setScale9Enabled(false);
    EXPECT_EQ(s->getSlices().size(), 0);
    s->setAnchorPoint(Vec2(0, 0));
    EXPECT_EQ(s->getSprite()->getAnchorPoint(), Vec2(0, 0));
    s->setPosition(10, 10);
    s->setContentSize(Size(100, 100)); // unsliced: drawn at natural size
    renderNode(s);
    // The 40 x 20 image is counted over the whole view, which would expose stretching to the 100 x
    // 100 content size.
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, [](const Pixel& p) { return p.r == 255; }), 40 * 20);
    EXPECT_EQ(readPixel(12, 12).rgba(), 0xff0000ffu);
    s->setScale9Enabled(true);
    EXPECT_EQ(s->getSlices().size(), 9);
}

} // namespace
