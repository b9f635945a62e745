// Focus moves inside and between layouts, the focus events they send, and the
// directional-pad controller driven by key releases.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "UITestSupport.h"
#include "talp/scene/EventKeyboard.h"
#include "talp/scene/EventListenerFocus.h"
#include "talp/ui/HBox.h"
#include "talp/ui/Layout.h"
#include "talp/ui/VBox.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

class FocusTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        listener = EventListenerFocus::create();
        listener->onFocusChanged = [this](Widget* losing, Widget* gaining) { events.emplace_back(losing, gaining); };
        // A fixed priority listener is not tied to a node, so emptying the scene does not remove
        // it. TearDown has to.
        dispatcher->addEventListenerWithFixedPriority(listener, 1);
    }
    // The listener's lambda captures this fixture, so it must be gone before the fixture is. Pad
    // navigation is a class-wide switch and is turned off so that it does not carry over into the
    // next test.
    void TearDown() override
    {
        dispatcher->removeEventListener(listener);
        Widget::enableDpadNavigation(false);
        // The focused widget is shared by all widgets, so a fresh one can be asked for it.
        // Clearing it keeps the next test from starting with a focus it did not set.
        if (Widget* f = Widget::create()->getCurrentFocusedWidget()) f->setFocused(false);
        UITest::TearDown();
    }

    // A box of n 20 x 20 widgets, 10 apart.
    template <typename Box> Box* row(int n, std::vector<Widget*>& out)
    {
        Box* box = Box::create(Size(200, 200));
        for (int i = 0; i < n; ++i) {
            Widget* w = Widget::create();
            w->ignoreContentAdaptWithSize(false);
            w->setContentSize(Size(20, 20));
            box->addChild(w);
            out.push_back(w);
        }
        // Places the children now instead of at some later frame. The focus search compares
        // positions, and the tests search without drawing first.
        box->forceDoLayout();
        return box;
    }

    // Sends one press or release through the dispatcher. The event lives on the stack, so it is
    // valid only during the dispatch.
    void key(int code, bool pressed)
    {
        EventKeyboard event(code, pressed);
        dispatcher->dispatchEvent(&event);
    }

    EventListenerFocus* listener = nullptr;
    std::vector<std::pair<Widget*, Widget*>> events;
};

TEST_F(FocusTest, RightMovesAlongAHorizontalLayoutAndStopsOrLoopsAtTheEnd)
{
    std::vector<Widget*> w;
    HBox* box = row<HBox>(3, w);
    scene->addChild(box);
    // Setting the focus directly sends no event, which is why exactly one is expected after the
    // move below.
    w[1]->setFocused(true);
    // The search does more than look: it moves the focus to the widget it returns and sends the
    // focus event. A test that calls it twice therefore moves twice.
    EXPECT_EQ(w[1]->findNextFocusedWidget(Widget::FocusDirection::RIGHT, w[1]), w[2]);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(w[1], w[2]));
    EXPECT_TRUE(w[2]->isFocused());
    EXPECT_FALSE(w[1]->isFocused());

    events.clear();
    // At the end of a layout that does not loop, the widget itself comes back and no event is
    // sent, as the focus did not move.
    EXPECT_EQ(w[2]->findNextFocusedWidget(Widget::FocusDirection::RIGHT, w[2]), w[2]);
    EXPECT_TRUE(events.empty());

    box->setLoopFocus(true);
    // With looping on, the step past index 2 wraps round to index 0.
    EXPECT_EQ(w[2]->findNextFocusedWidget(Widget::FocusDirection::RIGHT, w[2]), w[0]);
    EXPECT_TRUE(w[0]->isFocused());
    EXPECT_EQ(w[0]->getCurrentFocusedWidget(), w[0]);
}

TEST_F(FocusTest, FocusDisabledWidgetIsSkippedSilently)
{
    std::vector<Widget*> w;
    HBox* box = row<HBox>(3, w);
    scene->addChild(box);
    // The disabled middle widget is passed over in both directions, and the one event goes
    // straight from w[0] to w[2] with no stop in between.
    w[1]->setFocusEnabled(false);
    w[0]->setFocused(true);
    EXPECT_EQ(w[0]->findNextFocusedWidget(Widget::FocusDirection::RIGHT, w[0]), w[2]);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(w[0], w[2]));
    EXPECT_EQ(w[2]->findNextFocusedWidget(Widget::FocusDirection::LEFT, w[2]), w[0]);
}

TEST_F(FocusTest, UpInANestedHorizontalLayoutMovesToThePreviousSibling)
{
    VBox* column = VBox::create(Size(200, 200));
    Widget* top = Widget::create();
    top->ignoreContentAdaptWithSize(false);
    top->setContentSize(Size(20, 20));
    column->addChild(top);
    std::vector<Widget*> w;
    HBox* inner = row<HBox>(2, w);
    // row() made this layout 200 x 200. It is cut to one row's height and laid out again before
    // the column is, because the column places its children by their sizes.
    inner->setContentSize(Size(200, 20));
    inner->forceDoLayout();
    column->addChild(inner);
    column->forceDoLayout();
    scene->addChild(column);
    // The focus starts on the second child on purpose: the later move down lands on w[0], so the
    // child that had the focus before is not what decides.
    w[1]->setFocused(true);
    // A horizontal layout has no neighbour above, so the search passes to the enclosing column and
    // takes the child before the inner layout.
    EXPECT_EQ(w[1]->findNextFocusedWidget(Widget::FocusDirection::UP, w[1]), top);
    EXPECT_TRUE(top->isFocused());
    // Down from the top enters the horizontal layout at its nearest child.
    EXPECT_EQ(top->findNextFocusedWidget(Widget::FocusDirection::DOWN, top), w[0]);
}

