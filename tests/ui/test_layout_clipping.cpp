// The layout container drawn for real: colour and image backgrounds, stencil and
// scissor clipping read back as pixels, nested clipping with the GL state
// restored, and the cached scissor rectangle.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "UITestSupport.h"
#include "talp/render/GroupCommand.h"
#include "talp/scene/LayerColor.h"
#include "talp/ui/Layout.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Builds Layout trees, renders them through renderNode() and judges the result by reading
// framebuffer pixels back. Clipping tests take a layout from clipping(), put an oversized
// redFill() inside it and compare at() samples and countPixels() totals with the rectangle that
// should survive. Pixel reads describe the latest renderNode() call, so each change to a layout
// has to be followed by another render before it can be checked. StencilState brackets a draw to
// show that nested clipping puts the global GL state back. The remaining tests cover background
// colours and images, the cached clipping rectangle and cloning.
constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kGreen = 0x00ff00ff;
// Alpha is zero too: this is what a pixel reads as when nothing was drawn on it, so comparing with
// it checks for absence and not for a dark colour.
constexpr uint32_t kBlack = 0x00000000;
// Differs from kBlack only in alpha, which lets a test tell a sprite that was drawn black from a
// spot that was never drawn.
constexpr uint32_t kOpaqueBlack = 0x000000ff;

// Snapshot of the GL stencil settings, taken before and after a draw. GL state is global to the
// context, so anything a clipping layout left changed would affect whatever is drawn next.
struct StencilState
{
    GLboolean enabled;
    GLint writeMask, func, ref, valueMask, fail, depthFail, depthPass;
    // The depth write mask is compared along with the stencil values, so a clip pass that switched
    // depth writes off and did not switch them back on would show up as well.
    GLboolean depthWrite;

    static StencilState read()
    {
        // Zeroed first because a glGet call that raises an error leaves its output untouched; two
        // snapshots then still compare defined values.
        StencilState s{};
        s.enabled = glIsEnabled(GL_STENCIL_TEST);
        // In GLES2 these plain stencil enums report the front-face settings; the back face has
        // enums of its own.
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
    bool operator==(const StencilState& o) const
    {
        return enabled == o.enabled && writeMask == o.writeMask && func == o.func && ref == o.ref &&
               valueMask == o.valueMask && fail == o.fail && depthFail == o.depthFail && depthPass == o.depthPass &&
               depthWrite == o.depthWrite;
    }
};

class LayoutClippingTest : public UITest
{
protected:
    // Returns a layout that already clips. pos is the lower-left corner of the clipped area: pos
    // (50, 50) with size 100 x 80 covers x 50 to 150 and y 50 to 130.
    static Layout* clipping(Layout::ClippingType type, const Vec2& pos, const Size& size)
    {
        Layout* layout = Layout::create();
        layout->setContentSize(size);
        layout->setPosition(pos);
        // The type is chosen before clipping goes on, so the layout starts out in the mode under
        // test; changing the type while clipping is on has its own test below.
        layout->setClippingType(type);
        layout->setClippingEnabled(true);
        return layout;
    }
    // A square as large as the view, so any clipping that fails leaves red far outside the layout.
    // Callers shift it by a negative offset because a child's position is relative to its layout.
    static LayerColor* redFill()
    {
        return LayerColor::create(Color4B(255, 0, 0, 255), float(kUIViewSize), float(kUIViewSize));
    }
    static uint32_t at(int x, int y) { return readPixel(x, y).rgba(); }
};

TEST_F(LayoutClippingTest, SingleClippingLayoutCutsItsChildrenToItsRectangle)
{
    for (auto type : {Layout::ClippingType::STENCIL, Layout::ClippingType::SCISSOR}) {
        Layout* layout = clipping(type, Vec2(50, 50), Size(100, 80));
        LayerColor* fill = redFill();
        // Cancels the layout's own (50, 50), so the fill starts at the view's origin and reaches
        // past all four edges of the clip.
        fill->setPosition(-50, -50);
        layout->addChild(fill);
        renderNode(layout);
        const int type_ = static_cast<int>(type);
        // The clip spans x 50 to 150 and y 50 to 130. Samples stay a pixel or two away from each
        // edge, so rounding at the border cannot decide them; the exact extent is left to the
        // count below.
        EXPECT_EQ(at(51, 51), kRed) << type_;
        EXPECT_EQ(at(148, 128), kRed) << type_;
        EXPECT_EQ(at(48, 60), kBlack) << type_;
        EXPECT_EQ(at(152, 60), kBlack) << type_;
        EXPECT_EQ(at(60, 132), kBlack) << type_;
        EXPECT_EQ(at(60, 48), kBlack) << type_;
        // Counting the whole view catches holes and stray pixels the six samples miss: exactly
        // 8000 red pixels must remain.
        EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, [](const Pixel& p) { return p.r == 255; }), 100 * 80)
            << type_;
        // A scissor test left enabled would cut every later draw in the context, the other tests'
        // included.
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    }
}

