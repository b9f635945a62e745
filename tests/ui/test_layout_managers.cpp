// Placement by the linear and relative managers and the boxes, as tables.
#include <gtest/gtest.h>

#include <vector>

#include "UITestSupport.h"
#include "talp/ui/HBox.h"
#include "talp/ui/Layout.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/RelativeBox.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/VBox.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Places small widget trees through the linear and relative layout managers and compares the
// resulting positions with worked-out numbers; nothing is drawn. Adding a widget to a linear or
// relative container is what gives it its layout parameter, so the tests call addChild() first,
// then edit the parameter through linear() or relative(), and then run forceDoLayout(). Table
// tests build a new box for each row, so no row inherits positions from another. Coordinates grow
// upwards, and a position refers to the widget's anchor point, which is why the expected values
// change with the anchor.
class LayoutManagerTest : public UITest
{
protected:
    // The default anchor is the lower-left corner, so unless a test passes another one,
    // getPosition() is directly the widget's left and bottom edge.
    static Widget* sized(float w, float h, const Vec2& anchor = Vec2::ZERO)
    {
        Widget* widget = Widget::create();
        // Turned off before the size is set, so that the given size is the one the managers work
        // with.
        widget->ignoreContentAdaptWithSize(false);
        widget->setContentSize(Size(w, h));
        widget->setAnchorPoint(anchor);
        return widget;
    }
    // Null when the widget has no parameter or one of another kind. Tests use that to check the
    // kind, and otherwise dereference the result directly, which is valid only after a linear
    // container has supplied it.
    static LinearLayoutParameter* linear(Widget* w)
    {
        return dynamic_cast<LinearLayoutParameter*>(w->getLayoutParameter());
    }
    static RelativeLayoutParameter* relative(Widget* w)
    {
        return dynamic_cast<RelativeLayoutParameter*>(w->getLayoutParameter());
    }
};

TEST_F(LayoutManagerTest, AnAddedWidgetGetsTheParameterItsLayoutTypeReads)
{
    struct Case
    {
        // The two flags say which cast must succeed for this layout type; ABSOLUTE expects
        // neither.
        int type;
        bool linear;
        bool relative;
    } cases[] = {
        {Layout::ABSOLUTE, false, false},
        {Layout::VERTICAL, true, false},
        {Layout::HORIZONTAL, true, false},
        {Layout::RELATIVE, false, true},
    };
    for (const Case& c : cases) {
        Layout* layout = Layout::create();
        layout->setLayoutType(c.type);
        Widget* byTag = sized(10, 10);
        Widget* byName = sized(10, 10);
        // The tag and the name overloads of addChild() are separate entry points, and both have to
        // supply the parameter.
        layout->addChild(byTag, 0, 7);
        layout->addChild(byName, 0, "named");
        for (Widget* w : {byTag, byName}) {
            EXPECT_EQ(linear(w) != nullptr, c.linear) << "type " << c.type;
            EXPECT_EQ(relative(w) != nullptr, c.relative) << "type " << c.type;
            if (!c.linear && !c.relative) {
                // Two failed casts could still hide a parameter of some third kind, so absence is
                // checked directly.
                EXPECT_EQ(w->getLayoutParameter(), nullptr) << "type " << c.type;
            }
        }
    }
}

TEST_F(LayoutManagerTest, HorizontalMarginsAddUpBetweenNeighbours)
{
    HBox* box = HBox::create(Size(200, 100));
    std::vector<Widget*> kids;
    for (float w : {10.f, 20.f, 30.f}) {
        Widget* k = sized(w, 10);
        box->addChild(k);
        // Margin takes left, top, right, bottom, so each child has 1 on its left and 2 on its
        // right.
        linear(k)->setMargin(Margin(1, 0, 2, 0));
        kids.push_back(k);
    }
    box->forceDoLayout();
    // Neighbouring margins add up and do not collapse: 1, then 1 + 10 + 2 + 1 = 14, then 14 + 20 +
    // 2 + 1 = 37.
    const float xs[] = {1, 14, 37};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(kids[i]->getPosition().x, xs[i]) << i;
        EXPECT_FLOAT_EQ(kids[i]->getPosition().y, 90) << i; // top gravity
    }
}

