// Sprites: texture coordinates, trim offsets, flips, blending and drawing, and
// the batch node's atlas order, growth and single draw call.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/AtlasNode.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scene/SpriteFrameCache.h"

using namespace talp;
using talp::test::fixtureDir;

namespace {
// Packed as 0xRRGGBBAA to compare directly with pixel(). NONE is the transparent black that
// render() clears to.
constexpr uint32_t RED = 0xff0000ff, GREEN = 0x00ff00ff, BLUE = 0x0000ffff, WHITE = 0xffffffff, NONE = 0;
}

class SpriteTest : public talp::test::SpriteGLTest
{
protected:
    std::string quads() { return fixtureDir() + "/quads.png"; }
};

TEST_F(SpriteTest, EmptySpriteShowsTheSharedWhiteTexture)
{
    Sprite* a = Sprite::create();
    Sprite* b = Sprite::create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->getTexture(), nullptr);
    EXPECT_EQ(a->getTexture(), b->getTexture());
    EXPECT_TRUE(a->getTextureRect().equals(Rect::ZERO));
    // A missing file or frame name gives null and does not fall back to the white texture, so
    // callers have to check the result.
    EXPECT_EQ(Sprite::create(fixtureDir() + "/absent.png"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName("absent"), nullptr);
}

TEST_F(SpriteTest, TextureCoordinatesOfPlainFlippedAndRotatedRects)
{
    // Made with new, so the test owns this reference and gives it up with release() at the end.
    auto* texture = new Texture2D();
    std::vector<unsigned char> pixels(128 * 128 * 4, 255);
    ASSERT_TRUE(texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 128, 128, Size(128, 128)));
    Sprite* s = Sprite::createWithTexture(texture, Rect(10, 20, 64, 32));
    const auto& q = s->getQuad();
    // Edges divided by the texture size: u runs from 10 / 128 to (10 + 64) / 128, v from 20 / 128
    // to (20 + 32) / 128. v counts from the top of the image, so the top corners have the smaller
    // v.
    EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.078125f);
    EXPECT_FLOAT_EQ(q.tr.texCoords.u, 0.578125f);
    EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0.15625f);
    EXPECT_FLOAT_EQ(q.bl.texCoords.v, 0.40625f);
    s->setFlippedX(true);
    // A horizontal flip exchanges the left and right u values, so the left corner now has the
    // right edge, 74 / 128.
    EXPECT_FLOAT_EQ(s->getQuad().bl.texCoords.u, 0.578125f);

    // For a rotated rect, width and height are those of the upright sprite, so in the texture it
    // takes 32 across and 64 down. The image lies turned clockwise: the sprite's top left is found
    // at (42, 20), its bottom left at (10, 20) and its bottom right at (10, 84).
    Sprite* r = Sprite::createWithTexture(texture, Rect(10, 20, 64, 32), true);
    EXPECT_FLOAT_EQ(r->getQuad().tl.texCoords.u, (10 + 32) / 128.0f);
    EXPECT_FLOAT_EQ(r->getQuad().br.texCoords.v, (20 + 64) / 128.0f);
    EXPECT_FLOAT_EQ(r->getQuad().bl.texCoords.u, 10 / 128.0f);
    EXPECT_FLOAT_EQ(r->getQuad().bl.texCoords.v, 20 / 128.0f);
    texture->release();
}

// A sprite out of the view queues nothing; once moved in it draws.
TEST_F(SpriteTest, ASpriteFirstDrawnOutsideTheViewDrawsWhenMovedIn)
{
    Sprite* red = Sprite::create(quads(), Rect(0, 0, 32, 32));
    ASSERT_NE(red, nullptr);
    red->setAnchorPoint(Vec2::ZERO);
    red->setPosition(Vec2(1000, 1000));
    render(red);
    EXPECT_FALSE(red->isInsideBounds());
    EXPECT_EQ(pixel(8, 8), NONE);
    red->setPosition(Vec2::ZERO);
    render(red);
    EXPECT_TRUE(red->isInsideBounds());
    EXPECT_EQ(pixel(8, 8), RED);
    // Nothing has moved since the last render, so this checks that the sprite also keeps drawing
    // in a frame without a transform change.
    render(red);
    EXPECT_EQ(pixel(8, 8), RED);
}