// A group command takes a render queue id; one given back is the next one handed out. Layouts
// that never clip take none, so the id a probe gave back is the next probe's again.
TEST_F(LayoutClippingTest, LayoutsThatNeverClipTakeNoRenderQueue)
{
    int freed = 0;
    {
        // The inner scope matters: the probe has to be destroyed, giving its id back, before any
        // layout is created.
        GroupCommand probe;
        freed = probe.getRenderQueueId();
    }
    ASSERT_NE(freed, 0);
    Vector<Layout*> layouts;
    // If even one of these took an id, it would be the freed one, and the probe after the render
    // would get a different number.
    for (int i = 0; i < 20; ++i) {
        Layout* layout = Layout::create();
        layout->setContentSize(Size(20, 20));
        layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
        layouts.pushBack(layout);
        scene->addChild(layout);
    }
    // Rendered before probing, so that an id taken only at draw time would be noticed as well.
    renderNode(scene);
    {
        GroupCommand probe;
        EXPECT_EQ(probe.getRenderQueueId(), freed);
    }
    // One that starts clipping takes its queue then, and still clips.
    Layout* layout = layouts.at(0);
    // This layout has already been drawn unclipped, so the switch is tested on a used layout and
    // not on a fresh one.
    layout->setClippingEnabled(true);
    layout->setPosition(Vec2(50, 50));
    LayerColor* fill = redFill();
    fill->setPosition(-50, -50);
    layout->addChild(fill);
    renderNode(layout);
    EXPECT_EQ(at(51, 51), kRed);
    EXPECT_EQ(at(48, 60), kBlack);
    {
        // The clipping layout still holds the freed id, so a new probe has to be given another
        // one.
        GroupCommand probe;
        EXPECT_NE(probe.getRenderQueueId(), freed);
    }
}

TEST_F(LayoutClippingTest, NestedStencilLayoutsShowOnlyTheOverlapAndRestoreState)
{
    // Starts from a known state, so the final check that the stencil test is off does not depend
    // on what ran earlier.
    glDisable(GL_STENCIL_TEST);
    const StencilState before = StencilState::read();
    // Outer covers 0 to 100 and inner 50 to 150 on both axes, leaving a 50 x 50 overlap from (50,
    // 50) to (100, 100).
    Layout* outer = clipping(Layout::ClippingType::STENCIL, Vec2(0, 0), Size(100, 100));
    Layout* inner = clipping(Layout::ClippingType::STENCIL, Vec2(50, 50), Size(100, 100));
    outer->addChild(inner);
    LayerColor* fill = redFill();
    fill->setPosition(-50, -50);
    inner->addChild(fill);
    // Drawn by the outer layout after the inner one closed: clipped by the outer shape only.
    LayerColor* after = LayerColor::create(Color4B(0, 255, 0, 255), 30, 30);
    // The green layer covers x 90 to 120 and y 0 to 30: partly inside the outer shape, wholly
    // outside the inner one.
    after->setPosition(90, 0);
    // Order 5 puts it after the inner layout, which has the default order, so it is drawn once the
    // inner clip has been undone.
    outer->addChild(after, 5);
    renderNode(outer);
    EXPECT_EQ(at(75, 75), kRed);
    EXPECT_EQ(at(99, 99), kRed);
    EXPECT_EQ(at(101, 75), kBlack);
    EXPECT_EQ(at(75, 101), kBlack);
    EXPECT_EQ(at(25, 25), kBlack);
    // Green here proves that the inner shape no longer applies; black at x 105 proves that the
    // outer one still does.
    EXPECT_EQ(at(95, 10), kGreen);
    EXPECT_EQ(at(105, 10), kBlack);
    // The green layer has a red component of 0, so it does not disturb this count.
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, [](const Pixel& p) { return p.r == 255; }), 50 * 50);
    EXPECT_TRUE(StencilState::read() == before);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