TEST_F(LayoutManagerTest, HorizontalGravityTable)
{
    // Box height is 100 and child height 20. Gravity 4 puts the child at the bottom, 5 in the
    // middle, and the rest at the top, including 3 and 6, which have a meaning only in vertical
    // boxes. The anchor then shifts the position: at the top it is 80 for anchor 0 and 90 for
    // anchor 0.5.
    struct Case
    {
        int gravity;
        float anchorY;
        float y;
    } cases[] = {
        {0, 0.0f, 80 - 3}, {1, 0.5f, 90 - 3}, {2, 0.0f, 80 - 3}, {4, 0.0f, 0 - 3},  {4, 0.5f, 10 - 3},
        {5, 0.5f, 50 - 3}, {5, 0.0f, 40 - 3}, {3, 0.0f, 80 - 3}, {6, 0.0f, 80 - 3},
    };
    for (const Case& c : cases) {
        HBox* box = HBox::create(Size(200, 100));
        Widget* k = sized(10, 20, Vec2(0, c.anchorY));
        box->addChild(k);
        linear(k)->setGravity(c.gravity);
        // Only the top margin counts here. It is subtracted for every gravity, even at the bottom,
        // where y becomes 0 - 3; the bottom margin of 9 is there to show that it plays no part.
        linear(k)->setMargin(Margin(0, 3, 0, 9));
        box->forceDoLayout();
        EXPECT_FLOAT_EQ(k->getPosition().y, c.y) << "gravity " << c.gravity << " anchor " << c.anchorY;
    }
}

TEST_F(LayoutManagerTest, VerticalGravityAndMarginTable)
{
    // Box width is 200 and child width 10. Gravity 3 aligns right, 6 centres, and the others align
    // left, including 4 and 5, which belong to horizontal boxes. The left margin of 2 is added in
    // every case, also for right alignment, giving 190 + 2.
    struct Case
    {
        int gravity;
        float anchorX;
        float x;
    } cases[] = {
        {0, 0.0f, 0 + 2},  {3, 0.0f, 190 + 2}, {3, 1.0f, 200 + 2}, {6, 0.5f, 100 + 2},
        {6, 0.0f, 95 + 2}, {5, 0.0f, 0 + 2},   {4, 0.0f, 0 + 2},
    };
    for (const Case& c : cases) {
        VBox* box = VBox::create(Size(200, 100));
        Widget* a = sized(10, 20, Vec2(c.anchorX, 0));
        // Anchored at half its height, so its expected y is its bottom edge plus 15.
        Widget* b = sized(10, 30, Vec2(c.anchorX, 0.5f));
        box->addChild(a);
        box->addChild(b);
        linear(a)->setGravity(c.gravity);
        linear(a)->setMargin(Margin(2, 4, 0, 5));
        linear(b)->setMargin(Margin(0, 6, 0, 0));
        box->forceDoLayout();
        EXPECT_FLOAT_EQ(a->getPosition().x, c.x) << "gravity " << c.gravity;
        // a has its anchor at the bottom, so its y is the box height less its own height and its
        // top margin: 76.
        EXPECT_FLOAT_EQ(a->getPosition().y, 100 - 20 - 4);
        // Below a: a's bottom (76) - its bottom margin 5 - b's top margin 6 - half of b.
        EXPECT_FLOAT_EQ(b->getPosition().y, 76 - 5 - 6 - 15);
    }
}

TEST_F(LayoutManagerTest, VerticalKeepsPositionPercentHorizontalRecomputesIt)
{
    VBox* vbox = VBox::create(Size(200, 100));
    scene->addChild(vbox);
    Widget* v = sized(10, 10);
    vbox->addChild(v);
    v->setPosition(Vec2(100, 50));
    // Taken after the manual move and before the layout pass, so it reflects (100, 50) and not the
    // place the box will choose.
    const Vec2 before = v->getPositionPercent();
    vbox->forceDoLayout();
    EXPECT_EQ(v->getPositionPercent(), before);
    // Shows that the pass did move the widget; without this, an unchanged percentage would prove
    // nothing.
    EXPECT_NE(v->getPosition(), Vec2(100, 50));

    HBox* hbox = HBox::create(Size(200, 100));
    scene->addChild(hbox);
    Widget* h = sized(10, 10);
    hbox->addChild(h);
    h->setPosition(Vec2(100, 50));
    hbox->forceDoLayout();
    // The horizontal pass puts the widget at (0, 90) in a 200 x 100 box, and the percentage
    // follows: 90 / 100 = 0.9.
    EXPECT_EQ(h->getPositionPercent(), Vec2(0, 0.9f));
}

