// Clipping by a stencil node (inside, inverted, alpha threshold, nesting, the
// GL state left behind) and by a rectangle through the scissor.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <vector>

#include "DrawTestSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/ClippingNode.h"
#include "talp/scene/ClippingRectangleNode.h"
#include "talp/scene/DrawNode.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Sprite.h"

using namespace talp;
using talp::test::CallbackNode;
using talp::test::DrawGLTest;
using talp::test::kViewSize;

namespace {

// Packed as pixel() returns them, with alpha in the low byte. A pixel nothing was drawn to reads
// 0.
constexpr uint32_t kRedPixel = 0xff0000ff;
constexpr uint32_t kGreenPixel = 0x00ff00ff;

// A solid stencil between two corners. The result is autoreleased like any created node, so it
// lasts until TearDown unless something retains it.
DrawNode* rectStencil(float x0, float y0, float x1, float y1)
{
    DrawNode* stencil = DrawNode::create();
    stencil->drawSolidRect(Vec2(x0, y0), Vec2(x1, y1), Color4F(1, 1, 1, 1));
    return stencil;
}

// Covers the whole surface, so that wherever its colour is missing, clipping took it away.
LayerColor* fullLayer(const Color4B& color = Color4B(255, 0, 0, 255))
{
    return LayerColor::create(color, float(kViewSize), float(kViewSize));
}

// A snapshot of the GL stencil state and the depth write flag, taken before and after a render to
// show that clipping nodes put back what they change. The stencil queries answer for front faces;
// the separate back-face state is not read.
struct StencilState
{
    GLboolean enabled;
    GLint writeMask, func, ref, valueMask, fail, depthFail, depthPass;
    GLboolean depthWrite;

    static StencilState read()
    {
        StencilState s{};
        s.enabled = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &s.writeMask);
        glGetIntegerv(GL_STENCIL_FUNC, &s.func);
        glGetIntegerv(GL_STENCIL_REF, &s.ref);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &s.valueMask);
        glGetIntegerv(GL_STENCIL_FAIL, &s.fail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &s.depthFail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &s.depthPass);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthWrite);
        return s;
    }
    // Compares field by field: a value added to read() has to be added here as well, or a change
    // in it goes unnoticed.
    bool operator==(const StencilState& o) const
    {
        return enabled == o.enabled && writeMask == o.writeMask && func == o.func && ref == o.ref &&
               valueMask == o.valueMask && fail == o.fail && depthFail == o.depthFail && depthPass == o.depthPass &&
               depthWrite == o.depthWrite;
    }
};

// RGBA texture: left half opaque, right half with the given alpha.
Texture2D* halfTexture(uint8_t rightAlpha)
{
    const int w = 64, h = 64;
    std::vector<uint8_t> data(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are tightly packed with four bytes per pixel, so pixel (x, y) starts at (y * 64
            // + x) * 4.
            uint8_t* p = &data[(size_t(y) * w + x) * 4];
            const uint8_t a = x < w / 2 ? 255 : rightAlpha;
            // The colour bytes equal the alpha, which makes this white with premultiplied alpha.
            p[0] = p[1] = p[2] = a;
            p[3] = a;
        }
    auto* texture = new Texture2D();
    // EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), PixelFormat::RGBA8888, w, h, Size(w, h)));
    texture->autorelease();
    return texture;
}

} // namespace

TEST_F(DrawGLTest, SurfaceHasStencilBits)
{
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    // Each nested clipping level takes one stencil bit, so eight bits allow eight levels.
    EXPECT_GE(bits, 8);
}

