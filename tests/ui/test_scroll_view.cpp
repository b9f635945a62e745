// The scroll view driven by touches through the dispatcher and by frames of a
// fixed time: bounce, inertia and its cap, takeover of drags on children, the
// jump and scroll-to table, and the inner-container size rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "talp/ui/ScrollView.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

using EventType = ScrollView::EventType;

// Feeds touches and fixed frame times to a scroll view and reads back the position of its inner
// container. The view helper makes a 100 x 150 window and records its events as integers, clearing
// them last so that setup leaves no trace. A container taller than the window starts aligned at
// the top: with a height of 450 its y is 150 - 450 = -300, and y = 0 shows the bottom. Tests drag
// or call a jump or scroll method, step the frames while an automatic scroll runs, then compare
// position, speed and events.
class ScrollViewTest : public UITest
{
protected:
    // A running 100 x 150 view at the window origin with an inner container of the given height.
    ScrollView* view(int direction, float innerHeight, float innerWidth = 100)
    {
        ScrollView* v = ScrollView::create();
        v->setDirection(direction);
        v->setContentSize(Size(100, 150));
        // The window size is set first because the inner container is never left smaller than the
        // window.
        v->setInnerContainerSize(Size(innerWidth, innerHeight));
        v->addEventListener([this](Ref*, EventType type) { events.push_back(static_cast<int>(type)); });
        scene->addChild(v);
        events.clear();
        return v;
    }
    bool saw(int event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    static float innerY(ScrollView* v) { return v->getInnerContainer()->getPosition().y; }
    static float innerX(ScrollView* v) { return v->getInnerContainer()->getPosition().x; }

    std::vector<int> events;
};

TEST_F(ScrollViewTest, BouncePullsAThirdPastTheEdgeAndSpringsBackIn02Seconds)
{
    ScrollView* v = view(ScrollView::VERTICAL, 450);
    v->setBounceEnabled(true);
    EXPECT_FLOAT_EQ(innerY(v), -300);
    began(Vec2(50, 75));
    moved(Vec2(50, 475));
    // The bottom may rise to 150 / 3 = 50 above the view's bottom, then it clamps.
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getBottomBoundary(), 50);
    EXPECT_TRUE(saw(static_cast<int>(EventType::SCROLL_TO_BOTTOM)));
    ended(Vec2(50, 475));
    EXPECT_TRUE(v->isBouncing());
    events.clear();
    step(0.05f, 3);
    // The spring back runs at constant speed, 50 points in 0.2 s. After 0.15 s a quarter is left,
    // 12.5, and the bounce event has to wait for the arrival.
    EXPECT_NEAR(v->getInnerContainer()->getBottomBoundary(), 12.5f, 0.01f);
    EXPECT_FALSE(saw(static_cast<int>(EventType::BOUNCE_BOTTOM)));
    step(0.05f);
    EXPECT_FLOAT_EQ(innerY(v), 0);
    EXPECT_TRUE(saw(static_cast<int>(EventType::BOUNCE_BOTTOM)));
    EXPECT_FALSE(v->isBouncing());
}

TEST_F(ScrollViewTest, WithoutBounceTheContainerStopsAtTheEdges)
{
    ScrollView* v = view(ScrollView::VERTICAL, 450);
    began(Vec2(50, 75));
    moved(Vec2(50, 875));
    // Dragging 800 points up stops at 0, and the drag back below stops at -300; neither goes past
    // the edge.
    EXPECT_FLOAT_EQ(innerY(v), 0);
    moved(Vec2(50, -500));
    EXPECT_FLOAT_EQ(innerY(v), -300);
    ended(Vec2(50, -500));
    EXPECT_TRUE(saw(static_cast<int>(EventType::SCROLL_TO_BOTTOM)));
    EXPECT_TRUE(saw(static_cast<int>(EventType::SCROLL_TO_TOP)));
}

