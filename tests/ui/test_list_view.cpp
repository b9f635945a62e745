// The list view: item bookkeeping with a thousand items, margins and gravities
// written into the items' layout parameters, the one refresh per layout, jumps
// over the whole list, selection events from touches, cloning, and what may be an item.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "UITestSupport.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/ListView.h"
#include "tests/support/HeadlessScene.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Drives ListView through its public calls and checks three things that must agree: the item
// array, the children of the inner container, and the layout parameter of each item. Changes made
// through the item calls take effect on layout, so the tests call renderNode() or refreshView()
// before they read margins, local orders, positions or the inner container's length. list()
// attaches the view to the shared scene, and item() makes plain widgets of known size so that
// lengths can be summed by hand. Touch tests feed began(), moved() and ended() and record the
// events sent.
class ListViewTest : public UITest
{
protected:
    // The default 100 x 150 matters to many expectations: the inner container is never shorter
    // than the view, so short lists report a height of 150.
    ListView* list(float w = 100, float h = 150)
    {
        ListView* v = ListView::create();
        v->setContentSize(Size(w, h));
        scene->addChild(v);
        return v;
    }
    static Widget* item(float w, float h)
    {
        Widget* widget = Widget::create();
        widget->setContentSize(Size(w, h));
        return widget;
    }
    // Null until the item has been given a linear parameter, so the calls that dereference it
    // directly rely on the item being in the list.
    static LinearLayoutParameter* param(Widget* w)
    {
        return dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
    }
};

TEST_F(ListViewTest, ThreeItemsGetMarginsAndTheInnerLengthOnLayout)
{
    ListView* v = list();
    EXPECT_EQ(v->getDirection(), ScrollView::VERTICAL);
    EXPECT_EQ(v->getGravity(), ListView::CENTER_VERTICAL);
    v->setItemsMargin(10);
    for (int i = 0; i < 3; ++i)
        v->pushBackCustomItem(item(100, 30));
    // The refresh happens as part of this render; before it, the margins and the inner length are
    // not yet up to date.
    renderNode(v);
    // 3 x 30 + 2 x 10 = 110, raised to the view's 150.
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 150);
    // A gap is written as the top margin of the item after it, so the first item has none and
    // three items have two gaps.
    const float tops[] = {0, 10, 10};
    for (int i = 0; i < 3; ++i) {
        LinearLayoutParameter* p = param(v->getItem(i));
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->getMargin().top, tops[i]);
        EXPECT_FLOAT_EQ(p->getMargin().left, 0);
        // Gravity 5 belongs to horizontal lists, so the linear gravity stays 0.
        EXPECT_EQ(p->getGravity(), 0);
        // The local order equals the list index, and that is what the layout stacks by.
        EXPECT_EQ(v->getItem(i)->getLocalZOrder(), i);
    }
    // The linear layout stacks them from the top with the gaps.
    EXPECT_FLOAT_EQ(v->getItem(0)->getTopBoundary(), 150);
    EXPECT_FLOAT_EQ(v->getItem(1)->getTopBoundary(), 110);
    EXPECT_FLOAT_EQ(v->getItem(2)->getTopBoundary(), 70);
}

TEST_F(ListViewTest, GravityMapsOnlyWithinItsDirection)
{
    struct Case
    {
        // linear is the gravity expected in the item's parameter; 0 stands for a list gravity that
        // belongs to the other direction.
        int direction, gravity, linear;
    };
    const Case cases[] = {
        {ScrollView::VERTICAL, ListView::LEFT, 1},
        {ScrollView::VERTICAL, ListView::RIGHT, 3},
        {ScrollView::VERTICAL, ListView::CENTER_HORIZONTAL, 6},
        {ScrollView::VERTICAL, ListView::TOP, 0},
        {ScrollView::HORIZONTAL, ListView::TOP, 2},
        {ScrollView::HORIZONTAL, ListView::BOTTOM, 4},
        {ScrollView::HORIZONTAL, ListView::CENTER_VERTICAL, 5},
        {ScrollView::HORIZONTAL, ListView::LEFT, 0},
    };
    for (const Case& c : cases) {
        ListView* v = list();
        v->setDirection(c.direction);
        // Moves the gravity to some other value first, so the next line is a real change even when
        // the case is CENTER_VERTICAL, the default.
        v->setGravity(c.gravity == ListView::CENTER_VERTICAL ? ListView::TOP : ListView::CENTER_VERTICAL);
        v->setGravity(c.gravity);
        v->pushBackCustomItem(item(20, 20));
        v->pushBackCustomItem(item(20, 20));
        v->setItemsMargin(7);
        v->refreshView();
        // Looks at the second item because the first one never carries the gap.
        EXPECT_EQ(param(v->getItem(1))->getGravity(), c.linear) << c.direction << " " << c.gravity;
        const Margin m = param(v->getItem(1))->getMargin();
        // The gap goes along the scroll direction: on top in a vertical list, on the left in a
        // horizontal one.
        EXPECT_FLOAT_EQ(c.direction == ScrollView::VERTICAL ? m.top : m.left, 7);
        scene->removeChild(v);
    }
}

