// Touches reaching widgets through the event dispatcher: hit tests at the edges,
// refusals by disabled or hidden ancestors and by clipping layouts, and the
// began/moved/ended reports with click against cancelled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "talp/ui/Layout.h"
#include "talp/ui/Widget.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Sends touches at a widget and checks what comes back, from the hit test through to the click.
// touchable() builds the target most cases use and hooks its listeners to one shared list, so a
// case reads the order of reports as strings. A touch report carries its enum value as a number: 0
// for began, 1 for moved, 2 for ended and 3 for cancelled. The ancestor cases hang the same widget
// under disabled, hidden or clipping parents and expect the list to stay empty until the obstacle
// is gone.
class WidgetTouchTest : public UITest
{
protected:
    // A touch-enabled 40 x 20 widget with its lower-left corner at (50, 60).
    Widget* touchable(Node* parent)
    {
        Widget* w = Widget::create();
        // The explicit size below has to stand, because the points used by the cases are worked
        // out from 40 x 20.
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(40, 20));
        // With a zero anchor the position is the lower-left corner, so the widget covers x 50 to
        // 90 and y 60 to 80.
        w->setAnchorPoint(Vec2::ZERO);
        w->setPosition(Vec2(50, 60));
        w->setTouchEnabled(true);
        w->addTouchEventListener([this](Ref*, Widget::TouchEventType type) {
            events.push_back("touch" + std::to_string(static_cast<int>(type)));
        });
        w->addClickEventListener([this](Ref*) { events.push_back("click"); });
        parent->addChild(w);
        return w;
    }

    // Touch reports and clicks go into the same list, so their relative order can be checked.
    // Nothing empties it within a test, so a later expectation also covers the touches sent before
    // it.
    std::vector<std::string> events;
};

TEST_F(WidgetTouchTest, HitTestIncludesAllFourEdges)
{
    Widget* w = touchable(scene);
    struct Case
    {
        Vec2 point;
        bool hit;
    } cases[] = {
        {{50, 60}, true},     {{90, 80}, true},     {{90, 60}, true},     {{50, 80}, true},
        {{49.5f, 70}, false}, {{90.5f, 70}, false}, {{70, 80.5f}, false}, {{70, 59.5f}, false},
    };
    // Calls the hit test directly, without the dispatcher. The four corners count as inside, while
    // half a unit past a side does not: 90 hits and 90.5 misses.
    for (const Case& c : cases)
        EXPECT_EQ(w->hitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
}

TEST_F(WidgetTouchTest, ReleaseInsideReportsEndedThenClick)
{
    Widget* w = touchable(scene);
    began(Vec2(60, 70));
    EXPECT_TRUE(w->isHighlighted());
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::HIGHLIGHT);
    moved(Vec2(62, 71));
    ended(Vec2(62, 71));
    EXPECT_FALSE(w->isHighlighted());
    // The small move from (60, 70) to (62, 71) stays inside the widget, so it does not spoil the
    // click, which comes after the ended report.
    EXPECT_EQ(events, (std::vector<std::string>{"touch0", "touch1", "touch2", "click"}));
    EXPECT_TRUE(w->getTouchBeganPosition().fuzzyEquals(Vec2(60, 70), 0.01f));
    EXPECT_TRUE(w->getTouchEndPosition().fuzzyEquals(Vec2(62, 71), 0.01f));
}

