// Design resolution policies, viewport and scissor boxes, the touch slots, and
// the surface formats asked for by the GL context attributes.
#include "DirectorTestSupport.h"

#include <map>
#include <set>

#include "talp/platform/GLExtensions.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Touch.h"

namespace talp {
namespace test {
namespace {

// A view without a surface, for the layout arithmetic. Made on the stack, so never
// autoreleased: a later clear of the pool would release the dead object.
class BareView : public GLView
{
public:
    void end() override {}
    bool isOpenGLReady() override { return false; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
};

// One row of the policy table: what a 1920 x 1080 frame must yield for a 960 x 640 design under
// the given policy. The viewport is in frame pixels, while the visible size and origin are in
// design units.
struct PolicyCase
{
    ResolutionPolicy policy;
    float scaleX, scaleY;
    Rect viewport;
    Size design;
    Size visibleSize;
    Vec2 visibleOrigin;
};

TEST(GLViewLayout, DesignResolutionPolicies)
{
    // The axis ratios are 1920 / 960 = 2 and 1080 / 640 = 1.6875. Fit takes the smaller: 960 *
    // 1.6875 = 1620 wide, so (1920 - 1620) / 2 = 150 is left at each side. Cover takes the larger:
    // 1280 high, so y = (1080 - 1280) / 2 = -100, and 100 / 2 = 50 design units are cut off below.
    // KeepHeight widens the design to 1920 / 1.6875 = 1137.8, rounded up to 1138, which makes the
    // viewport 1920.375 wide and starts it at -0.1875.
    const PolicyCase cases[] = {
        {ResolutionPolicy::Fit, 1.6875f, 1.6875f, Rect(150, 0, 1620, 1080), Size(960, 640), Size(960, 640), Vec2(0, 0)},
        {ResolutionPolicy::Cover, 2.0f, 2.0f, Rect(0, -100, 1920, 1280), Size(960, 640), Size(960, 540), Vec2(0, 50)},
        {ResolutionPolicy::KeepHeight, 1.6875f, 1.6875f, Rect(-0.1875f, 0, 1920.375f, 1080), Size(1138, 640),
         Size(1138, 640), Vec2(0, 0)},
        {ResolutionPolicy::KeepWidth, 2.0f, 2.0f, Rect(0, 0, 1920, 1080), Size(960, 540), Size(960, 540), Vec2(0, 0)},
        {ResolutionPolicy::Stretch, 2.0f, 1.6875f, Rect(0, 0, 1920, 1080), Size(960, 640), Size(960, 640), Vec2(0, 0)},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        // A new view for each row, so that no policy starts from the scales of the one before.
        BareView view;
        view.setFrameSize(1920, 1080);
        view.setDesignResolutionSize(960, 640, c.policy);
        EXPECT_FLOAT_EQ(view.getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(view.getScaleY(), c.scaleY);
        const Rect& vp = view.getViewPortRect();
        EXPECT_NEAR(vp.origin.x, c.viewport.origin.x, 1e-3f);
        EXPECT_NEAR(vp.origin.y, c.viewport.origin.y, 1e-3f);
        EXPECT_NEAR(vp.size.width, c.viewport.size.width, 1e-3f);
        EXPECT_NEAR(vp.size.height, c.viewport.size.height, 1e-3f);
        EXPECT_FLOAT_EQ(view.getDesignResolutionSize().width, c.design.width);
        EXPECT_FLOAT_EQ(view.getDesignResolutionSize().height, c.design.height);
        EXPECT_FLOAT_EQ(view.getVisibleSize().width, c.visibleSize.width);
        EXPECT_FLOAT_EQ(view.getVisibleSize().height, c.visibleSize.height);
        EXPECT_FLOAT_EQ(view.getVisibleOrigin().x, c.visibleOrigin.x);
        EXPECT_FLOAT_EQ(view.getVisibleOrigin().y, c.visibleOrigin.y);
        EXPECT_EQ(view.getResolutionPolicy(), c.policy);
    }
}

TEST(GLViewLayout, ZeroSidesAreRefusedAndFrameSizeLeavesTheScales)
{
    BareView view;
    view.setFrameSize(1920, 1080);
    view.setDesignResolutionSize(960, 640, ResolutionPolicy::Fit);
    // Cover would give a scale of 2, so a refused call shows in both checks below: the policy is
    // still Fit and the scale still 1.6875.
    view.setDesignResolutionSize(0, 640, ResolutionPolicy::Cover);
    view.setDesignResolutionSize(960, 0, ResolutionPolicy::Cover);
    EXPECT_EQ(view.getResolutionPolicy(), ResolutionPolicy::Fit);
    EXPECT_FLOAT_EQ(view.getScaleX(), 1.6875f);

    // A new frame size replaces the design size with its own, 100 here, but leaves the scale and
    // the viewport of the last policy until a design resolution is set again.
    view.setFrameSize(100, 100);
    EXPECT_FLOAT_EQ(view.getScaleX(), 1.6875f);
    EXPECT_FLOAT_EQ(view.getDesignResolutionSize().width, 100);
    EXPECT_FLOAT_EQ(view.getViewPortRect().origin.x, 150);
}

class GLViewTest : public DirectorTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the listener is registered with its director.
        DirectorTest::SetUp();
        listener = EventListenerTouchAllAtOnce::create();
        // Builds one callback per phase. Each call appends one Record holding the slot ids of its
        // touches in the order delivered, so the number of events is the number of hand-overs, not
        // of fingers.
        auto record = [this](const char* phase) {
            return [this, phase](const std::vector<Touch*>& touches, Event*) {
                std::vector<int> ids;
                for (Touch* t : touches) {
                    ids.push_back(t->getID());
                    // Keyed by the slot id that getID gives, not by the platform's finger id:
                    // finger 303 in slot 0 would overwrite last[0].
                    last[t->getID()] = t->getLocationInView();
                }
                events.push_back({phase, ids});
            };
        };
        listener->onTouchesBegan = record("began");
        listener->onTouchesMoved = record("moved");
        listener->onTouchesEnded = record("ended");
        listener->onTouchesCancelled = record("cancelled");
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    }
    void TearDown() override
    {
        // Let no touch outlive the test: slots are process-wide.
        std::vector<SurfaceView::TouchPoint> all;
        // Ids already lifted are in the set too. Cancelling by everything ever begun spares the
        // tests from tracking which fingers are still down.
        for (intptr_t id : usedIds)
            all.push_back({id, 0, 0});
        // Has to precede the base TearDown, since surface() goes through the fixture's view and
        // the cancel may still call the listener above.
        surface()->touchesCancelled(all);
        DirectorTest::TearDown();
    }