TEST_F(ListViewTest, DirectionOutsideVerticalAndHorizontalIsIgnored)
{
    ListView* v = list();
    v->setDirection(ScrollView::BOTH);
    // The refused call must leave both the direction and the layout type as they were.
    EXPECT_EQ(v->getDirection(), ScrollView::VERTICAL);
    EXPECT_EQ(v->getLayoutType(), Layout::VERTICAL);
    v->setDirection(ScrollView::HORIZONTAL);
    // An accepted direction also switches the layout type, since the items are placed by the
    // linear layout.
    EXPECT_EQ(v->getLayoutType(), Layout::HORIZONTAL);
}

TEST_F(ListViewTest, EmptyListHasNoGapsAndKeepsTheViewSize)
{
    ListView* v = list();
    v->setItemsMargin(10);
    v->refreshView();
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 150);
}

TEST_F(ListViewTest, AThousandItemsInsertRemoveJumpAndRefresh)
{
    ListView* v = list();
    Widget* model = item(100, 20);
    v->setItemModel(model);
    for (int i = 0; i < 1000; ++i) {
        v->pushBackDefaultItem();
        // The item just added is the last one; its tag records its original index, so later checks
        // can tell which items were removed.
        v->getItems().back()->setTag(i);
    }
    ASSERT_EQ(v->getItems().size(), 1000);
    renderNode(v);
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 20000);

    Widget* custom = item(100, 40);
    custom->setTag(-7);
    // Goes between tags 499 and 500. The insertion at index 0 on the next line then moves it to
    // 501.
    v->insertCustomItem(custom, 500);
    v->insertDefaultItem(0);
    v->getItem(0)->setTag(-1);
    // With two inserted items the list holds 1002. Tags 500 to 999 sit at indices 502 to 1001, so
    // index 1000 is tag 998.
    v->removeItem(1000);                 // tag 998 (two were inserted ahead of it)
    v->removeItem(-1);                   // nothing
    // The size is one past the last valid index, the nearest value that has to be ignored.
    v->removeItem(v->getItems().size()); // nothing
    v->removeLastItem();                 // tag 999
    ASSERT_EQ(v->getItems().size(), 1000);
    EXPECT_EQ(v->getItem(0)->getTag(), -1);
    EXPECT_EQ(v->getItem(501)->getTag(), -7);
    EXPECT_EQ(v->getIndex(custom), 501);
    EXPECT_EQ(v->getItem(999)->getTag(), 997);
    EXPECT_EQ(v->getItem(1000), nullptr);
    EXPECT_EQ(v->getIndex(nullptr), -1);
    // Items and children must stay in step: an item removed from the array but left in the
    // container would show here.
    EXPECT_EQ(v->getInnerContainer()->getChildrenCount(), 1000);

    renderNode(v);
    // 999 items of 20 plus the custom one of 40 make 20020, the length used in the jumps below.
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 999 * 20 + 40);
    // Inserting and removing shift the items behind, so their orders have to be renumbered without
    // gaps. ASSERT stops at the first mismatch and avoids a thousand messages.
    for (ssize_t i = 0; i < 1000; ++i)
        ASSERT_EQ(v->getItem(i)->getLocalZOrder(), i);
    // Items sit end to end in list order.
    EXPECT_FLOAT_EQ(custom->getTopBoundary(), v->getItem(500)->getBottomBoundary());

    v->jumpToBottom();
    // At the bottom the container's lower edge meets the view's, so y is 0; at the top it is the
    // view height less the content, 150 - 20020 = -19870.
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getPosition().y, 0);
    EXPECT_FLOAT_EQ(v->getItem(999)->getBottomBoundary(), 0);
    v->jumpToTop();
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getPosition().y, 150 - 20020);
    v->jumpToPercentVertical(50);
    // Half way between the two ends: -9935.
    EXPECT_FLOAT_EQ(v->getInnerContainer()->getPosition().y, (150 - 20020) / 2.0f);

    v->removeAllItems();
    EXPECT_TRUE(v->getItems().empty());
    EXPECT_EQ(v->getInnerContainer()->getChildrenCount(), 0);
    v->requestRefreshView();
    renderNode(v);
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 150);
}

TEST_F(ListViewTest, DirectChildChangesWaitForTheNextRefresh)
{
    ListView* v = list();
    v->pushBackCustomItem(item(100, 100));
    v->pushBackCustomItem(item(100, 100));
    renderNode(v);
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 200);
    // Goes around the item calls, so no refresh is requested and the length stays at 200, although
    // one item of 100 is left.
    v->removeChild(v->getItem(1));
    renderNode(v);
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 200);
    v->requestRefreshView();
    renderNode(v);
    // The single item needs 100, which is raised to the view's 150.
    EXPECT_FLOAT_EQ(v->getInnerContainerSize().height, 150);
}