TEST_F(LayoutManagerTest, ChildWithoutAParameterOfTheKindStays)
{
    Layout* layout = Layout::create();
    layout->setContentSize(Size(200, 100));
    Widget* k = sized(10, 10);
    k->setPosition(Vec2(33, 44));
    layout->addChild(k); // absolute layout: no parameter supplied
    Node* plain = Node::create();
    plain->setPosition(5, 5);
    layout->addChild(plain);
    layout->setLayoutType(Layout::HORIZONTAL);
    // Leaves the widget with a relative parameter inside a horizontal layout. The linear manager
    // finds none of its own kind and skips the widget; the plain node is skipped because it is no
    // widget and carries no parameter.
    k->setLayoutParameter(RelativeLayoutParameter::create());
    layout->forceDoLayout();
    EXPECT_EQ(k->getPosition(), Vec2(33, 44));
    EXPECT_EQ(plain->getPosition(), Vec2(5, 5));
}

TEST_F(LayoutManagerTest, AbsoluteLayoutMovesNothing)
{
    // 4 and -1 are treated like ABSOLUTE: no manager is created for them, so the pass has nothing
    // to run.
    for (int type : {static_cast<int>(Layout::ABSOLUTE), 4, -1}) {
        Layout* layout = Layout::create();
        layout->setContentSize(Size(200, 100));
        layout->setLayoutType(type);
        Widget* k = sized(10, 10);
        // Given a linear parameter on purpose, so the widget stays put because of the layout type
        // and not because a parameter was lacking.
        k->setLayoutParameter(LinearLayoutParameter::create());
        k->setPosition(Vec2(33, 44));
        layout->addChild(k);
        layout->forceDoLayout();
        EXPECT_EQ(k->getPosition(), Vec2(33, 44)) << type;
        EXPECT_EQ(layout->createLayoutManager(), nullptr) << type;
    }
}

TEST_F(LayoutManagerTest, LayoutTypeSuppliesMissingParameters)
{
    VBox* box = VBox::create();
    Widget* k = Widget::create();
    box->addChild(k);
    EXPECT_NE(linear(k), nullptr);
    Widget* r = Widget::create();
    r->setLayoutParameter(RelativeLayoutParameter::create());
    HBox* h = HBox::create();
    h->addChild(r);
    // The relative parameter it arrived with has been replaced, because the box cannot use that
    // kind.
    EXPECT_NE(linear(r), nullptr);
    // A parameter set after the widget was added is taken as given; the replacement happens on
    // adding, not on setting.
    r->setLayoutParameter(RelativeLayoutParameter::create());
    EXPECT_NE(relative(r), nullptr);
}

TEST_F(LayoutManagerTest, RelativeAlignTableAgainstTheParent)
{
    // Aligns 1 to 9 run row by row from top left to bottom right, and 0 acts like 1. A margin
    // applies only on an edge the child is aligned to, so centred axes ignore it: align 2 has x
    // 100 and only the top margin in y. The unknown 22 gives (0, 0) with no margins.
    struct Case
    {
        int align;
        float x, y;
    } cases[] = {
        // 20 x 10 child, anchor (0.5, 0.5), margins left 1 top 2 right 3 bottom 4, parent 200 x 100.
        {0, 10 + 1, 95 - 2}, {1, 10 + 1, 95 - 2}, {2, 100, 95 - 2}, {3, 190 - 3, 95 - 2}, {4, 10 + 1, 50}, {5, 100, 50},
        {6, 190 - 3, 50},    {7, 10 + 1, 5 + 4},  {8, 100, 5 + 4},  {9, 190 - 3, 5 + 4},  {22, 0, 0},
    };
    for (const Case& c : cases) {
        RelativeBox* box = RelativeBox::create(Size(200, 100));
        Widget* k = sized(20, 10, Vec2(0.5f, 0.5f));
        box->addChild(k);
        relative(k)->setAlign(c.align);
        relative(k)->setMargin(Margin(1, 2, 3, 4));
        box->forceDoLayout();
        EXPECT_FLOAT_EQ(k->getPosition().x, c.x) << "align " << c.align;
        EXPECT_FLOAT_EQ(k->getPosition().y, c.y) << "align " << c.align;
    }
}