    SurfaceView* surface() { return view->getSurfaceView(); }
    // Notes the ids before passing the report on. A test that called touchesBegan on the surface
    // directly would leave its fingers out of the clean-up in TearDown.
    void begin(const std::vector<SurfaceView::TouchPoint>& points)
    {
        for (const auto& p : points)
            usedIds.insert(p.id);
        surface()->touchesBegan(points);
    }
    void down(intptr_t id, float x = 0, float y = 0) { begin({{id, x, y}}); }
    void up(intptr_t id) { surface()->touchesEnded({{id, 0, 0}}); }

    // One listener call: its phase and the slot ids it carried.
    struct Record
    {
        std::string phase;
        std::vector<int> ids;
    };
    EventListenerTouchAllAtOnce* listener = nullptr;
    std::vector<Record> events;
    std::map<int, Vec2> last;
    std::set<intptr_t> usedIds;
};

TEST_F(GLViewTest, ViewportAndScissorInDesignPoints)
{
    view->setDesignResolutionSize(480, 480, ResolutionPolicy::Fit);
    // Scale 4/3, the viewport centred at x = 160.
    view->setViewPortInPoints(30, 60, 300, 150);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, box);
    // x = 30 * 4/3 + 160 = 200 and y = 60 * 4/3 = 80. The size is scaled without the offset: 300 *
    // 4/3 = 400 and 150 * 4/3 = 200.
    EXPECT_EQ(box[0], 200);
    EXPECT_EQ(box[1], 80);
    EXPECT_EQ(box[2], 400);
    EXPECT_EQ(box[3], 200);

    // The test is switched through plain GL here and below, and isScissorEnabled has to follow
    // both changes.
    glEnable(GL_SCISSOR_TEST);
    view->setScissorInPoints(30, 60, 300, 150);
    EXPECT_TRUE(view->isScissorEnabled());
    const Rect scissor = view->getScissorRect();
    // The box comes back in design points, the reverse of the sum above: (200 - 160) / (4/3) = 30.
    // The tolerance allows for the rounding of that division.
    EXPECT_NEAR(scissor.origin.x, 30, 1e-3f);
    EXPECT_NEAR(scissor.origin.y, 60, 1e-3f);
    EXPECT_NEAR(scissor.size.width, 300, 1e-3f);
    EXPECT_NEAR(scissor.size.height, 150, 1e-3f);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_FALSE(view->isScissorEnabled());