TEST_F(LayoutClippingTest, NestedScissorRectangleIsIntersectedWithTheOuterOne)
{
    Layout* outer = clipping(Layout::ClippingType::SCISSOR, Vec2(0, 50), Size(100, 100));
    // Relative to the outer layout, so in world space this is (20, 30) to (70, 80). The outer one
    // starts at y 50, which cuts 20 off the bottom and leaves a height of 30.
    Layout* inner = clipping(Layout::ClippingType::SCISSOR, Vec2(20, -20), Size(50, 50));
    outer->addChild(inner);
    const Rect r = inner->worldClippingRect();
    EXPECT_FLOAT_EQ(r.origin.x, 20);
    EXPECT_FLOAT_EQ(r.origin.y, 50);
    EXPECT_FLOAT_EQ(r.size.width, 50);
    EXPECT_FLOAT_EQ(r.size.height, 30);

    LayerColor* fill = redFill();
    fill->setPosition(-100, -100);
    inner->addChild(fill);
    renderNode(outer);
    EXPECT_EQ(at(25, 55), kRed);
    // (25, 45) is inside the inner layout's own rectangle but below the outer one, so it is black
    // only if the two were intersected.
    EXPECT_EQ(at(25, 45), kBlack);
    EXPECT_EQ(at(75, 55), kBlack);
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, [](const Pixel& p) { return p.r == 255; }), 50 * 30);
}

TEST_F(LayoutClippingTest, ScissorRectangleIsCachedUntilTheSizeChanges)
{
    Layout* layout = clipping(Layout::ClippingType::SCISSOR, Vec2(10, 10), Size(50, 50));
    // This first query computes the rectangle and fills the cache, so it must come before the move
    // for the next check to mean anything.
    EXPECT_FLOAT_EQ(layout->worldClippingRect().origin.x, 10);
    layout->setPosition(Vec2(30, 10));
    // Moving the layout does not refresh the cache, so the old x of 10 is still returned.
    EXPECT_FLOAT_EQ(layout->worldClippingRect().origin.x, 10);
    layout->setContentSize(Size(60, 50));
    // The size change drops the cached rectangle, and the recomputed one picks up the earlier move
    // together with the new width.
    EXPECT_FLOAT_EQ(layout->worldClippingRect().origin.x, 30);
    EXPECT_FLOAT_EQ(layout->worldClippingRect().size.width, 60);
}

TEST_F(LayoutClippingTest, SwitchingClippingTypeKeepsClippingOn)
{
    Layout* layout = clipping(Layout::ClippingType::STENCIL, Vec2(50, 50), Size(100, 80));
    // Changed while clipping is on: the layout has to leave stencil mode and enter scissor mode
    // without the caller enabling it again.
    layout->setClippingType(Layout::ClippingType::SCISSOR);
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_EQ(layout->getClippingType(), Layout::ClippingType::SCISSOR);
    LayerColor* fill = redFill();
    fill->setPosition(-50, -50);
    layout->addChild(fill);
    renderNode(layout);
    EXPECT_EQ(at(48, 60), kBlack);
    EXPECT_EQ(at(60, 60), kRed);
    layout->setClippingEnabled(false);
    renderNode(layout);
    // (10, 10) lies outside the layout, whose corner is at (50, 50), so red here shows that the
    // child is no longer cut.
    EXPECT_EQ(at(10, 10), kRed);
}

TEST_F(LayoutClippingTest, BackgroundColourTypesReplaceEachOther)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(60, 40));
    layout->setPosition(Vec2(20, 20));
    layout->setBackGroundColor(Color3B(255, 0, 0));
    // The two overloads store separate colours, one for SOLID and one for GRADIENT; the type set
    // later picks between them. Both gradient ends are the same green, so any sampled pixel has an
    // exact expected value.
    layout->setBackGroundColor(Color3B(0, 255, 0), Color3B(0, 255, 0));
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    renderNode(layout);
    EXPECT_EQ(at(30, 30), kRed);
    layout->setBackGroundColorType(Layout::BackGroundColorType::GRADIENT);
    renderNode(layout);
    EXPECT_EQ(at(30, 30), kGreen);
    // The layout ends at x 80, so the background must not reach 85.
    EXPECT_EQ(at(85, 30), kBlack);
    layout->setBackGroundColorType(Layout::BackGroundColorType::NONE);
    renderNode(layout);
    EXPECT_EQ(at(30, 30), kBlack);

    // The layer follows a size change.
    layout->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    layout->setContentSize(Size(100, 40));
    renderNode(layout);
    // x 110 is covered only by the new width (20 to 120); the old one ended at 80.
    EXPECT_EQ(at(110, 30), kRed);
    layout->setBackGroundColorOpacity(0);
    renderNode(layout);
    EXPECT_EQ(at(30, 30), kBlack);
}