TEST_F(FocusTest, RequestFocusSendsOneEventAndNextFocusCallbackDecides)
{
    std::vector<Widget*> w;
    HBox* box = row<HBox>(2, w);
    scene->addChild(box);
    w[0]->requestFocus();
    // A repeated request by the widget that already has the focus sends nothing, so there is still
    // one event.
    w[0]->requestFocus();
    ASSERT_EQ(events.size(), 1u);
    // Nothing had the focus before, so the losing side is null. The cast gives the pair the type
    // of the recorded ones.
    EXPECT_EQ(events[0], std::make_pair(static_cast<Widget*>(nullptr), w[0]));
    // The callback answers w[1] for every direction. Down has no neighbour in a single horizontal
    // row, so the move below can only come from the callback.
    w[0]->nextFocusCallback = [&](Widget::FocusDirection) { return w[1]; };
    EXPECT_EQ(w[0]->findNextFocusedWidget(Widget::FocusDirection::DOWN, w[0]), w[1]);
    EXPECT_TRUE(w[1]->isFocused());
}

TEST_F(FocusTest, DpadNavigatesOnKeyReleaseOnly)
{
    std::vector<Widget*> w;
    HBox* box = row<HBox>(3, w);
    scene->addChild(box);
    w[0]->setFocused(true);
    Widget::enableDpadNavigation(true);
    // Pressing the key must leave the focus alone. Only the release of 160 moves it right and of
    // 159 left, while 42 is ignored.
    key(160, true);
    EXPECT_TRUE(w[0]->isFocused());
    key(160, false);
    EXPECT_TRUE(w[1]->isFocused());
    key(42, false);
    EXPECT_TRUE(w[1]->isFocused());
    key(159, false);
    EXPECT_TRUE(w[0]->isFocused());
}

TEST_F(FocusTest, DestroyedTrackedWidgetIsNotUsedByALaterKey)
{
    std::vector<Widget*> w;
    HBox* box = row<HBox>(2, w);
    scene->addChild(box);
    Widget::enableDpadNavigation(true);
    Widget* loose = Widget::create();
    loose->retain();
    // Drops the pool's references, so the retain above is the only one left on the loose widget
    // and the release below destroys it at once. The row survives because the scene already holds
    // it, so it must be added before this line.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    loose->setFocused(true);
    w[0]->setFocused(true); // focused widget changes, the controller now tracks w[0]
    // Normally the tracked widget follows the focus. Setting it by hand gives the case wanted
    // here: tracked, but not focused.
    Widget::getFocusNavigationController()->setTrackedWidget(loose);
    loose->release(); // destroyed while tracked but not focused
    EXPECT_EQ(Widget::getFocusNavigationController()->getTrackedWidget(), nullptr);
    key(160, false); // must not touch the freed widget
    // With nothing tracked the key has no starting point, so the focus stays on w[0] although w[1]
    // lies to its right.
    EXPECT_TRUE(w[0]->isFocused());
}

// Opens the layout's child search for a direct look.
class SearchProbe : public Layout
{
public:
    // The probe is returned autoreleased, so a caller who needs it beyond the current pool must
    // retain it or add it to a parent.
    static SearchProbe* create()
    {
        auto* p = new SearchProbe();
        p->init();
        p->autorelease();
        return p;
    }
    using Layout::farthestChildIndex;
    using Layout::nearestChildIndex;
};

TEST_F(FocusTest, NestedLayoutDistancesCompareAsWholeNumbers)
{
    // A widget of zero size with a zero anchor is a bare point, so the distance between two of
    // them is just the difference in x.
    auto point = [](float x) {
        Widget* w = Widget::create();
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size::ZERO);
        w->setAnchorPoint(Vec2::ZERO);
        w->setPosition(Vec2(x, 0));
        return w;
    };
    SearchProbe* probe = SearchProbe::create();
    // The base is not a child of the probe, so it cannot be found as its own neighbour.
    Widget* base = point(0);
    probe->addChild(point(10.5f));
    Layout* nested = Layout::create();
    nested->addChild(point(10.9f));
    probe->addChild(nested);
    // 10.9 inside the nested layout counts as 10 and beats the plain 10.5.
    EXPECT_EQ(probe->nearestChildIndex(Widget::FocusDirection::RIGHT, base), 1);
    // Measured the same way, 10.5 is more than the whole number 10, so the plain child at index 0
    // is the farthest.
    EXPECT_EQ(probe->farthestChildIndex(Widget::FocusDirection::RIGHT, base), 0);
    // Without a base the first focusable child is taken.
    EXPECT_EQ(probe->nearestChildIndex(Widget::FocusDirection::RIGHT, nullptr), 0);
}

TEST_F(FocusTest, AccumulatedSizeOfAnEmptyLayoutIsFinite)
{
    // The nested layout has no children, the case where an average taken over them would divide by
    // zero. Such a result would spread into the outer size, so both sides are checked for being
    // finite.
    HBox* box = HBox::create(Size(100, 100));
    HBox* nested = HBox::create(Size(10, 10));
    box->addChild(nested);
    const Size s = box->accumulatedSize();
    EXPECT_TRUE(std::isfinite(s.width));
    EXPECT_TRUE(std::isfinite(s.height));
    std::vector<Widget*> w;
    HBox* two = row<HBox>(2, w);
    // Two 20 x 20 widgets side by side: widths add, the height counts once.
    EXPECT_EQ(two->accumulatedSize(), Size(40, 20));
}

} // namespace