TEST_F(ScrollViewTest, FlickStartsACappedDeceleratingInertia)
{
    ScrollView* v = view(ScrollView::VERTICAL, 5000);
    const float start = innerY(v);
    began(Vec2(50, 20));
    // Time passes between press and release because the speed depends on it. The drag covers 600
    // points in 0.3 s, which is 2000 points per second, and the cap brings that down to 1000.
    step(0.1f, 3);
    moved(Vec2(50, 620));
    ended(Vec2(50, 620));
    ASSERT_TRUE(v->isAutoScrolling());
    EXPECT_FLOAT_EQ(v->getAutoScrollSpeed(), 1000);
    EXPECT_FLOAT_EQ(v->getAutoScrollAcceleration(), -1000);
    step(0.1f, 9);
    EXPECT_TRUE(v->isAutoScrolling());
    // Exact distance under constant deceleration over 0.9 s: 1000 * 0.9 - 500 * 0.81.
    EXPECT_NEAR(innerY(v) - start, 600 + 495, 0.05f);
    // The last step travels the remaining 5 points to the stop: 1000 * 1 - 500 * 1.
    step(0.1f);
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_NEAR(innerY(v) - start, 600 + 500, 0.05f);
}

TEST_F(ScrollViewTest, VeryShortDragStartsNoInertia)
{
    ScrollView* v = view(ScrollView::VERTICAL, 5000);
    began(Vec2(50, 20));
    // Both drags cover 40 points and differ only in time: 0.016 s is too short to start inertia,
    // 0.02 s is enough.
    step(0.016f);
    moved(Vec2(50, 60));
    ended(Vec2(50, 60));
    EXPECT_FALSE(v->isAutoScrolling());
    began(Vec2(50, 20));
    step(0.02f);
    moved(Vec2(50, 60));
    ended(Vec2(50, 60));
    EXPECT_TRUE(v->isAutoScrolling());
    // A new press stops it.
    began(Vec2(50, 20));
    EXPECT_FALSE(v->isAutoScrolling());
    ended(Vec2(50, 20));
}

TEST_F(ScrollViewTest, DragOnAChildButtonBecomesAScrollAfterFivePoints)
{
    ScrollView* v = view(ScrollView::VERTICAL, 450);
    Widget* button = Widget::create();
    // With content adaptation off, the button keeps the size set here. It must cover the touch
    // point: (50, 75) in the window is (50, 375) in the container, which is scrolled by -300, and
    // the button spans 20 to 420.
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(80, 400));
    button->setAnchorPoint(Vec2::ZERO);
    button->setPosition(Vec2(10, 20));
    button->setTouchEnabled(true);
    std::vector<int> touches;
    int clicks = 0;
    button->addTouchEventListener([&](Ref*, Widget::TouchEventType t) { touches.push_back(static_cast<int>(t)); });
    button->addClickEventListener([&](Ref*) { ++clicks; });
    v->addChild(button);
    const float start = innerY(v);

    began(Vec2(50, 75));
    moved(Vec2(50, 79));
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_FLOAT_EQ(innerY(v), start);
    moved(Vec2(50, 81));
    EXPECT_FALSE(button->isHighlighted());
    // The view takes over 6 points from the press but scrolls only by the latest step, 79 to 81,
    // so the container does not jump by the whole distance.
    EXPECT_FLOAT_EQ(innerY(v), start + 2);
    ended(Vec2(50, 81));
    // The sequence ends with 3 where the tap below ends with 2: the takeover cancels the button's
    // touch, so no click follows.
    EXPECT_EQ(touches, (std::vector<int>{0, 1, 1, 3}));
    EXPECT_EQ(clicks, 0);

    // A tap that stays within the threshold still clicks.
    touches.clear();
    began(Vec2(50, 75));
    // The move is 2 points on each axis, about 2.8 in all, below the takeover distance of 5.
    moved(Vec2(52, 77));
    ended(Vec2(52, 77));
    EXPECT_EQ(touches, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollViewTest, ChildrenLiveInTheInnerContainerAndFollowItsLayoutType)
{
    ScrollView* v = view(ScrollView::VERTICAL, 450);
    Widget* a = Widget::create();
    Widget* b = Widget::create();
    for (Widget* w : {a, b}) {
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(50, 40));
        v->addChild(w);
    }
    // Child calls on the view are passed on to the inner container, so the container itself is not
    // counted among the children.
    EXPECT_EQ(v->getChildrenCount(), 2);
    EXPECT_EQ(v->getChildren().at(0), a);
    EXPECT_EQ(a->getParent(), v->getInnerContainer());
    v->setLayoutType(Layout::VERTICAL);
    EXPECT_EQ(v->getInnerContainer()->getLayoutType(), Layout::VERTICAL);
    // Rendering runs the layout pass that places the children; without it their positions would
    // not be set yet.
    renderNode(v);
    // Positions are centres, stacked down from the top at 450: the first 40-high child is at 430,
    // the second at 390.
    EXPECT_FLOAT_EQ(a->getPosition().y, 450 - 20);
    EXPECT_FLOAT_EQ(b->getPosition().y, 450 - 60);
    v->removeAllChildren();
    EXPECT_EQ(v->getInnerContainer()->getChildrenCount(), 0);
}

