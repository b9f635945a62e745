// The page view: pages placed around the current one, glides of 0.2 s that end
// with exactly one turning event, the release threshold, clamped drags at both
// ends, takeover of drags that begin on a button, and the page bookkeeping.
#include <gtest/gtest.h>

#include <vector>

#include "UITestSupport.h"
#include "talp/ui/Button.h"
#include "talp/ui/PageView.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Drives a page view with simulated touches and fixed frame steps, then checks where its pages
// come to rest. The view helper builds a view whose pages are tagged by index, adds it to the
// scene and lays it out at once, because the tests read page positions straight away. Its listener
// appends to the events vector, so a test can compare the whole history and notice a repeated
// event. After a release, glide runs frames until the motion ends, before settled positions are
// read.
class PageViewTest : public UITest
{
protected:
    PageView* view(float w, float h, int pages)
    {
        PageView* v = PageView::create();
        v->setContentSize(Size(w, h));
        for (int i = 0; i < pages; ++i) {
            Layout* page = Layout::create();
            page->setTag(i);
            v->addPage(page);
        }
        v->addEventListener([this](Ref*, PageView::EventType t) { events.push_back(static_cast<int>(t)); });
        scene->addChild(v);
        v->doLayout();
        return v;
    }
    static float x(PageView* v, int i) { return v->getPage(i)->getPosition().x; }
    // Frames of 1/60 s until the glide ends, bounded.
    void glide(PageView* v)
    {
        // At most 120 frames, or 2 s, ten times the length of a glide. A glide that never ends
        // then fails the checks that follow instead of hanging the test.
        for (int i = 0; i < 120 && v->isAutoScrolling(); ++i)
            step(1.0f / 60.0f);
    }

    std::vector<int> events;
};

TEST_F(PageViewTest, ScrollToPageGlidesIn02SecondsWithOneTurningEvent)
{
    PageView* v = view(400, 100, 3);
    EXPECT_FLOAT_EQ(x(v, 0), 0);
    EXPECT_FLOAT_EQ(x(v, 1), 400);
    EXPECT_FLOAT_EQ(x(v, 2), 800);
    v->scrollToPage(2);
    step(0.1f);
    // Halfway through the 0.2 s, page 2 has covered half of its 800 points.
    EXPECT_NEAR(x(v, 2), 400, 0.01);
    EXPECT_TRUE(events.empty());
    step(0.1f);
    EXPECT_NEAR(x(v, 2), 0, 0.01);
    // Three frames past the end show that the event is not repeated and that the pages rest on
    // exact positions.
    step(0.1f, 3);
    EXPECT_EQ(events, (std::vector<int>{0}));
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_FLOAT_EQ(x(v, 0), -800);
    EXPECT_EQ(v->getCurPageIndex(), 2);
    // Valid indices run from 0 to 2, so one step past either end starts no glide.
    v->scrollToPage(3);
    v->scrollToPage(-1);
    EXPECT_FALSE(v->isAutoScrolling());
}