TEST_F(LayoutClippingTest, BackgroundImageIsCentredAndSlicedOnRequest)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(100, 60));
    layout->setBackGroundImageScale9Enabled(true); // before any image: an empty renderer
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size::ZERO);
    layout->setBackGroundImage("");
    layout->setBackGroundImage(uiFixture("red.png"));
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size(100, 60)); // sliced to the layout
    renderNode(layout);
    EXPECT_EQ(at(2, 2), kRed);
    EXPECT_EQ(at(97, 57), kRed);
    EXPECT_EQ(at(102, 30), kBlack);

    layout->setBackGroundImageScale9Enabled(false);
    layout->setBackGroundImage(uiFixture("green.png"));
    // Without slicing the image keeps its own 40 x 20 and is centred in 100 x 60, covering x 30 to
    // 70 and y 20 to 40. That makes (25, 30) black, and also shows that the earlier red image is
    // gone.
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size(40, 20));
    renderNode(layout);
    EXPECT_EQ(at(50, 30), kGreen);
    EXPECT_EQ(at(25, 30), kBlack);
    layout->removeBackGroundImage();
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size::ZERO);
    renderNode(layout);
    EXPECT_EQ(at(50, 30), kBlack);
}

TEST_F(LayoutClippingTest, BackgroundImageLookGivenBeforeTheImageIsKept)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(100, 60));
    EXPECT_EQ(layout->getBackGroundImageColor(), Color3B::WHITE);
    EXPECT_EQ(layout->getBackGroundImageOpacity(), 255);
    EXPECT_TRUE(layout->getBackGroundImageCapInsets().equals(Rect::ZERO));

    // A red tint takes a green image to black; the look set first is the image's.
    layout->setBackGroundImageColor(Color3B(255, 0, 0));
    layout->setBackGroundImageOpacity(200);
    layout->setBackGroundImage(uiFixture("green.png"));
    EXPECT_EQ(layout->getBackGroundImageColor(), Color3B(255, 0, 0));
    EXPECT_EQ(layout->getBackGroundImageOpacity(), 200);
    // Back to full opacity before drawing, since the comparison below needs an alpha of exactly
    // 255.
    layout->setBackGroundImageOpacity(255);
    renderNode(layout);
    // The tint multiplies per channel: green (0, 255, 0) by red (255, 0, 0) gives 0 in all three,
    // while alpha stays 255.
    EXPECT_EQ(at(50, 30), kOpaqueBlack);
    layout->setBackGroundImageColor(Color3B::WHITE);
    renderNode(layout);
    EXPECT_EQ(at(50, 30), kGreen);

    // Insets given before scale-9 is on are kept for it, and a clone takes image and insets
    // (slicing the image it loads to its size).
    const Rect insets(2, 2, 30, 10);
    layout->setBackGroundImageCapInsets(insets);
    layout->setBackGroundImageScale9Enabled(true);
    EXPECT_TRUE(layout->getBackGroundImageCapInsets().equals(insets));
    // Turning scale-9 on does not resize an image that is already loaded. Loading one while it is
    // on does, which is why the clone below reports 100 x 60.
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size(40, 20));
    auto* copy = dynamic_cast<Layout*>(layout->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->getBackGroundImageCapInsets().equals(insets));
    EXPECT_EQ(copy->getBackGroundImageTextureSize(), Size(100, 60));
    renderNode(copy);
    EXPECT_EQ(at(50, 30), kGreen);

    // Removing the image keeps its look for the next one.
    layout->setBackGroundImageColor(Color3B(255, 0, 0));
    layout->removeBackGroundImage();
    EXPECT_EQ(layout->getBackGroundImageTextureSize(), Size::ZERO);
    EXPECT_EQ(layout->getBackGroundImageColor(), Color3B(255, 0, 0));
    EXPECT_TRUE(layout->getBackGroundImageCapInsets().equals(insets));
}

TEST_F(LayoutClippingTest, CloneCopiesBackgroundAndClipping)
{
    Layout* model = Layout::create();
    model->setContentSize(Size(50, 50));
    model->setBackGroundColorType(Layout::BackGroundColorType::SOLID);
    model->setBackGroundColor(Color3B(255, 0, 0));
    model->setClippingType(Layout::ClippingType::SCISSOR);
    model->setClippingEnabled(true);
    model->setLayoutType(Layout::VERTICAL);
    model->setLoopFocus(true);
    auto* copy = dynamic_cast<Layout*>(model->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isClippingEnabled());
    EXPECT_EQ(copy->getClippingType(), Layout::ClippingType::SCISSOR);
    EXPECT_EQ(copy->getLayoutType(), Layout::VERTICAL);
    EXPECT_TRUE(copy->isLoopFocus());
    // Only the copy is rendered, so the red pixel comes from the copied background and not from
    // the model.
    renderNode(copy);
    EXPECT_EQ(at(10, 10), kRed);
}

} // namespace