TEST_F(ScrollViewTest, JumpTable)
{
    struct Case
    {
        int direction;
        const char* op;
        float x, y;
    } cases[] = {
        {ScrollView::VERTICAL, "percentV50", 0, -150},
        {ScrollView::VERTICAL, "percentV150", 0, 150},
        {ScrollView::VERTICAL, "percentV-50", 0, -300},
        {ScrollView::VERTICAL, "bottom", 0, 0},
        {ScrollView::VERTICAL, "top", 0, -300},
        {ScrollView::VERTICAL, "bottomLeft", 0, -300}, // corners need both directions
        {ScrollView::BOTH, "bottomLeft", 0, 0},
        {ScrollView::BOTH, "topRight", -200, -300},
        {ScrollView::BOTH, "bottomRight", -200, 0},
        {ScrollView::BOTH, "right", -200, -300},
        {ScrollView::BOTH, "percentBoth", -100, -75},
        {ScrollView::HORIZONTAL, "percentH50", -100, -300},
        {ScrollView::HORIZONTAL, "percentH-50", 100, -300}, // only the far side is clamped
        {ScrollView::HORIZONTAL, "left", 0, -300},
    };
    for (const Case& c : cases) {
        ScrollView* v = view(c.direction, 450, 300);
        const std::string op = c.op;
        if (op == "percentV50") v->jumpToPercentVertical(50);
        if (op == "percentV150") v->jumpToPercentVertical(150);
        if (op == "percentV-50") v->jumpToPercentVertical(-50);
        if (op == "bottom") v->jumpToBottom();
        if (op == "top") v->jumpToTop();
        if (op == "bottomLeft") v->jumpToBottomLeft();
        if (op == "topRight") v->jumpToTopRight();
        if (op == "bottomRight") v->jumpToBottomRight();
        if (op == "right") v->jumpToRight();
        if (op == "left") v->jumpToLeft();
        if (op == "percentBoth") v->jumpToPercentBothDirection(Vec2(50, 75));
        if (op == "percentH50") v->jumpToPercentHorizontal(50);
        if (op == "percentH-50") v->jumpToPercentHorizontal(-50);
        EXPECT_FLOAT_EQ(innerX(v), c.x) << c.direction << " " << op;
        EXPECT_FLOAT_EQ(innerY(v), c.y) << c.direction << " " << op;
        // Jumps set the position without sending events. The helper cleared the list for this
        // case, so nothing is left over from the one before.
        EXPECT_TRUE(events.empty()) << op;
        scene->removeChild(v);
    }
}