TEST_F(SpriteTest, TrimmedFrameOffsetAndFlip)
{
    auto* frame = SpriteFrame::create(quads(), Rect(0, 0, 80, 60), false, Vec2(5, -3), Size(100, 100));
    Sprite* s = Sprite::createWithSpriteFrame(frame);
    ASSERT_NE(s, nullptr);
    // The trimmed rect is centred in the untrimmed size and then shifted: x = (100 - 80) / 2 + 5 =
    // 15, y = (100 - 60) / 2 - 3 = 17.
    EXPECT_EQ(s->getOffsetPosition(), Vec2(15, 17));
    s->setFlippedX(true);
    // The flip mirrors the shift as well, so x = 10 - 5 = 5, while y and the untrimmed content
    // size stay the same.
    EXPECT_EQ(s->getOffsetPosition(), Vec2(5, 17));
    EXPECT_EQ(s->getContentSize(), Size(100, 100));
}

TEST_F(SpriteTest, DrawsAFileARectAndFlips)
{
    Sprite* whole = Sprite::create(quads());
    ASSERT_NE(whole, nullptr);
    // With the anchor at zero the sprite's bottom left corner sits on the origin, so screen
    // coordinates are also positions within the sprite.
    whole->setAnchorPoint(Vec2::ZERO);
    render(whole);
    // Image top rows are drawn at the top of the screen.
    EXPECT_EQ(pixel(10, 50), RED);
    EXPECT_EQ(pixel(50, 50), GREEN);
    EXPECT_EQ(pixel(10, 10), BLUE);
    EXPECT_EQ(pixel(50, 10), WHITE);
    EXPECT_EQ(pixel(100, 100), NONE);

    whole->setFlippedX(true);
    render(whole);
    EXPECT_EQ(pixel(10, 50), GREEN);
    whole->setFlippedY(true);
    render(whole);
    // Both flips are on now, so the top left shows the diagonally opposite quarter, white. A
    // vertical flip alone would show blue.
    EXPECT_EQ(pixel(10, 50), WHITE);

    // Rect y counts from the top of the image, so this is the top right quarter, although it is
    // drawn at the bottom left of the screen.
    Sprite* part = Sprite::create(quads(), Rect(32, 0, 32, 32));
    part->setAnchorPoint(Vec2::ZERO);
    render(part);
    EXPECT_EQ(pixel(5, 5), GREEN);
    EXPECT_EQ(pixel(28, 28), GREEN);
    EXPECT_EQ(pixel(40, 5), NONE);
}

TEST_F(SpriteTest, DrawsSheetFramesIncludingRotatedAndTrimmed)
{
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(fixtureDir() + "/sheet3.plist");
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(fixtureDir() + "/sheet2.plist");
    Sprite* hero = Sprite::createWithSpriteFrameName("player");
    ASSERT_NE(hero, nullptr);
    hero->setAnchorPoint(Vec2::ZERO);
    render(hero);
    // 40 x 40 untrimmed, 32 x 32 rect, offset (5, -3): the quad starts at (9, 1).
    EXPECT_EQ(pixel(10, 2), RED);
    // The quad ends at (41, 33), so this is its last pixel. The two empty pixels below lie just
    // left of it and just under it.
    EXPECT_EQ(pixel(40, 32), RED);
    EXPECT_EQ(pixel(7, 2), NONE);
    EXPECT_EQ(pixel(10, 0), NONE);

    // 16 x 32 on screen, lying turned (32 across, 16 down) in the white quarter of quads.png.
    Sprite* turned = Sprite::createWithSpriteFrameName("turned.png");
    ASSERT_NE(turned, nullptr);
    turned->setAnchorPoint(Vec2::ZERO);
    render(turned);
    EXPECT_EQ(turned->getContentSize(), Size(16, 32));
    // Drawn as it lies in the sheet, 32 wide and 16 high, the frame would end at row 15 and leave
    // this pixel empty.
    EXPECT_EQ(pixel(8, 16), WHITE);
    EXPECT_EQ(pixel(20, 16), NONE);
}