TEST_F(PageViewTest, ReleaseTurnsPastTheThresholdAndGlidesBackBelowIt)
{
    PageView* v = view(200, 100, 3);
    EXPECT_FLOAT_EQ(v->getCustomScrollThreshold(), 0);
    // Drag 75 left (threshold is 100): back to page 0, still one event.
    began(Vec2(150, 50));
    moved(Vec2(110, 50));
    moved(Vec2(75, 50));
    EXPECT_FLOAT_EQ(x(v, 0), -75);
    ended(Vec2(75, 50));
    // The threshold read 0 before the first release. The release fills it in as half the view
    // width, 200 / 2 = 100.
    EXPECT_FLOAT_EQ(v->getCustomScrollThreshold(), 100);
    glide(v);
    EXPECT_FLOAT_EQ(x(v, 0), 0);
    EXPECT_EQ(v->getCurPageIndex(), 0);
    EXPECT_EQ(events, (std::vector<int>{0}));

    // Drag 125 left: on to page 1.
    began(Vec2(190, 50));
    moved(Vec2(65, 50));
    ended(Vec2(65, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 1);
    EXPECT_FLOAT_EQ(x(v, 1), 0);
    EXPECT_EQ(events, (std::vector<int>{0, 0}));

    // A threshold set by the caller is kept through a release. The 25-point drag passes 20 and
    // turns back to page 0, where the default of 100 would have stayed on page 1.
    v->setCustomScrollThreshold(20);
    began(Vec2(50, 50));
    moved(Vec2(75, 50));
    ended(Vec2(75, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 0);
    EXPECT_FLOAT_EQ(v->getCustomScrollThreshold(), 20);
}

TEST_F(PageViewTest, ADragOfExactlyTheThresholdTurnsThePage)
{
    PageView* v = view(200, 100, 3);
    // Half the width, 100, in either direction: the boundary itself turns.
    began(Vec2(150, 50));
    moved(Vec2(50, 50));
    ended(Vec2(50, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 1);
    began(Vec2(50, 50));
    moved(Vec2(150, 50));
    ended(Vec2(150, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 0);
    // Just short of it stays.
    began(Vec2(150, 50));
    // This drag covers 150 - 50.5 = 99.5 points, half a point under the threshold.
    moved(Vec2(50.5f, 50));
    ended(Vec2(50.5f, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 0);
}

TEST_F(PageViewTest, DragsAreClampedAtTheFirstAndLastPage)
{
    PageView* v = view(200, 100, 2);
    began(Vec2(10, 50));
    moved(Vec2(150, 50));
    // The finger went 140 points right, but page 0 is the first page and may not leave a gap at
    // the left edge.
    EXPECT_FLOAT_EQ(x(v, 0), 0);
    ended(Vec2(150, 50));
    glide(v);
    began(Vec2(190, 50));
    moved(Vec2(100, 50));
    moved(Vec2(10, 50));
    // Page 1 starts at 200 and follows the finger by 190 - 10 = 180 points, which leaves it at 20.
    EXPECT_FLOAT_EQ(x(v, 1), 20);
    ended(Vec2(10, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 1);
    began(Vec2(150, 50));
    moved(Vec2(50, 50));
    // The last page's right edge stops at the view width.
    EXPECT_FLOAT_EQ(v->getPage(1)->getRightBoundary(), 200);
    EXPECT_NEAR(x(v, 1), 0, 1e-3);
    ended(Vec2(50, 50));
    glide(v);
    EXPECT_EQ(v->getCurPageIndex(), 1);
}

TEST_F(PageViewTest, DragOnAButtonMovesPagesOnlyAfterFivePoints)
{
    PageView* v = view(200, 100, 2);
    Button* button = Button::create();
    button->setContentSize(Size(100, 60));
    button->ignoreContentAdaptWithSize(false);
    button->setPosition(Vec2(100, 50));
    v->addWidgetToPage(button, 0, false);
    int clicks = 0;
    button->addClickEventListener([&](Ref*) { ++clicks; });
    began(Vec2(100, 50));
    EXPECT_TRUE(button->isHighlighted());
    // Four points from the press: the button keeps the touch and the pages stay still.
    moved(Vec2(96, 50));
    EXPECT_FLOAT_EQ(x(v, 0), 0);
    EXPECT_TRUE(button->isHighlighted());
    moved(Vec2(90, 50));
    EXPECT_FALSE(button->isHighlighted());
    // The drag is taken over here, 10 points from the press, but the pages move only by the latest
    // step, 96 to 90. The first 4 points are not made up.
    EXPECT_FLOAT_EQ(x(v, 0), -6);
    moved(Vec2(20, 50));
    EXPECT_FLOAT_EQ(x(v, 0), -76);
    ended(Vec2(20, 50));
    EXPECT_EQ(clicks, 0);
    glide(v);
    // The pages moved 76 points, less than the threshold of 100, so they glide back, and that
    // still sends one event.
    EXPECT_EQ(events, (std::vector<int>{0}));
    EXPECT_EQ(v->getCurPageIndex(), 0);
}

TEST_F(PageViewTest, PageBookkeeping)
{
    PageView* v = view(200, 100, 2);
    Layout* extra = Layout::create();
    // An index past the end appends, so the page lands at index 2.
    v->insertPage(extra, 9);
    EXPECT_EQ(v->getPages().size(), 3);
    EXPECT_EQ(v->getPage(2), extra);
    // A page the view already holds is not inserted a second time, so the count stays at 3.
    v->insertPage(extra, 0);
    EXPECT_EQ(v->getPages().size(), 3);
    Layout* front = Layout::create();
    v->insertPage(front, 0);
    // A negative index is refused. The four pages are now front, the two built by the helper, and
    // extra.
    v->insertPage(Layout::create(), -1);
    EXPECT_EQ(v->getPage(0), front);
    EXPECT_EQ(v->getPages().size(), 4);
    // The last argument decides what happens when the page index does not exist yet: false drops
    // the widget, true adds a page of the view's width to hold it.
    v->addWidgetToPage(Widget::create(), 4, false);
    EXPECT_EQ(v->getPages().size(), 4);
    v->addWidgetToPage(Widget::create(), 4, true);
    EXPECT_EQ(v->getPages().size(), 5);
    EXPECT_EQ(v->getPage(4)->getContentSize().width, 200);
    v->doLayout();
    EXPECT_FLOAT_EQ(x(v, 4), 800);

    v->scrollToPage(4);
    glide(v);
    v->removePageAtIndex(4);
    v->removePageAtIndex(7);
    EXPECT_EQ(v->getPages().size(), 4);
    // A release before the next layout pass finds the index past the end and clamps it.
    began(Vec2(100, 50));
    ended(Vec2(100, 50));
    EXPECT_EQ(v->getCurPageIndex(), 3);
    glide(v);
    v->doLayout();
    EXPECT_FLOAT_EQ(x(v, 3), 0);

    // A page view stays with the absolute layout, and the call to change it has no effect.
    v->setLayoutType(Layout::VERTICAL);
    EXPECT_EQ(v->getLayoutType(), Layout::ABSOLUTE);
    v->removeAllPages();
    EXPECT_TRUE(v->getPages().empty());
    v->doLayout();
    EXPECT_EQ(v->getCurPageIndex(), 0);
    // With no pages left, a whole press, drag and release must still run through without touching
    // a page.
    began(Vec2(100, 50));
    moved(Vec2(50, 50));
    ended(Vec2(50, 50));
}

TEST_F(PageViewTest, CloneCopiesPagesThresholdAndCallback)
{
    PageView* v = view(200, 100, 3);
    v->setCustomScrollThreshold(33);
    auto* copy = dynamic_cast<PageView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "PageView");
    ASSERT_EQ(copy->getPages().size(), 3);
    EXPECT_EQ(copy->getPage(2)->getTag(), 2);
    EXPECT_TRUE(copy->isUsingCustomScrollThreshold());
    EXPECT_FLOAT_EQ(copy->getCustomScrollThreshold(), 33);
    scene->addChild(copy);
    copy->doLayout();
    copy->scrollToPage(1);
    glide(copy);
    // The callback captures the fixture, so the copy reports into the same vector. The original
    // never glides here, so the single event comes from the copy.
    EXPECT_EQ(events, (std::vector<int>{0}));
}

} // namespace