TEST_F(DrawGLTest, ChildrenShowOnlyInsideTheStencil)
{
    ClippingNode* clip = ClippingNode::create(rectStencil(32, 32, 96, 96));
    EXPECT_FLOAT_EQ(clip->getAlphaThreshold(), 1.0f);
    EXPECT_FALSE(clip->isInverted());
    clip->addChild(fullLayer());
    // Taken after the nodes are built and right before the render, so a difference can come from
    // the drawing alone.
    const StencilState before = StencilState::read();
    render(clip);
    EXPECT_EQ(pixel(64, 64), kRedPixel);
    // The stencil spans 32 to 96 on both axes. The probes keep a pixel or two away from its edges:
    // 33 and 95 are inside, 30 and 98 outside.
    EXPECT_EQ(pixel(33, 33), kRedPixel);
    EXPECT_EQ(pixel(95, 95), kRedPixel);
    EXPECT_EQ(pixel(30, 64), 0u);
    EXPECT_EQ(pixel(64, 98), 0u);
    EXPECT_EQ(pixel(5, 5), 0u);
    EXPECT_EQ(pixel(120, 120), 0u);
    EXPECT_TRUE(StencilState::read() == before) << "stencil and depth state restored";

    // The same node again with the opposite sense. (64, 64) was red a moment ago and must read 0
    // now, so this also relies on each render starting from a cleared surface.
    clip->setInverted(true);
    render(clip);
    EXPECT_EQ(pixel(64, 64), 0u);
    EXPECT_EQ(pixel(5, 5), kRedPixel);
    EXPECT_EQ(pixel(120, 120), kRedPixel);
    EXPECT_EQ(pixel(30, 64), kRedPixel);

    // The stencil itself never reaches the colour buffer, the node's own
    // drawing and negative-z children are clipped too.
    ClippingNode* second = ClippingNode::create(rectStencil(0, 0, 64, 128));
    // A child with negative z is drawn before its parent's own content, so the stencil must be in
    // place before that point.
    second->addChild(fullLayer(Color4B(0, 255, 0, 255)), -1);
    render(second);
    EXPECT_EQ(pixel(32, 64), kGreenPixel);
    EXPECT_EQ(pixel(96, 64), 0u);
}

TEST_F(DrawGLTest, ClippingNodeWithoutChildrenDrawsNothing)
{
    ClippingNode* clip = ClippingNode::create(rectStencil(0, 0, 128, 128));
    // A stencil alone does not count as content.
    EXPECT_FALSE(clip->hasContent());
    // Fails the test if its command ever runs. Put in as the stencil, it shows that a node without
    // children does not even draw its stencil; the batch count of 0 says the same for the whole
    // frame.
    CallbackNode* probe = CallbackNode::create([] { ADD_FAILURE() << "a command ran"; });
    clip->setStencil(probe);
    EXPECT_EQ(clip->getStencil(), probe);
    render(clip);
    EXPECT_EQ(batches(), 0);
    EXPECT_EQ(pixel(64, 64), 0u);

    // Children but no stencil: nothing inside an empty stencil, everything when inverted.
    ClippingNode* empty = ClippingNode::create();
    EXPECT_EQ(empty->getStencil(), nullptr);
    empty->addChild(fullLayer());
    render(empty);
    EXPECT_EQ(pixel(64, 64), 0u);
    empty->setInverted(true);
    render(empty);
    EXPECT_EQ(pixel(64, 64), kRedPixel);

    // Invisible: nothing at all.
    ClippingNode* hidden = ClippingNode::create(rectStencil(0, 0, 128, 128));
    hidden->addChild(fullLayer());
    hidden->setVisible(false);
    render(hidden);
    EXPECT_EQ(pixel(64, 64), 0u);
}

TEST_F(DrawGLTest, AlphaThresholdLetsTransparentStencilPixelsThrough)
{
    // The 64 x 64 sprite centred at (64, 64) covers x from 32 to 96. Its opaque half ends at 64,
    // so the probe at 40 is in the opaque half, 88 in the half with alpha 100, and 20 outside the
    // sprite.
    Sprite* stencil = Sprite::createWithTexture(halfTexture(100));
    ASSERT_NE(stencil, nullptr);
    stencil->setPosition(Vec2(64, 64));
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->addChild(fullLayer());

    // Threshold 1: every fragment of the sprite's quad clips.
    render(clip);
    EXPECT_EQ(pixel(40, 64), kRedPixel);
    EXPECT_EQ(pixel(88, 64), kRedPixel);
    EXPECT_EQ(pixel(20, 64), 0u);

    // 0.5: the right half (alpha 100/255) is discarded from the stencil.
    clip->setAlphaThreshold(0.5f);
    render(clip);
    EXPECT_EQ(pixel(40, 64), kRedPixel);
    EXPECT_EQ(pixel(88, 64), 0u);
    // The program is compared after the render, so it is not put back on the sprite when the frame
    // ends.
    EXPECT_EQ(stencil->getGLProgram()->getProgram(),
              GLProgramCache::getInstance()
                  ->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV)
                  ->getProgram())
        << "the stencil keeps the alpha-test program";

    // Two clipping nodes with different thresholds in one frame each keep their own.
    Sprite* stencil2 = Sprite::createWithTexture(halfTexture(200));
    stencil2->setPosition(Vec2(64, 64));
    ClippingNode* strict = ClippingNode::create(stencil2);
    strict->setAlphaThreshold(0.9f);
    strict->addChild(fullLayer(Color4B(0, 255, 0, 255)));
    Sprite* stencil3 = Sprite::createWithTexture(halfTexture(200));
    stencil3->setPosition(Vec2(64, 64));
    ClippingNode* loose = ClippingNode::create(stencil3);
    loose->setAlphaThreshold(0.5f);
    loose->addChild(fullLayer());
    Node* root = Node::create();
    // The green node is drawn over the red one. If both used one threshold, the right half would
    // come out green at 0.5 and empty at 0.9; red there needs both values to hold in the same
    // frame.
    root->addChild(loose, 0);
    root->addChild(strict, 1);
    render(root);
    EXPECT_EQ(pixel(40, 64), kGreenPixel) << "opaque half passes both";
    EXPECT_EQ(pixel(88, 64), kRedPixel) << "alpha 200 clips at 0.5 but not at 0.9";
}