TEST_F(SpriteTest, BlendFollowsPremultipliedAlpha)
{
    Sprite* s = Sprite::create(quads());
    // The expected blend is taken from the loaded texture, so the test holds whether or not
    // loading premultiplies. Premultiplied colours must be scaled together with alpha, which is
    // why isOpacityModifyRGB() has to agree.
    const bool premultiplied = s->getTexture()->hasPremultipliedAlpha();
    EXPECT_EQ(s->getBlendFunc(), premultiplied ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_EQ(s->isOpacityModifyRGB(), premultiplied);
}

TEST_F(SpriteTest, BatchOrdersDescendantsAndDrawsInOneCall)
{
    SpriteBatchNode* batch = SpriteBatchNode::create(quads());
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 29);
    Sprite* parent = Sprite::create(quads(), Rect(0, 0, 32, 32));
    Sprite* under = Sprite::create(quads(), Rect(0, 32, 32, 32));
    Sprite* over = Sprite::create(quads(), Rect(32, 0, 32, 32));
    parent->addChild(under, -1);
    parent->addChild(over, 1);
    batch->addChild(parent);
    parent->setAnchorPoint(Vec2::ZERO);
    under->setAnchorPoint(Vec2::ZERO);
    over->setAnchorPoint(Vec2::ZERO);
    under->setPosition(Vec2(8, 0));
    // In x the parent now covers 0 to 31, under 8 to 39 and over 16 to 47. So x = 12 lies in the
    // parent and under, x = 20 in all three, and x = 44 in over alone.
    over->setPosition(Vec2(16, 0));

    render(batch);
    // Atlas order is draw order: children with a negative z come before their parent, the others
    // after it. With a single draw call, this order alone decides what is on top.
    EXPECT_EQ(under->getAtlasIndex(), 0);
    EXPECT_EQ(parent->getAtlasIndex(), 1);
    EXPECT_EQ(over->getAtlasIndex(), 2);
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 1);
    EXPECT_EQ(pixel(4, 4), RED);    // the parent alone
    EXPECT_EQ(pixel(12, 4), RED);   // the parent over the child at -1
    EXPECT_EQ(pixel(20, 4), GREEN); // the child at 1 over the parent
    EXPECT_EQ(pixel(44, 4), GREEN);

    // Growth: the 30th quad makes room for 40.
    for (int i = 0; i < 27; ++i)
        batch->addChild(Sprite::create(quads(), Rect(0, 0, 1, 1)));
    // The three sprites and 27 more make 30 quads, one past the capacity of 29.
    EXPECT_EQ(batch->getTextureAtlas()->getCapacity(), 40);

    // Removing the parent takes its two descendants out of the atlas too, 30 - 3 = 27. The quads
    // behind them close the gap, so the first small sprite moves from index 3 to 0.
    batch->removeChild(parent, true);
    EXPECT_EQ(parent->getAtlasIndex(), Sprite::INDEX_NOT_INITIALIZED);
    EXPECT_EQ(batch->getTextureAtlas()->getTotalQuads(), 27);
    EXPECT_EQ(batch->getDescendants().front()->getAtlasIndex(), 0);
}

// A sprite under another sprite of a batch is placed through its parent's transform, and
// follows the parent when it moves; the parent's own quad comes from its transform alone.
TEST_F(SpriteTest, ANestedBatchSpriteFollowsItsMovedParent)
{
    SpriteBatchNode* batch = SpriteBatchNode::create(quads());
    ASSERT_NE(batch, nullptr);
    Sprite* parent = Sprite::create(quads(), Rect(0, 0, 32, 32));
    Sprite* child = Sprite::create(quads(), Rect(32, 0, 32, 32));
    Sprite* grandchild = Sprite::create(quads(), Rect(0, 32, 32, 32));
    for (Sprite* s : {parent, child, grandchild})
        s->setAnchorPoint(Vec2::ZERO);
    parent->addChild(child);
    child->addChild(grandchild);
    batch->addChild(parent);
    parent->setPosition(Vec2(16, 8));
    child->setPosition(Vec2(40, 0));
    // Steps of 40 between sprites 32 wide keep the three quads apart, so each pixel read below can
    // come from one sprite only.
    grandchild->setPosition(Vec2(0, 40));

    render(batch);
    EXPECT_EQ(pixel(20, 12), RED);   // the parent at (16, 8)
    EXPECT_EQ(pixel(60, 12), GREEN); // the child at (56, 8)
    EXPECT_EQ(pixel(80, 76), BLUE);  // the grandchild at (56, 48)
    EXPECT_EQ(pixel(4, 4), NONE);

    // Only the parent moves. The child and grandchild keep their local positions, so they land at
    // (40, 0) and (40, 40) only if the change is carried down both levels.
    parent->setPosition(Vec2(0, 0));
    render(batch);
    EXPECT_EQ(pixel(4, 4), RED);
    EXPECT_EQ(pixel(44, 4), GREEN);
    EXPECT_EQ(pixel(44, 44), BLUE);
    EXPECT_EQ(pixel(80, 76), NONE);
}