TEST_F(ListViewTest, TouchesSelectItemsAndSendStartAndEnd)
{
    ListView* v = list(100, 150);
    for (int i = 0; i < 3; ++i) {
        Layout* row = Layout::create();
        row->setContentSize(Size(100, 50));
        Widget* inner = Widget::create();
        inner->setContentSize(Size(100, 50));
        inner->setAnchorPoint(Vec2::ZERO);
        // The touch lands on this child and not on the row itself, so the list has to find the
        // item that contains the touched widget.
        inner->setTouchEnabled(true);
        row->addChild(inner);
        v->pushBackCustomItem(row);
    }
    std::vector<int> events;
    std::vector<int> editorEvents;
    // The event values recorded are 0 for the start of a selection and 1 for its end.
    v->addEventListener([&](Ref*, ListView::EventType t) { events.push_back(static_cast<int>(t)); });
    v->addTPSEventListener([&](Ref*, int t) { editorEvents.push_back(t); });
    renderNode(v);
    EXPECT_EQ(v->getCurSelectedIndex(), 0);

    // Second item spans y 50 to 100.
    began(Vec2(50, 75));
    EXPECT_EQ(v->getCurSelectedIndex(), 1);
    // A move of one unit is too small to count as a drag, so the touch still ends as a selection.
    moved(Vec2(51, 75));
    ended(Vec2(51, 75));
    EXPECT_EQ(events, (std::vector<int>{0, 1}));
    // The editor callback also hears the scroll view's own events; the selection ones are among them.
    EXPECT_NE(std::find(editorEvents.begin(), editorEvents.end(), 0), editorEvents.end());

    // Sliding off the item drops its highlight (the list takes the drag), so the end sends nothing.
    began(Vec2(50, 25));
    EXPECT_EQ(v->getCurSelectedIndex(), 2);
    // Twenty units is far enough for the list to take the touch over as a scroll, leaving a start
    // without an end.
    moved(Vec2(50, 5));
    ended(Vec2(50, 5));
    EXPECT_EQ(events, (std::vector<int>{0, 1, 0}));

    // The list background holds no item: the index stays.
    v->getItem(0)->getChildren().at(0)->setVisible(false);
    // This point is over item 0, whose only touchable widget is now hidden. If it still counted,
    // the index would become 0.
    began(Vec2(50, 125));
    ended(Vec2(50, 125));
    EXPECT_EQ(v->getCurSelectedIndex(), 2);
}

TEST_F(ListViewTest, CloneCopiesItemsInOrderWithModelMarginGravityAndCallback)
{
    ListView* v = list();
    Widget* model = item(10, 10);
    v->setItemModel(model);
    v->setItemsMargin(4);
    v->setGravity(ListView::RIGHT);
    int calls = 0;
    v->addEventListener([&](Ref*, ListView::EventType) { ++calls; });
    for (int i = 0; i < 3; ++i) {
        // Each item gets its own height and tag, so a copy in the wrong order would be noticed.
        v->pushBackCustomItem(item(10, 10 + i));
        v->getItem(i)->setTag(i + 1);
    }
    auto* copy = dynamic_cast<ListView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "ListView");
    ASSERT_EQ(copy->getItems().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->getItem(i)->getTag(), i + 1);
        // The items are cloned, whereas the item model checked below is the same object in both
        // lists.
        EXPECT_NE(copy->getItem(i), v->getItem(i));
    }
    EXPECT_EQ(copy->getItemModel(), model);
    EXPECT_FLOAT_EQ(copy->getItemsMargin(), 4);
    EXPECT_EQ(copy->getGravity(), ListView::RIGHT);
    copy->refreshView();
    // The stored gravity reaches the item parameters through the refresh; RIGHT in a vertical list
    // becomes 3.
    EXPECT_EQ(param(copy->getItem(2))->getGravity(), 3);
}

// Node::addChild refuses the list itself, an ancestor, a widget with another parent and one
// already there; none of them becomes an item, so the clone and the layout see one item.
TEST_F(ListViewTest, OnlyWhatBecomesAChildIsAnItem)
{
    Layout* outer = Layout::create();
    scene->addChild(outer);
    ListView* v = ListView::create();
    outer->addChild(v);
    Layout* elsewhere = Layout::create();
    scene->addChild(elsewhere);
    Widget* taken = item(10, 10);
    elsewhere->addChild(taken);
    Widget* real = item(10, 20);
    v->pushBackCustomItem(real);
    struct Refused
    {
        const char* what;
        Widget* widget;
    };
    for (const Refused& r : {Refused{"itself", v}, Refused{"an ancestor", outer}, Refused{"another's child", taken},
                             Refused{"an item again", real}}) {
        // Three different entry points, and each has to reject the widget without leaving an entry
        // in the item array.
        v->pushBackCustomItem(r.widget);
        v->insertCustomItem(r.widget, 0);
        v->addChild(r.widget);
        EXPECT_EQ(v->getItems().size(), 1) << r.what;
    }
    auto* copy = dynamic_cast<ListView*>(v->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getItems().size(), 1);

    // An item taken out of the inner container by other means is no item at the next layout.
    Widget* second = item(10, 30);
    v->pushBackCustomItem(second);
    // The list is not told about this removal, so its array is corrected only when the refresh
    // compares it with the container's children.
    second->removeFromParent();
    v->refreshView();
    EXPECT_EQ(v->getItems().size(), 1);
    EXPECT_EQ(v->getItem(0), real);
}

} // namespace