// Each phase keeps its own point, and a widget never touched, or touched only by another,
// reads none.
TEST_F(WidgetTouchTest, TouchPositionsKeepEachPhaseOfTheirOwnWidget)
{
    Widget* w = touchable(scene);
    Widget* untouched = Widget::create();
    scene->addChild(untouched);
    for (Widget* x : {w, untouched}) {
        EXPECT_EQ(x->getTouchBeganPosition(), Vec2::ZERO);
        EXPECT_EQ(x->getTouchMovePosition(), Vec2::ZERO);
        EXPECT_EQ(x->getTouchEndPosition(), Vec2::ZERO);
    }
    began(Vec2(60, 70));
    moved(Vec2(62, 71));
    // Lifts at a point other than the last move, so a mix-up of the move and end positions would
    // show.
    ended(Vec2(64, 72));
    EXPECT_TRUE(w->getTouchBeganPosition().fuzzyEquals(Vec2(60, 70), 0.01f));
    EXPECT_TRUE(w->getTouchMovePosition().fuzzyEquals(Vec2(62, 71), 0.01f));
    EXPECT_TRUE(w->getTouchEndPosition().fuzzyEquals(Vec2(64, 72), 0.01f));
    EXPECT_EQ(untouched->getTouchBeganPosition(), Vec2::ZERO);
    EXPECT_EQ(untouched->getTouchMovePosition(), Vec2::ZERO);
    EXPECT_EQ(untouched->getTouchEndPosition(), Vec2::ZERO);
    // A later touch's phases replace the last ones.
    began(Vec2(80, 75));
    ended(Vec2(81, 76));
    EXPECT_TRUE(w->getTouchBeganPosition().fuzzyEquals(Vec2(80, 75), 0.01f));
    // The second touch had no move, so the move position is still the first touch's (62, 71): a
    // new touch does not reset it.
    EXPECT_TRUE(w->getTouchMovePosition().fuzzyEquals(Vec2(62, 71), 0.01f));
    EXPECT_TRUE(w->getTouchEndPosition().fuzzyEquals(Vec2(81, 76), 0.01f));
}

TEST_F(WidgetTouchTest, DraggingOutAndLiftingCancelsWithoutClick)
{
    Widget* w = touchable(scene);
    began(Vec2(60, 70));
    // Well outside 50..90 by 60..80. The highlight goes as soon as the finger leaves, before it is
    // lifted.
    moved(Vec2(150, 150));
    EXPECT_FALSE(w->isHighlighted());
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::NORMAL);
    ended(Vec2(150, 150));
    // The move outside is still reported as 1, but the lift turns into 3 and no click follows.
    EXPECT_EQ(events, (std::vector<std::string>{"touch0", "touch1", "touch3"}));
}

TEST_F(WidgetTouchTest, CancelledTouchReportsCanceled)
{
    touchable(scene);
    began(Vec2(60, 70));
    // The point is inside the widget, so it is the cancelled phase and not the place that rules
    // out the click.
    cancelled(Vec2(60, 70));
    EXPECT_EQ(events, (std::vector<std::string>{"touch0", "touch3"}));
}

TEST_F(WidgetTouchTest, TouchOutsideIsNotClaimed)
{
    Widget* w = touchable(scene);
    began(Vec2(10, 10));
    ended(Vec2(10, 10));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(w->isHighlighted());
}

TEST_F(WidgetTouchTest, DisabledAncestorThroughPlainNodeRefuses)
{
    // The disabled widget is not the direct parent: a plain node sits between, so the check has to
    // climb past an ancestor that is no widget.
    Widget* outer = Widget::create();
    scene->addChild(outer);
    Node* plain = Node::create();
    outer->addChild(plain);
    touchable(plain);
    outer->setEnabled(false);
    began(Vec2(60, 70));
    EXPECT_TRUE(events.empty());
    outer->setEnabled(true);
    began(Vec2(60, 70));
    ended(Vec2(60, 70));
    // Holds only the second touch's reports; had the refused one left anything, the list would be
    // longer.
    EXPECT_EQ(events, (std::vector<std::string>{"touch0", "touch2", "click"}));
}

TEST_F(WidgetTouchTest, HiddenGrandparentOrSelfOrDisabledSelfRefuses)
{
    Node* grand = Node::create();
    scene->addChild(grand);
    Node* parent = Node::create();
    grand->addChild(parent);
    Widget* w = touchable(parent);
    grand->setVisible(false);
    began(Vec2(60, 70));
    EXPECT_TRUE(events.empty());
    // Each obstacle is lifted before the next is set up, so every refusal has a single cause.
    grand->setVisible(true);
    w->setVisible(false);
    began(Vec2(60, 70));
    EXPECT_TRUE(events.empty());
    w->setVisible(true);
    w->setEnabled(false);
    began(Vec2(60, 70));
    EXPECT_TRUE(events.empty());
}