TEST_F(LayoutManagerTest, RelativeAlignTableAgainstASibling)
{
    // Reference: 40 x 20 with its lower-left corner at (80, 40); the child is 10 x 6, anchor (0, 0).
    struct Case
    {
        int align;
        float x, y;
    } cases[] = {
        {10, 80 + 1, 60 + 4},  {11, 95, 60 + 4},     {12, 110 - 3, 60 + 4}, {13, 70 - 3, 54 - 2},
        {14, 70 - 3, 47},      {15, 70 - 3, 40 + 4}, {16, 120 + 1, 54 - 2}, {17, 120 + 1, 47},
        {18, 120 + 1, 40 + 4}, {19, 80 + 1, 34 - 2}, {20, 95, 34 - 2},      {21, 110 - 3, 34 - 2},
    };
    for (const Case& c : cases) {
        RelativeBox* box = RelativeBox::create(Size(200, 100));
        Widget* ref = sized(40, 20);
        Widget* k = sized(10, 6);
        // The manager cannot place this child when it first meets it, as the reference has no
        // position yet; it has to come back to it after the sibling is placed.
        box->addChild(k); // before its reference in child order
        box->addChild(ref);
        relative(ref)->setRelativeName("ref");
        relative(ref)->setAlign(7);
        // With align 7, bottom left, these margins become the reference's corner, (80, 40).
        relative(ref)->setMargin(Margin(80, 0, 0, 40));
        relative(k)->setRelativeToWidgetName("ref");
        relative(k)->setAlign(c.align);
        relative(k)->setMargin(Margin(1, 2, 3, 4));
        box->forceDoLayout();
        EXPECT_EQ(ref->getPosition(), Vec2(80, 40));
        EXPECT_FLOAT_EQ(k->getPosition().x, c.x) << "align " << c.align;
        EXPECT_FLOAT_EQ(k->getPosition().y, c.y) << "align " << c.align;
    }
}

TEST_F(LayoutManagerTest, RelativeChainResolvesInAnyOrderAndCycleIsRefused)
{
    RelativeBox* box = RelativeBox::create(Size(200, 100));
    // c below b below a, added in reverse order.
    Widget* c = sized(10, 10);
    Widget* b = sized(10, 10);
    Widget* a = sized(10, 10);
    // In child order each widget of the chain comes before the one it depends on, so a single
    // forward walk could place only the last.
    box->addChild(c);
    box->addChild(b);
    box->addChild(a);
    relative(a)->setRelativeName("a");
    relative(a)->setAlign(1);
    relative(b)->setRelativeName("b");
    relative(b)->setRelativeToWidgetName("a");
    relative(b)->setAlign(19);
    relative(c)->setRelativeToWidgetName("b");
    relative(c)->setAlign(19);
    // Two widgets naming each other.
    Widget* x = sized(10, 10);
    Widget* y = sized(10, 10);
    box->addChild(x);
    box->addChild(y);
    // Distinct positions that no alignment would produce, so any attempt to place the pair would
    // be visible.
    x->setPosition(Vec2(123, 45));
    y->setPosition(Vec2(67, 89));
    relative(x)->setRelativeName("x");
    relative(x)->setRelativeToWidgetName("y");
    relative(x)->setAlign(19);
    relative(y)->setRelativeName("y");
    relative(y)->setRelativeToWidgetName("x");
    relative(y)->setAlign(19);
    // The pass must end although x and y can never be resolved, and the chain a, b, c must still
    // be placed in the same pass.
    box->forceDoLayout();
    EXPECT_EQ(a->getPosition(), Vec2(0, 90));
    EXPECT_EQ(b->getPosition(), Vec2(0, 80));
    EXPECT_EQ(c->getPosition(), Vec2(0, 70));
    EXPECT_EQ(x->getPosition(), Vec2(123, 45));
    EXPECT_EQ(y->getPosition(), Vec2(67, 89));
}

TEST_F(LayoutManagerTest, RelativeAbsentSiblingPlacesAtTheMargins)
{
    RelativeBox* box = RelativeBox::create(Size(200, 100));
    Widget* k = sized(10, 10);
    box->addChild(k);
    relative(k)->setRelativeToWidgetName("nobody");
    relative(k)->setAlign(19);
    relative(k)->setMargin(Margin(5, 7, 0, 0));
    box->forceDoLayout();
    // With no such sibling the base is (0, 0): the left margin is added and the top one
    // subtracted. The child's own height is not taken off, which would have given -17.
    EXPECT_EQ(k->getPosition(), Vec2(5, -7));
}

TEST_F(LayoutManagerTest, LayoutPassRunsOnlyWhenDirty)
{
    HBox* box = HBox::create(Size(200, 100));
    Widget* k = sized(10, 10);
    box->addChild(k);
    box->doLayout();
    // Uses up the clean state left by the first pass: moving a child does not mark the box dirty,
    // so the next doLayout() leaves the new position alone.
    k->setPosition(Vec2(150, 5));
    box->doLayout();
    EXPECT_EQ(k->getPosition(), Vec2(150, 5));
    // Marks the box dirty again, after which the same call puts the child back at the top left,
    // (0, 100 - 10).
    box->requestDoLayout();
    box->doLayout();
    EXPECT_EQ(k->getPosition(), Vec2(0, 90));
    EXPECT_EQ(box->getLayoutType(), Layout::HORIZONTAL);
    EXPECT_EQ(Layout::create()->getLayoutType(), Layout::ABSOLUTE);
}

} // namespace