TEST_F(DrawGLTest, NestedClippingUsesOneLayerPerLevel)
{
    // Filled in by callbacks that run inside the render call below. The locals are captured by
    // reference, so that call has to happen within this scope.
    GLint outerRef = -1, innerRef = -1, innerWrite = -1;
    ClippingNode* outer = ClippingNode::create(rectStencil(16, 16, 80, 80));
    ClippingNode* inner = ClippingNode::create(rectStencil(48, 48, 112, 112));
    outer->addChild(CallbackNode::create([&] { glGetIntegerv(GL_STENCIL_REF, &outerRef); }));
    outer->addChild(fullLayer(Color4B(0, 255, 0, 255)));
    // The squares span 16 to 80 and 48 to 112 and overlap from 48 to 80. The higher z draws the
    // inner node over the green layer.
    outer->addChild(inner, 1);
    inner->addChild(fullLayer());
    inner->addChild(CallbackNode::create([&] {
        glGetIntegerv(GL_STENCIL_REF, &innerRef);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &innerWrite);
    }));

    // Starts from an enabled test, so a node that simply switched the stencil test off at its end
    // would fail the comparison.
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xff);
    glStencilMask(0xff);
    const StencilState before = StencilState::read();
    render(outer);
    EXPECT_TRUE(StencilState::read() == before) << "restored after both levels, test still enabled";
    // The surface serves the whole program, so the state set here must not reach the next test.
    glDisable(GL_STENCIL_TEST);

    EXPECT_EQ(outerRef, 0b1) << "layer 0";
    EXPECT_EQ(innerRef, 0b11) << "layer 1 and the layer around it";
    // A level writes its own bit alone, which leaves the outer mask intact, but compares against
    // its bit and those below it: 0b10 | 0b01 = 0b11.
    EXPECT_EQ(innerWrite, 0b10);
    EXPECT_EQ(pixel(64, 64), kRedPixel) << "inside both";
    EXPECT_EQ(pixel(30, 30), kGreenPixel) << "inside the outer only";
    EXPECT_EQ(pixel(100, 100), 0u) << "inside the inner only";
    EXPECT_EQ(pixel(5, 5), 0u);
}

TEST_F(DrawGLTest, NestingDeeperThanTheStencilBitsStillDraws)
{
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    ClippingNode* outermost = ClippingNode::create(rectStencil(0, 0, 64, 128));
    ClippingNode* parent = outermost;
    // With 8 stencil bits the loop runs for levels 1 to 9, which makes ten clipping nodes with the
    // outermost: two more than there are bits.
    for (int level = 1; level < bits + 2; ++level) {
        // These stencils cover the whole surface, so the edge at x = 64 comes from the outermost
        // node alone.
        ClippingNode* clip = ClippingNode::create(rectStencil(0, 0, 128, 128));
        parent->addChild(clip);
        parent = clip;
    }
    parent->addChild(fullLayer());
    render(outermost);
    EXPECT_EQ(pixel(32, 64), kRedPixel);
    EXPECT_EQ(pixel(96, 64), 0u) << "the levels that have a bit still clip";
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    // A colour mask left off would make later draws invisible, so all four channels are checked.
    GLboolean colorMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    EXPECT_TRUE(colorMask[0] && colorMask[1] && colorMask[2] && colorMask[3]);

    // The layer index is back where it started.
    GLint ref = -1;
    ClippingNode* single = ClippingNode::create(rectStencil(0, 0, 128, 128));
    single->addChild(CallbackNode::create([&] { glGetIntegerv(GL_STENCIL_REF, &ref); }));
    render(single);
    // Layer 0 again. An index that had not been counted back down after the deep nesting would
    // give a different reference value.
    EXPECT_EQ(ref, 1);
}