TEST_F(WidgetTouchTest, ClippingLayoutRefusesPointsOutsideIt)
{
    Layout* clip = Layout::create();
    clip->setContentSize(Size(70, 200));
    clip->setClippingEnabled(true);
    scene->addChild(clip);
    Widget* w = touchable(clip);
    // Inside the widget (50..90) but right of the layout (0..70).
    began(Vec2(80, 70));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(w->isAffectedByClipping());
    // x = 60 lies in both the widget and the 70 wide layout, so this touch goes through in full.
    began(Vec2(60, 70));
    ended(Vec2(60, 70));
    EXPECT_EQ(events, (std::vector<std::string>{"touch0", "touch2", "click"}));
}

TEST_F(WidgetTouchTest, NestedClippingLayoutsMustAllContainThePoint)
{
    Layout* outer = Layout::create();
    outer->setContentSize(Size(60, 200));
    outer->setClippingEnabled(true);
    scene->addChild(outer);
    Layout* inner = Layout::create();
    inner->setContentSize(Size(200, 200));
    inner->setClippingEnabled(true);
    outer->addChild(inner);
    touchable(inner);
    // x = 65 is inside the widget and the 200 wide inner layout but past the outer one's 60.
    // Asking only the nearest clipping layout would let it through.
    began(Vec2(65, 70));
    EXPECT_TRUE(events.empty());
    began(Vec2(55, 70));
    // Only began was sent for x = 55, hence a single report.
    EXPECT_EQ(events.size(), 1u);
}

// Records what reaches it from its children.
class Recorder : public Widget
{
public:
    // Hands out an autoreleased object, so the caller does not own it; adding it to a parent is
    // what keeps it.
    static Recorder* create()
    {
        auto* r = new Recorder();
        r->init();
        r->autorelease();
        return r;
    }
    // Does not call the base version, so whatever the base does with a child's phase is skipped
    // here.
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch*) override
    {
        seen.push_back(static_cast<int>(event));
        senders.push_back(sender);
    }
    std::vector<int> seen;
    // Filled in step with the event numbers, one sender for each call.
    std::vector<Widget*> senders;
};

TEST_F(WidgetTouchTest, PhasesClimbToAncestorsUnlessPropagationIsOff)
{
    Recorder* top = Recorder::create();
    scene->addChild(top);
    Widget* middle = Widget::create();
    top->addChild(middle);
    Widget* w = touchable(middle);
    began(Vec2(60, 70));
    moved(Vec2(61, 70));
    ended(Vec2(61, 70));
    EXPECT_EQ(top->seen, (std::vector<int>{0, 1, 2}));
    // The sender is the widget that was touched, not the one in between that passed the phase on.
    EXPECT_EQ(top->senders.front(), w);

    top->seen.clear();
    w->setPropagateTouchEvents(false);
    began(Vec2(60, 70));
    ended(Vec2(60, 70));
    EXPECT_TRUE(top->seen.empty());
}

TEST_F(WidgetTouchTest, SwallowedTouchDoesNotReachLaterListeners)
{
    Widget* w = touchable(scene);
    int behind = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    // Counts into a local variable by reference, so the listener must be taken off the dispatcher
    // before the test returns.
    listener->onTouchBegan = [&](Touch*, Event*) {
        ++behind;
        return true;
    };
    // Fixed priority 1 comes after the widgets' own listeners, so a swallowed touch never gets
    // this far.
    dispatcher->addEventListenerWithFixedPriority(listener, 1);
    began(Vec2(60, 70));
    ended(Vec2(60, 70));
    EXPECT_EQ(behind, 0);
    w->setSwallowTouches(false);
    EXPECT_FALSE(w->isSwallowTouches());
    began(Vec2(60, 70));
    ended(Vec2(60, 70));
    // One, not two: the first touch was swallowed and only the second was let through.
    EXPECT_EQ(behind, 1);
    dispatcher->removeEventListener(listener);
}

TEST_F(WidgetTouchTest, ListenerMayRemoveTheWidgetDuringItsClick)
{
    Widget* w = touchable(scene);
    w->addClickEventListener([&](Ref* sender) {
        events.push_back("click");
        // Takes the widget out of the tree while its own touch is still being handled.
        static_cast<Widget*>(sender)->removeFromParent();
    });
    began(Vec2(60, 70));
    ended(Vec2(60, 70));
    EXPECT_EQ(events.back(), "click");
    // Reads the widget after its removal, so it has to outlive the reference its parent held.
    EXPECT_EQ(w->getParent(), nullptr);
}

} // namespace
