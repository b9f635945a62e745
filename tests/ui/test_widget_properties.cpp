// The widget's own state: percent sizes and positions, flipping by negative
// scale, the bright-style hooks, layout parameters and cloning.
#include <gtest/gtest.h>

#include <vector>

#include "UITestSupport.h"
#include "talp/ui/Layout.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/RelativeLayoutParameter.h"
#include "talp/ui/Widget.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Widgets and layout parameters are set up, changed and read back through getters, without drawing
// anything. Where a widget reports something other than what its node stores, the tests call the
// Node version explicitly to see both. Percent values need a parent to be measured against, so
// those tests put a parent in the scene first and then resize it to see the child follow. The
// clone tests check that values are carried over and that the copies are separate objects.
class WidgetPropertiesTest : public UITest
{
};

// Counts the look hooks.
class HookWidget : public Widget
{
public:
    static HookWidget* create()
    {
        auto* w = new HookWidget();
        w->init();
        w->autorelease();
        return w;
    }
    void onPressStateChangedToNormal() override { hooks.push_back('n'); }
    void onPressStateChangedToPressed() override { hooks.push_back('p'); }
    void onPressStateChangedToDisabled() override { hooks.push_back('d'); }
    // One letter per call, in call order, so a test can check the sequence and repeated calls, not
    // just totals.
    std::vector<char> hooks;
};

TEST_F(WidgetPropertiesTest, SizePercentOfARunningWidgetFollowsItsParent)
{
    Layout* parent = Layout::create();
    parent->setContentSize(Size(200, 100));
    scene->addChild(parent);
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    parent->addChild(w);
    // The parent is already in the scene, so the percent is applied at once: half of 200 x 100 is
    // 100 x 50. The custom size is updated along with the content size.
    w->setSizePercent(Vec2(0.5f, 0.5f));
    EXPECT_EQ(w->getContentSize(), Size(100, 50));
    EXPECT_EQ(w->getCustomSize(), Size(100, 50));

    // Percent size follows a parent resize.
    w->setSizeType(Widget::SizeType::PERCENT);
    // Half of 100 x 40 is 50 x 20. The child is resized from within the parent's setter, with no
    // frame in between.
    parent->setContentSize(Size(100, 40));
    EXPECT_EQ(w->getContentSize(), Size(50, 20));

    Widget* idle = Widget::create();
    idle->ignoreContentAdaptWithSize(false);
    idle->setContentSize(Size(7, 9));
    // This widget has no parent and is not in the scene, so there is nothing to take half of and
    // the custom size stays 7 x 9.
    idle->setSizePercent(Vec2(0.5f, 0.5f));
    EXPECT_EQ(idle->getCustomSize(), Size(7, 9));
}

TEST_F(WidgetPropertiesTest, PositionPercentNeverDividesByAZeroSize)
{
    Layout* parent = Layout::create();
    // A parent of zero width makes 30 / 0 the trap. The whole percent then becomes zero, even for
    // y, where 40 / 100 would have been possible.
    parent->setContentSize(Size(0, 100));
    scene->addChild(parent);
    Widget* w = Widget::create();
    parent->addChild(w);
    w->setPosition(Vec2(30, 40));
    EXPECT_EQ(w->getPositionPercent(), Vec2::ZERO);
    parent->setContentSize(Size(100, 100));
    // The same position is set again so that the percent is worked out from the new size: 30 / 100
    // and 40 / 100.
    w->setPosition(Vec2(30, 40));
    EXPECT_EQ(w->getPositionPercent(), Vec2(0.3f, 0.4f));
    w->setPositionType(Widget::PositionType::PERCENT);
    // In percent mode the calculation runs the other way: 0.5 * 100 and 0.25 * 100 give (50, 25).
    // After the resize to 200 x 200 the same percents give (100, 50).
    w->setPositionPercent(Vec2(0.5f, 0.25f));
    EXPECT_EQ(w->getPosition(), Vec2(50, 25));
    parent->setContentSize(Size(200, 200));
    EXPECT_EQ(w->getPosition(), Vec2(100, 50));
}

