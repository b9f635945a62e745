// The map sprite: anchor and blend fixed at creation, the centre offset as a pure
// translation in the parent, the two texture switches and the inside-screen flag.
#include <gtest/gtest.h>

#include "GameMapTestSupport.h"
#include "game/Classes/zqKsSprite.h"
#include "talp/scene/Node.h"

using namespace talp;
using gamemaptest::near;
using gamemaptest::solidTexture;
using talp::test::readPixel;
using talp::test::renderNode;

namespace {

// Checks placement by reading back pixels rather than by asking the node. Rows count upward from
// the bottom of the view, as node positions do, so the two can be compared directly.
class MapSprite : public gamemaptest::GLTest
{
protected:
    // Bounds of the non-transparent pixels.
    Rect drawnBounds()
    {
        // The minima start above any pixel coordinate and the maxima below, so the first drawn
        // pixel replaces all four. If nothing was drawn, maxX stays -1 and the result is an empty
        // rectangle.
        int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
        for (int y = 0; y < gamemaptest::kViewHeight; ++y)
            for (int x = 0; x < gamemaptest::kViewWidth; ++x)
                if (readPixel(x, y).a) {
                    minX = std::min(minX, x), minY = std::min(minY, y);
                    maxX = std::max(maxX, x), maxY = std::max(maxY, y);
                }
        if (maxX < 0) return Rect();
        // Both ends are inclusive, hence the + 1: columns 45 to 54 make a width of 10.
        return Rect(float(minX), float(minY), float(maxX - minX + 1), float(maxY - minY + 1));
    }
};

// The checks are non-fatal, so one failing call reports every component that is wrong.
void expectRect(const Rect& r, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(r.origin.x, x);
    EXPECT_FLOAT_EQ(r.origin.y, y);
    EXPECT_FLOAT_EQ(r.size.width, w);
    EXPECT_FLOAT_EQ(r.size.height, h);
}

TEST_F(MapSprite, CreationFixesAnchorAndBlend)
{
    // Unequal sides, so that swapped width and height would be noticed.
    Texture2D* tex = solidTexture(0xFF0000FF, 12, 6);
    // The first flag picks the anchor, top-left for true and centre for false. The second picks
    // the destination blend factor, 0x303 for false and 0x304 for true, while the source factor
    // stays 1.
    zqKsSprite* a = zqKsSprite::create(tex, true, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(a->getBlendFunc().src, 1u);
    EXPECT_EQ(a->getBlendFunc().dst, 0x303u);
    EXPECT_TRUE(a->isOpacityModifyRGB());
    expectRect(a->getTextureRect(), 0, 0, 12, 6);
    EXPECT_EQ(a->getTexture(), tex);

    zqKsSprite* b = zqKsSprite::create(tex, false, true);
    EXPECT_EQ(b->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(b->getBlendFunc().src, 1u);
    EXPECT_EQ(b->getBlendFunc().dst, 0x304u);

    // The ordinary texture setter keeps the chosen blend whatever the texture says.
    b->setTexture(solidTexture(0x00FF00FF));
    EXPECT_EQ(b->getBlendFunc().dst, 0x304u);
    EXPECT_TRUE(b->isOpacityModifyRGB());

    // Creation without a texture still succeeds and gives a sprite with an empty rectangle.
    zqKsSprite* empty = zqKsSprite::create(nullptr, false, false);
    ASSERT_NE(empty, nullptr);
    expectRect(empty->getTextureRect(), 0, 0, 0, 0);
}

TEST_F(MapSprite, CenterOffsetShiftsTheDrawingNotThePosition)
{
    Node* root = Node::create();
    zqKsSprite* s = zqKsSprite::create(solidTexture(0xFFFFFFFF, 10, 10), false, false);
    s->setPosition(50, 50);
    root->addChild(s);
    renderNode(root);
    // A centred 10 x 10 sprite at (50, 50) starts at 50 - 5 = 45 on both axes.
    expectRect(drawnBounds(), 45, 45, 10, 10);

    s->setCenterOffset(5, -3);
    EXPECT_EQ(s->getPosition(), Vec2(50, 50));
    renderNode(root);
    // The offset moves the corner to 45 + 5 = 50 and 45 - 3 = 42, with the size unchanged.
    expectRect(drawnBounds(), 50, 42, 10, 10);

    // Scaled and rotated, the offset is still exactly (5, -3) in the parent.
    struct Case
    {
        float scale, rotation;
    };
    // Scale alone, rotation alone, then both. An offset applied in the sprite's own space would
    // fail the first case, where scale 2 would turn it into (10, -6).
    for (Case c : {Case{2, 0}, Case{1, 90}, Case{0.5f, 30}}) {
        SCOPED_TRACE(c.scale);
        // Back to zero first, so that plain holds only the scale and rotation of this case.
        s->setCenterOffset(0, 0);
        s->setScale(c.scale);
        s->setRotation(c.rotation);
        Mat4 plain = s->getNodeToParentTransform();
        s->setCenterOffset(5, -3);
        Mat4 shifted = s->getNodeToParentTransform();
        // The matrix is column-major, so elements 12 and 13 are the x and y translation. The
        // twelve before them hold the axes, which the offset must leave alone.
        EXPECT_FLOAT_EQ(shifted.m[12] - plain.m[12], 5);
        EXPECT_FLOAT_EQ(shifted.m[13] - plain.m[13], -3);
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(shifted.m[i], plain.m[i]);
    }
}

TEST_F(MapSprite, SameOffsetStillMarksTheTransformChanged)
{
    zqKsSprite* s = zqKsSprite::create(solidTexture(0xFFFFFFFF), false, false);
    Node* root = Node::create();
    root->addChild(s);
    // Rendering clears the transform flag; the dirty flag is cleared by hand below. Both must then
    // come back from the setter alone, so an early return for an unchanged offset would break this
    // test.
    renderNode(root);
    EXPECT_FALSE(s->isTransformUpdated());
    s->setDirty(false);
    s->setCenterOffset(0, 0);
    EXPECT_TRUE(s->isTransformUpdated());
    EXPECT_TRUE(s->isDirty());
}

TEST_F(MapSprite, TextureSwitches)
{
    Node* root = Node::create();
    zqKsSprite* s = zqKsSprite::create(solidTexture(0xFF0000FF, 10, 10), true, false);
    s->setPosition(20, 100);
    root->addChild(s);
    Texture2D* big = solidTexture(0x00FF00FF, 30, 20);

    // Only the texture changes: the old 10 x 10 rectangle crops the new one.
    s->setTextureOnly(big);
    EXPECT_EQ(s->getTexture(), big);
    renderNode(root);
    // With the top-left anchor at (20, 100) the sprite hangs downward, so a height of 10 puts its
    // lowest row at 90.
    expectRect(drawnBounds(), 20, 90, 10, 10);
    EXPECT_TRUE(near(readPixel(25, 95).rgba(), 0x00FF00FF));

    // The same texture is already set, so this call has to update the rectangle even without a
    // texture change. The height of 20 then moves the lowest row to 100 - 20 = 80.
    EXPECT_TRUE(s->setTextureAutoSetRect(big));
    renderNode(root);
    expectRect(drawnBounds(), 20, 80, 30, 20);

    uint32_t refs = big->getReferenceCount();
    // Returning false does not mean nothing happened: the old texture is dropped, the sprite's
    // reference to it is released and the rectangle becomes empty.
    EXPECT_FALSE(s->setTextureAutoSetRect(nullptr));
    EXPECT_EQ(s->getTexture(), nullptr);
    EXPECT_EQ(big->getReferenceCount(), refs - 1);
    expectRect(s->getTextureRect(), 0, 0, 0, 0);
}

TEST_F(MapSprite, InsideBoundsFollowsTheLastDraw)
{
    Node* root = Node::create();
    zqKsSprite* s = zqKsSprite::create(solidTexture(0xFFFFFFFF), false, false);
    root->addChild(s);
    // Before any draw the flag already reads true.
    EXPECT_TRUE(s->getIsInsideBounds());
    s->setPosition(-500, -500);
    renderNode(root);
    EXPECT_FALSE(s->getIsInsideBounds());
    s->setPosition(40, 40);
    renderNode(root);
    EXPECT_TRUE(s->getIsInsideBounds());
    // An offset alone can move it out of the screen.
    s->setCenterOffset(1000, 0);
    // The position is still (40, 40), so the bounds test has to include the offset, which puts the
    // drawing near x = 1040 in a view 160 wide.
    renderNode(root);
    EXPECT_FALSE(s->getIsInsideBounds());
}

} // namespace
