// The text field: the maximum length counts characters (keys and pastes), the
// password mask, the fixed order of the events reported on the next frame, the
// return key, the custom touch area, and cloning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UITestSupport.h"
#include "talp/platform/IMEDispatcher.h"
#include "talp/ui/TextField.h"
#include "talp/ui/UITPTextField.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

using ET = TextField::EventType;

class TextFieldTest : public UITest
{
protected:
    TextField* field()
    {
        TextField* f = TextField::create("name", "DejaVu Sans", 20);
        f->setPosition(Vec2(100, 100));
        f->addEventListener([this](Ref*, ET t) { events.push_back(static_cast<int>(t)); });
        scene->addChild(f);
        return f;
    }
    void type(const std::string& text) { IMEDispatcher::getInstance()->dispatchInsertText(text.c_str(), text.size()); }
    void backspace() { IMEDispatcher::getInstance()->dispatchDeleteBackward(); }
    void frame() { step(1.0f / 60.0f); }

    std::vector<int> events;
};

TEST_F(TextFieldTest, MaxLengthCountsCharactersForKeysAndPastes)
{
    TextField* f = field();
    f->setMaxLengthEnabled(true);
    f->setMaxLength(5);
    f->attachWithIME();
    frame();
    EXPECT_EQ(events, (std::vector<int>{0}));
    for (char c : std::string("abcde")) {
        type(std::string(1, c));
        frame();
    }
    EXPECT_EQ(events.size(), 6u);
    type("f");
    frame();
    type("g");
    frame();
    EXPECT_EQ(f->getString(), "abcde");
    // The sixth and seventh keys raise no insert event.
    EXPECT_EQ(events.size(), 6u);

    TextField* g = field();
    g->setMaxLengthEnabled(true);
    g->setMaxLength(5);
    g->attachWithIME();
    // Seven Japanese characters, three bytes each: five characters go in.
    type("\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b\xe3\x81\x8d");
    EXPECT_EQ(g->getString(), "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a");
    // setString cuts too, and a lower maximum re-applies the cut.
    g->setString("0123456789");
    EXPECT_EQ(g->getString(), "01234");
    g->setMaxLength(2);
    EXPECT_EQ(g->getString(), "01");
}

TEST_F(TextFieldTest, PasswordMaskShowsStyleCharactersButKeepsTheText)
{
    TextField* f = field();
    f->setPasswordEnabled(true);
    f->setPasswordStyleText("*");
    events.clear();
    f->attachWithIME();
    type("a");
    type("b");
    type("\xc3\xa9");
    EXPECT_EQ(f->getString(), "ab\xc3\xa9");
    EXPECT_EQ(f->getTextFieldRenderer()->Label::getString(), "***");
    EXPECT_EQ(f->getStringLength(), 3);
    backspace();
    EXPECT_EQ(f->getTextFieldRenderer()->Label::getString(), "**");

    // Two characters and a space are refused by the renderer, yet the widget keeps what it was given.
    f->setPasswordStyleText("##");
    EXPECT_STREQ(f->getPasswordStyleText(), "##");
    EXPECT_EQ(f->getTextFieldRenderer()->getPasswordStyleText(), "*");
    f->setPasswordStyleText(" ");
    EXPECT_EQ(f->getTextFieldRenderer()->getPasswordStyleText(), "*");
    f->setPasswordStyleText("#");
    EXPECT_EQ(f->getTextFieldRenderer()->Label::getString(), "##");

    // In password mode setString goes through the insertion and so reports an insert.
    frame();
    events.clear();
    f->setString("xyz");
    frame();
    EXPECT_EQ(events, (std::vector<int>{2}));
    EXPECT_EQ(f->getTextFieldRenderer()->Label::getString(), "###");
    f->setPasswordEnabled(false);
    f->setString("plain");
    frame();
    EXPECT_EQ(events, (std::vector<int>{2}));
}

TEST_F(TextFieldTest, EventsComeOnTheNextFrameInTheFixedOrder)
{
    TextField* f = field();
    f->attachWithIME();
    type("ab");
    backspace();
    EXPECT_TRUE(events.empty());
    frame();
    EXPECT_EQ(events, (std::vector<int>{0, 2, 3}));
    events.clear();
    // Return detaches: one detach event and no insert.
    type("\n");
    frame();
    EXPECT_EQ(events, (std::vector<int>{1}));
    EXPECT_EQ(f->getString(), "a");
    // Deleting the last character shows the placeholder and raises one delete.
    f->attachWithIME();
    frame();
    events.clear();
    backspace();
    frame();
    EXPECT_EQ(events, (std::vector<int>{3}));
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(f->getTextFieldRenderer()->Label::getString(), "name");
}

TEST_F(TextFieldTest, TouchAttachesAndTouchingElsewhereDetaches)
{
    TextField* f = field();
    f->setTouchAreaEnabled(true);
    f->setTouchSize(Size(100, 40));
    // Node space (-50, -20) is on the area's corner; (-51, 0) is outside.
    EXPECT_TRUE(f->hitTest(f->convertToWorldSpace(Vec2(-50, -20))));
    EXPECT_FALSE(f->hitTest(f->convertToWorldSpace(Vec2(-51, 0))));
    began(f->convertToWorldSpace(Vec2(0, 0)));
    ended(f->convertToWorldSpace(Vec2(0, 0)));
    frame();
    EXPECT_EQ(events, (std::vector<int>{0}));
    began(Vec2(2, 2));
    ended(Vec2(2, 2));
    frame();
    EXPECT_EQ(events, (std::vector<int>{0, 1}));
}

TEST_F(TextFieldTest, CloneKeepsPlaceholderLimitsAndCallback)
{
    TextField* f = field();
    f->setMaxLengthEnabled(true);
    f->setMaxLength(3);
    f->setString("abc");
    f->setPasswordEnabled(true);
    f->setPasswordStyleText("+");
    auto* copy = dynamic_cast<TextField*>(f->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDescription(), "TextField");
    EXPECT_EQ(copy->getPlaceHolder(), "name");
    EXPECT_EQ(copy->getString(), "abc");
    EXPECT_EQ(copy->getMaxLength(), 3);
    EXPECT_TRUE(copy->isPasswordEnabled());
    EXPECT_STREQ(copy->getPasswordStyleText(), "+");
    EXPECT_EQ(copy->getFontName(), "DejaVu Sans");
    scene->addChild(copy);
    events.clear();
    copy->attachWithIME();
    frame();
    EXPECT_FALSE(events.empty());
}

} // namespace