TEST_F(WidgetPropertiesTest, FlippingKeepsTheVisibleScale)
{
    Widget* w = Widget::create();
    w->setScale(2.0f);
    w->setFlippedX(true);
    EXPECT_FLOAT_EQ(w->getScaleX(), 2.0f);
    // The flip is stored as a negative scale on the node, while the widget's getter hides the
    // sign. Code that reads the scale through Node sees -2 where the widget says 2.
    EXPECT_FLOAT_EQ(w->Node::getScaleX(), -2.0f);
    w->setFlippedX(false);
    EXPECT_FLOAT_EQ(w->Node::getScaleX(), 2.0f);
    w->setFlippedY(true);
    // A scale set after the flip must take on the sign too, or the widget would silently turn
    // back: 3 is stored as -3.
    w->setScaleY(3.0f);
    EXPECT_FLOAT_EQ(w->Node::getScaleY(), -3.0f);
    EXPECT_FLOAT_EQ(w->getScaleY(), 3.0f);
}

TEST_F(WidgetPropertiesTest, BrightStyleAndHighlightCallTheirHooks)
{
    HookWidget* w = HookWidget::create();
    // Drops whatever creation recorded, so that only the calls below count.
    w->hooks.clear();
    // NONE is remembered as the style but has no look of its own, so no hook runs.
    w->setBrightStyle(Widget::BrightStyle::NONE);
    EXPECT_TRUE(w->hooks.empty());
    EXPECT_EQ(w->getBrightStyle(), Widget::BrightStyle::NONE);
    w->setHighlighted(true);
    w->setHighlighted(false);
    w->setBright(false);
    w->setHighlighted(true);
    w->setBright(true);
    // Highlight on gives 'p' and off gives 'n'; bright off gives 'd'. Highlighting a widget that
    // is not bright asks for the disabled look again, hence the second 'd'. Turning bright back on
    // gives 'n', not 'p', although the highlight was never taken off.
    EXPECT_EQ(w->hooks, (std::vector<char>{'p', 'n', 'd', 'd', 'n'}));
}

TEST_F(WidgetPropertiesTest, UnifySizeUsesTheCustomSize)
{
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(Size(30, 10));
    w->setUnifySizeEnabled(true);
    // Calling the Node version bypasses the widget, so the node's size becomes 1 x 1 while the
    // custom size stays 30 x 10.
    w->Node::setContentSize(Size(1, 1));
    // The flag already has this value, yet the call must still apply the size again, and it takes
    // the custom size rather than the node's.
    w->ignoreContentAdaptWithSize(false);
    EXPECT_EQ(w->getContentSize(), Size(30, 10));
}

TEST_F(WidgetPropertiesTest, LayoutParametersAreKeptPerKind)
{
    Widget* w = Widget::create();
    w->setLayoutParameter(nullptr);
    EXPECT_EQ(w->getLayoutParameter(), nullptr);
    auto* linear = LinearLayoutParameter::create();
    linear->setGravity(5);
    linear->setMargin(Margin(1, 2, 3, 4));
    auto* relative = RelativeLayoutParameter::create();
    relative->setAlign(12);
    relative->setRelativeName("a");
    relative->setRelativeToWidgetName("b");
    w->setLayoutParameter(linear);
    // A second kind does not push out the first. The getter returns the one set last, so setting
    // the linear one again makes it current.
    w->setLayoutParameter(relative);
    EXPECT_EQ(w->getLayoutParameter(), relative);
    w->setLayoutParameter(linear);
    EXPECT_EQ(w->getLayoutParameter(), linear);

    Widget* copy = w->clone();
    // The cast also proves that the copy has the same current kind as the original, which holds a
    // relative parameter as well.
    auto* copiedLinear = dynamic_cast<LinearLayoutParameter*>(copy->getLayoutParameter());
    ASSERT_NE(copiedLinear, nullptr);
    EXPECT_NE(copiedLinear, linear);
    EXPECT_EQ(copiedLinear->getGravity(), 5);
    EXPECT_TRUE(copiedLinear->getMargin().equals(Margin(1, 2, 3, 4)));
    auto* r = RelativeLayoutParameter::create();
    copy->setLayoutParameter(r); // replaces the cloned relative one
    EXPECT_EQ(copy->getLayoutParameter(), r);
}