TEST_F(DrawGLTest, StencilEntersAndExitsWithTheNode)
{
    DrawNode* stencil = rectStencil(0, 0, 10, 10);
    ClippingNode* clip = ClippingNode::create(stencil);
    // Called directly, without a scene. The stencil is not among the children, so the node has to
    // pass enter and exit on to it itself.
    clip->onEnter();
    EXPECT_TRUE(stencil->isRunning());
    clip->onExit();
    EXPECT_FALSE(stencil->isRunning());

    // Replacing keeps the new stencil alive and lets the old one go.
    stencil->retain();
    const unsigned before = stencil->getReferenceCount();
    // Setting the stencil that is already set must leave its count balanced, with neither a lost
    // nor an extra reference.
    clip->setStencil(stencil);
    EXPECT_EQ(stencil->getReferenceCount(), before);
    clip->setStencil(nullptr);
    EXPECT_EQ(stencil->getReferenceCount(), before - 1);
    stencil->release();
}

TEST_F(DrawGLTest, RectangleNodeScissorsItsChildren)
{
    // Origin and size, not two corners: x runs from 32 to 96 and y from 32 to 64. So (95, 63) is
    // the last pixel inside, and (64, 70) is outside by height alone.
    ClippingRectangleNode* rect = ClippingRectangleNode::create(Rect(32, 32, 64, 32));
    EXPECT_TRUE(rect->isClippingEnabled());
    EXPECT_EQ(rect->getClippingRegion().size, Size(64, 32));
    rect->addChild(fullLayer());
    render(rect);
    EXPECT_EQ(pixel(33, 33), kRedPixel);
    EXPECT_EQ(pixel(95, 63), kRedPixel);
    EXPECT_EQ(pixel(64, 70), 0u);
    EXPECT_EQ(pixel(100, 40), 0u);
    EXPECT_EQ(pixel(10, 10), 0u);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    // The region stays set but no longer applies, so the layer shows at (10, 10) as well.
    rect->setClippingEnabled(false);
    render(rect);
    EXPECT_EQ(pixel(10, 10), kRedPixel);

    // The origin moves with the node; the size is scaled by the node's and its ancestors' scales.
    ClippingRectangleNode* moved = ClippingRectangleNode::create(Rect(8, 8, 16, 16));
    moved->addChild(fullLayer());
    moved->setPosition(Vec2(20, 20));
    Node* holder = Node::create();
    holder->setScale(2.0f);
    holder->addChild(moved);
    render(holder);
    // World origin (2 * (20 + 8)) = 56, size 16 * 2 = 32.
    EXPECT_EQ(pixel(57, 57), kRedPixel);
    EXPECT_EQ(pixel(87, 87), kRedPixel);
    EXPECT_EQ(pixel(54, 60), 0u);
    EXPECT_EQ(pixel(90, 60), 0u);
}

TEST_F(DrawGLTest, NestedRectangleNodesIntersect)
{
    // The regions span 0 to 64 and 32 to 96, so 32 to 64 is left to draw in.
    ClippingRectangleNode* outer = ClippingRectangleNode::create(Rect(0, 0, 64, 64));
    ClippingRectangleNode* inner = ClippingRectangleNode::create(Rect(32, 32, 64, 64));
    inner->addChild(fullLayer());
    outer->addChild(inner);
    render(outer);
    EXPECT_EQ(pixel(48, 48), kRedPixel);
    EXPECT_EQ(pixel(80, 80), 0u) << "outside the outer region";
    EXPECT_EQ(pixel(20, 20), 0u) << "outside the inner region";

    // Disjoint regions: size zero, nothing drawn.
    ClippingRectangleNode* outer2 = ClippingRectangleNode::create(Rect(0, 0, 32, 32));
    ClippingRectangleNode* away = ClippingRectangleNode::create(Rect(64, 64, 32, 32));
    away->addChild(fullLayer());
    outer2->addChild(away);
    render(outer2);
    // Counts over the whole surface, so a stray pixel anywhere fails, not just one at a chosen
    // probe.
    EXPECT_EQ(talp::test::countPixels(0, 0, kViewSize, kViewSize, [](const talp::test::Pixel& p) { return p.a; }), 0);

    // A sibling drawn after the inner node is no longer clipped by the outer one.
    ClippingRectangleNode* outer3 = ClippingRectangleNode::create(Rect(0, 0, 64, 64));
    ClippingRectangleNode* inner3 = ClippingRectangleNode::create(Rect(0, 0, 16, 16));
    inner3->addChild(fullLayer(Color4B(0, 255, 0, 255)));
    // The z values fix the order: the inner node is entered and left before the red layer is
    // drawn. (100, 100) lies outside both regions.
    outer3->addChild(inner3, 0);
    outer3->addChild(fullLayer(), 1);
    render(outer3);
    EXPECT_EQ(pixel(100, 100), kRedPixel);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}