TEST_F(ScrollViewTest, ScrollToTopAttenuatedStartsFastAndDecelerates)
{
    ScrollView* v = view(ScrollView::VERTICAL, 750);
    v->jumpToBottom();
    v->scrollToTop(1.0f, true);
    // The distance is 750 - 150 = 600. To cover it in 1 s while slowing evenly to a stop, the
    // start speed is twice the average, 1200, and the deceleration is 1200 / 1.
    EXPECT_FLOAT_EQ(v->getAutoScrollSpeed(), 1200);
    EXPECT_FLOAT_EQ(v->getAutoScrollAcceleration(), -1200);
    step(0.1f, 9);
    EXPECT_TRUE(v->isAutoScrolling());
    step(0.1f);
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_NEAR(innerY(v), -600, 0.05f);
}

TEST_F(ScrollViewTest, ScrollToTopAtConstantSpeedStopsExactlyThere)
{
    ScrollView* v = view(ScrollView::VERTICAL, 750);
    v->jumpToBottom();
    v->scrollToTop(2.0f, false);
    // Without attenuation the speed is plain distance over time, 600 / 2 = 300, so one second
    // leads to the midpoint. The event comes only on arrival.
    EXPECT_FLOAT_EQ(v->getAutoScrollSpeed(), 300);
    step(0.1f, 10);
    EXPECT_NEAR(innerY(v), -300, 0.01f);
    EXPECT_FALSE(saw(static_cast<int>(EventType::SCROLL_TO_TOP)));
    step(0.1f, 10);
    EXPECT_FLOAT_EQ(innerY(v), -600);
    EXPECT_TRUE(saw(static_cast<int>(EventType::SCROLL_TO_TOP)));
    EXPECT_FALSE(v->isAutoScrolling());
}

TEST_F(ScrollViewTest, ScrollWithNoTimeJumpsInsteadOfDividingByZero)
{
    ScrollView* v = view(ScrollView::VERTICAL, 750);
    v->jumpToBottom();
    v->scrollToTop(0.0f, true);
    EXPECT_FLOAT_EQ(innerY(v), -600);
    EXPECT_FALSE(v->isAutoScrolling());
    v->scrollToPercentVertical(100, 0.0f, false);
    EXPECT_FLOAT_EQ(innerY(v), 0);
    // Frames after the jump would show an automatic scroll left running, or a position spoilt by a
    // division by the zero time.
    step(0.1f, 3);
    EXPECT_TRUE(std::isfinite(innerY(v)));
    EXPECT_FLOAT_EQ(innerY(v), 0);
    v->scrollToBottomLeft(1.0f, true); // corners need both directions
    EXPECT_FALSE(v->isAutoScrolling());
}

TEST_F(ScrollViewTest, InnerContainerSizeRule)
{
    ScrollView* v = view(ScrollView::VERTICAL, 50, 50);
    // The requested 50 x 50 is raised to the window size on both axes.
    EXPECT_EQ(v->getInnerContainerSize(), Size(100, 150));
    v->setInnerContainerSize(Size(100, 450));
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getTopBoundary(), 150);
    v->setContentSize(Size(100, 200));
    // When the window grows, the container is moved so that its top edge stays on the window's
    // top.
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getTopBoundary(), 200);
}

TEST_F(ScrollViewTest, CloneKeepsDirectionBounceAndChildren)
{
    ScrollView* v = view(ScrollView::BOTH, 450, 300);
    v->setBounceEnabled(true);
    v->addChild(Widget::create());
    auto* copy = dynamic_cast<ScrollView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDirection(), ScrollView::BOTH);
    EXPECT_TRUE(copy->isBounceEnabled());
    EXPECT_EQ(copy->getInnerContainerSize(), Size(300, 450));
    // The clone counts one child, the widget added above, so its own inner container is not
    // mistaken for content.
    EXPECT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getDescription(), "ScrollView");
}

} // namespace