// setLocalZOrder tells the batch before it stores the new z: a batch reorders nothing for a
// child whose z it finds unchanged, so storing first left the old draw order on screen.
TEST_F(SpriteTest, ALocalZOrderSetOnABatchChildReordersTheBatch)
{
    SpriteBatchNode* batch = SpriteBatchNode::create(quads());
    ASSERT_NE(batch, nullptr);
    Sprite* red = Sprite::create(quads(), Rect(0, 0, 32, 32));
    Sprite* green = Sprite::create(quads(), Rect(32, 0, 32, 32));
    for (Sprite* s : {red, green}) {
        s->setAnchorPoint(Vec2::ZERO);
        batch->addChild(s);
    }
    // Both sprites have the same place and the same z, so the order of adding decides which one is
    // on top.
    render(batch);
    EXPECT_EQ(pixel(8, 8), GREEN); // added later, drawn on top

    red->setLocalZOrder(1);
    EXPECT_EQ(red->getLocalZOrder(), 1);
    render(batch);
    // Index 1 is the last of the two quads, so red is now drawn over green.
    EXPECT_EQ(red->getAtlasIndex(), 1);
    EXPECT_EQ(pixel(8, 8), RED);

    green->setLocalZOrder(2);
    render(batch);
    EXPECT_EQ(pixel(8, 8), GREEN);
    // The batch's own reorder with the current z still changes nothing.
    batch->reorderChild(red, 1);
    render(batch);
    EXPECT_EQ(pixel(8, 8), GREEN);
}

TEST_F(SpriteTest, EmptyBatchIssuesNothing)
{
    SpriteBatchNode* batch = SpriteBatchNode::create(quads());
    render(batch);
    // The batch has a texture and an atlas but no quads, and then no draw is counted at all.
    EXPECT_EQ(Director::getInstance()->getRenderer()->getBatchCount(), 0);
    EXPECT_EQ(SpriteBatchNode::create(fixtureDir() + "/absent.png"), nullptr);
}

TEST_F(SpriteTest, AtlasNodeCellCountsAndColourUnderOpacity)
{
    auto* texture = new Texture2D();
    std::vector<unsigned char> pixels(256 * 64 * 4, 255);
    ASSERT_TRUE(texture->initWithData(pixels.data(), pixels.size(), PixelFormat::RGBA8888, 256, 64, Size(256, 64)));
    // A minimal concrete node: make() initialises it with 16 x 16 cells and room for 4 quads, then
    // leaves it to the autorelease pool.
    struct Cells : AtlasNode
    {
        static Cells* make(Texture2D* t)
        {
            auto* n = new Cells();
            n->initWithTexture(t, 16, 16, 4);
            n->autorelease();
            return n;
        }
    };
    AtlasNode* node = Cells::make(texture);
    // 256 / 16 = 16 cells across and 64 / 16 = 4 down.
    EXPECT_EQ(node->getItemsPerRow(), 16);
    EXPECT_EQ(node->getItemsPerColumn(), 4);
    node->setOpacityModifyRGB(true);
    node->setColor(Color3B::WHITE);
    node->setOpacity(128);
    EXPECT_EQ(node->getColor(), Color3B::WHITE);
    // With opacity modifying RGB, the displayed colour is scaled, 255 * 128 / 255 = 128, while
    // getColor() still returns the white that was set.
    EXPECT_EQ(node->getDisplayedColor(), Color3B(128, 128, 128));
    // Cells never fills in its quads, so the count is set to 0 before the node is rendered.
    node->setQuadsToDraw(0);
    render(node);
    texture->release();
}