    // The director's view lays the director out.
    EXPECT_FLOAT_EQ(director->getWinSize().width, 480);
    EXPECT_FLOAT_EQ(director->getVisibleSize().height, 480);
}

TEST_F(GLViewTest, ALiftedFingersSlotIsReused)
{
    down(101);
    down(202);
    up(101);
    down(303);
    // An assertion that stops the test, because the lines below index the events.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].ids, std::vector<int>{0});
    EXPECT_EQ(events[1].ids, std::vector<int>{1});
    EXPECT_EQ(events[2].phase, "ended");
    EXPECT_EQ(events[2].ids, std::vector<int>{0});
    // Finger 303 gets slot 0, the lowest free one, although slot 1 is still held by finger 202; it
    // does not go on to slot 2.
    EXPECT_EQ(events[3].ids, std::vector<int>{0});
}

TEST_F(GLViewTest, FifteenSlotsAndReuseAfterThem)
{
    std::vector<SurfaceView::TouchPoint> fingers;
    for (intptr_t id = 0; id < 16; ++id)
        fingers.push_back({1000 + id, 1, 1});
    // Sixteen in one platform report: the hand-over goes ten at a time.
    begin(fingers);
    // Fifteen of the sixteen fingers find a slot, and they are delivered as ten and then five.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].ids.size(), 10u);
    EXPECT_EQ(events[1].ids, (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_EQ(view->getAllTouches().size(), 15u);

    // The sixteenth finger was ignored: moving it reports nothing.
    events.clear();
    surface()->touchesMoved({{1015, 5, 5}});
    EXPECT_TRUE(events.empty());

    // Finger 1007 was the eighth to go down and holds slot 7. Lifting it frees that slot for
    // finger 2000; finger 2001 then finds all fifteen taken and causes no event.
    up(1007);
    down(2000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].ids, std::vector<int>{7});
    down(2001);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(GLViewTest, KnownBeginsAndUnknownMovesAreIgnored)
{
    down(5, 10, 10);
    // The same id again without a lift between: no second "began" is delivered.
    down(5, 20, 20);
    EXPECT_EQ(events.size(), 1u);
    surface()->touchesMoved({{6, 1, 1}});
    EXPECT_EQ(events.size(), 1u);
    // A report mixing an unknown and a known finger is filtered, not dropped: finger 5 still
    // moves, and its slot 0 is the single id delivered.
    surface()->touchesMoved({{6, 1, 1}, {5, 30, 40}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].phase, "moved");
    EXPECT_EQ(events[1].ids, std::vector<int>{0});
    EXPECT_EQ(last[0], Vec2(30, 40));

    surface()->touchesEnded({{6, 0, 0}});
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(GLViewTest, EndingAllTouchesReleasesThem)
{
    down(1);
    down(2);
    Touch* kept = view->getAllTouches().at(0);
    // Keeps the object readable after the view has let go of it, so that its count can be checked.
    kept->retain();
    surface()->touchesEnded({{1, 0, 0}, {2, 0, 0}});
    EXPECT_TRUE(view->getAllTouches().empty());
    // The slot's reference is gone; only the test's own is left.
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
}

TEST_F(GLViewTest, TouchesArriveInDesignUnitsFromSurfacePixels)
{
    surface()->setContentScaleFactor(3.0f);
    down(9, 100, 50);
    // The platform's points are multiplied by the content scale factor: 100 * 3 = 300 and 50 * 3 =
    // 150.
    EXPECT_EQ(last[0], Vec2(300, 150));
    // Frees slot 0, so that finger 10 below lands in last[0] again.
    up(9);
    surface()->setContentScaleFactor(1.0f);

    view->setDesignResolutionSize(480, 480, ResolutionPolicy::Fit);
    down(10, 160 + 40, 80);
    // The viewport offset is taken off before the division by the scale: (200 - 160) / (4/3) = 30,
    // and 80 / (4/3) = 60. The y is not flipped, which would give 420.
    EXPECT_NEAR(last[0].x, 30, 1e-4f);
    EXPECT_NEAR(last[0].y, 60, 1e-4f);
}

TEST(GLViewFormats, ContextAttributesChooseTheSurfaceFormats)
{
    // Red, green, blue, alpha, depth and stencil bits, in that order.
    GLContextAttrs small = {5, 6, 5, 0, 16, 0};
    GLView::setGLContextAttrs(small);
    // Reads the attributes just set, so the two calls have to stay in this order.
    GLViewImpl::convertContextAttrs();
    // The formats chosen last the process: only its first run of this case sees the small ones.
    static bool firstRun = true;
    if (firstRun) {
        EXPECT_EQ(GLViewImpl::getPixelFormat(), static_cast<unsigned>(GL_RGB565));
        EXPECT_EQ(GLViewImpl::getDepthFormat(), static_cast<unsigned>(GL_DEPTH_COMPONENT16));
    }
    firstRun = false;

    GLContextAttrs full = {8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(full);
    GLViewImpl::convertContextAttrs();
    EXPECT_EQ(GLViewImpl::getPixelFormat(), static_cast<unsigned>(GL_RGBA8_OES));
    EXPECT_EQ(GLViewImpl::getDepthFormat(), static_cast<unsigned>(GL_DEPTH24_STENCIL8_OES));
    const GLContextAttrs read = GLView::getGLContextAttrs();
    EXPECT_EQ(read.depthBits, 24);
    EXPECT_EQ(read.stencilBits, 8);

    // Smaller attributes afterwards keep the formats already chosen.
    GLView::setGLContextAttrs(small);
    GLViewImpl::convertContextAttrs();
    EXPECT_EQ(GLViewImpl::getPixelFormat(), static_cast<unsigned>(GL_RGBA8_OES));
}

} // namespace
} // namespace test
} // namespace talp
