// Widget search, UTF-8 cutting by characters and the layout-component refresh.
#include <gtest/gtest.h>

#include <string>

#include "UITestSupport.h"
#include "talp/ui/Helper.h"
#include "talp/ui/LayoutComponent.h"
#include "talp/ui/Widget.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

class HelperTest : public UITest
{
};

TEST_F(HelperTest, SubStringCountsCharactersNotBytes)
{
    const std::string twoByte = "\xC3\xA9"; // one character of two bytes
    // Start and length count characters, and npos takes the rest. A length past the end is cut, so
    // 4 and 10 on "abcdef" give "ef"; a start equal to the character count gives an empty string.
    // Text that opens with a stray continuation byte (0x80) also gives an empty string.
    struct Case
    {
        std::string text;
        size_t start, length;
        std::string expected;
    } cases[] = {
        {"abcdef", 1, 2, "bc"},
        {twoByte + "abc", 0, 2, twoByte + "a"},
        {twoByte + "abc", 1, std::string::npos, "abc"},
        {"abcdef", 4, 10, "ef"},
        {"abcdef", 6, 1, ""},
        {"abcdef", 0, 0, ""},
        {"\x80"
         "abc",
         0, 2, ""},
        {"a\xE2\x82\xAC"
         "b",
         1, 1, "\xE2\x82\xAC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Helper::getSubStringOfUTF8String(c.text, c.start, c.length), c.expected) << c.text;
}

TEST_F(HelperTest, SeekFollowsWidgetChildrenOnly)
{
    Widget* root = Widget::create();
    Widget* child = Widget::create();
    Widget* grandchild = Widget::create();
    grandchild->setTag(5);
    grandchild->setName("deep");
    grandchild->setActionTag(77);
    child->addChild(grandchild);
    root->addChild(child);
    // A plain node sits between the root and the widget tagged 9. The search goes down through
    // widgets only, so that widget is not found although it is in the tree.
    Node* plain = Node::create();
    Widget* hidden = Widget::create();
    hidden->setTag(9);
    plain->addChild(hidden);
    root->addChild(plain);
    EXPECT_EQ(Helper::seekWidgetByTag(root, 5), grandchild);
    EXPECT_EQ(Helper::seekWidgetByName(root, "deep"), grandchild);
    EXPECT_EQ(Helper::seekActionWidgetByActionTag(root, 77), grandchild);
    EXPECT_EQ(Helper::seekWidgetByTag(root, 9), nullptr);
    // A null root is allowed and finds nothing.
    EXPECT_EQ(Helper::seekWidgetByTag(nullptr, 5), nullptr);
}

TEST_F(HelperTest, LayoutRefreshAppliesStoredComponents)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(200, 100));
    Node* child = Node::create();
    parent->addChild(child);
    LayoutComponent* component = LayoutComponent::create();
    child->addComponent(component);
    component->setUsingPercentPosition(true);
    component->setUsingPercentContentSize(true);
    component->setReferencePoint(LayoutComponent::ReferencePoint::TOP_RIGHT);
    component->setPercentPosition(Vec2(0.25f, 0.5f));
    component->setPercentContentSize(Vec2(0.5f, 0.5f));
    // The parent doubles in size after the component took its percents, so the child is out of
    // date until a layout pass runs.
    parent->setContentSize(Size(400, 200));

    // With the system inactive the refresh does nothing: the child keeps 100 x 50, half of the old
    // parent. The switch is global, so it must be turned on again for the tests that follow.
    Helper::changeLayoutSystemActiveState(false);
    Helper::doLayout(parent);
    EXPECT_EQ(child->getContentSize(), Size(100, 50));
    Helper::changeLayoutSystemActiveState(true);
    Helper::doLayout(parent);
    EXPECT_EQ(child->getContentSize(), Size(200, 100));
    // Positions count from the parent's top right corner: a quarter of 400 is 100 to the left and
    // half of 200 is 100 down, which gives (300, 100).
    EXPECT_EQ(child->getPosition(), Vec2(400 - 100, 200 - 100));

    component->setUsingPercentPosition(false);
    // With percent off the offset is used as it is and applied at once, giving 400 - 10 and 200 -
    // 20. The percents are kept in step from the same offset: 10 / 400 and 20 / 200.
    component->setRelativePosition(Vec2(10, 20));
    EXPECT_EQ(child->getPosition(), Vec2(390, 180));
    EXPECT_EQ(component->getPercentPosition(), Vec2(10.0f / 400, 20.0f / 200));
}

} // namespace