TEST_F(WidgetPropertiesTest, LayoutParameterCloneAndCopyRules)
{
    auto* relative = RelativeLayoutParameter::create();
    relative->setAlign(12);
    relative->setRelativeName("me");
    relative->setRelativeToWidgetName("other");
    relative->setMargin(Margin(1, 2, 3, 4));
    // The clone must be of the derived kind, or the align and the two names would be lost.
    auto* copy = dynamic_cast<RelativeLayoutParameter*>(relative->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, relative);
    EXPECT_EQ(copy->getAlign(), 12);
    EXPECT_EQ(copy->getRelativeName(), "me");
    EXPECT_EQ(copy->getRelativeToWidgetName(), "other");
    EXPECT_TRUE(copy->getMargin().equals(Margin(1, 2, 3, 4)));

    auto* linear = LinearLayoutParameter::create();
    EXPECT_EQ(linear->getLayoutType(), 1);
    EXPECT_EQ(linear->getGravity(), 0);
    EXPECT_EQ(RelativeLayoutParameter::create()->getLayoutType(), 2);
    EXPECT_EQ(LayoutParameter::create()->getLayoutType(), 0);
    linear->setGravity(3);
    // Copying between different kinds takes over only what they share: the margin arrives, while
    // the gravity, which a relative parameter lacks, stays 3.
    linear->copyProperties(relative);
    EXPECT_EQ(linear->getGravity(), 3);
    EXPECT_TRUE(linear->getMargin().equals(Margin(1, 2, 3, 4)));
}

TEST_F(WidgetPropertiesTest, CloneCopiesPropertiesAndWidgetChildrenOnly)
{
    Widget* model = Widget::create();
    model->ignoreContentAdaptWithSize(false);
    model->setContentSize(Size(40, 30));
    model->setTag(7);
    model->setName("model");
    model->setActionTag(99);
    model->setTouchEnabled(true);
    model->setFlippedX(true);
    // Flipped with scale 2 means -2 on the node. The copy must end up with both the flag and a
    // visible scale of 2, so the sign must be neither lost nor applied twice.
    model->setScaleX(2);
    int clicks = 0;
    model->addClickEventListener([&](Ref*) { ++clicks; });
    Widget* child = Widget::create();
    child->setTag(3);
    child->setLocalZOrder(4);
    model->addChild(child);
    // A plain node among the children is left out of the clone, so the copy has one child where
    // the model has two.
    model->addChild(Node::create());

    Widget* copy = model->clone();
    EXPECT_EQ(copy->getTag(), 7);
    EXPECT_EQ(copy->getName(), "model");
    EXPECT_EQ(copy->getActionTag(), 99);
    EXPECT_TRUE(copy->isTouchEnabled());
    EXPECT_TRUE(copy->isFlippedX());
    EXPECT_FLOAT_EQ(copy->getScaleX(), 2);
    EXPECT_EQ(copy->getContentSize(), Size(40, 30));
    // Stops the test here if the count is wrong, because the lines below index the first child.
    ASSERT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getChildren().at(0)->getTag(), 3);
    EXPECT_EQ(copy->getChildren().at(0)->getLocalZOrder(), 4);
    // The child is cloned as well, not shared: a node can have only one parent.
    EXPECT_NE(copy->getChildren().at(0), child);
    EXPECT_EQ(copy->getDescription(), "Widget");
}

TEST_F(WidgetPropertiesTest, BoundariesAndWorldPosition)
{
    Widget* w = Widget::create();
    w->ignoreContentAdaptWithSize(false);
    w->setContentSize(Size(40, 20));
    w->setPosition(Vec2(100, 50)); // anchor (0.5, 0.5)
    // Half the size on each side of the position: 100 - 20 and 100 + 20 across, 50 - 10 and 50 +
    // 10 upwards. The boundaries are in the parent's space and need no parent yet.
    EXPECT_FLOAT_EQ(w->getLeftBoundary(), 80);
    EXPECT_FLOAT_EQ(w->getRightBoundary(), 120);
    EXPECT_FLOAT_EQ(w->getBottomBoundary(), 40);
    EXPECT_FLOAT_EQ(w->getTopBoundary(), 60);
    scene->addChild(w);
    // The world position is that of the anchor point, not of the lower left corner, which would be
    // (80, 40).
    EXPECT_EQ(w->getWorldPosition(), Vec2(100, 50));
}

} // namespace
