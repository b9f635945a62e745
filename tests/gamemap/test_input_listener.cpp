// The keyboard input listener natively: attaching opens the keyboard, typed text,
// backspaces and keyboard frames are forwarded, and the dispatcher's hand-over
// between two listeners.
#include "tests/support/TestStartup.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameMapTestSupport.h"
#include "game/Classes/zqInputListener.h"
#include "talp/platform/IMEDispatcher.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"

using namespace talp;

namespace {

// One delivery, with the event held by value so that a test can inspect it after the callback has
// returned.
struct Seen
{
    int handler;
    zqInputEvent event;
};

// Records what listeners deliver. Dispatcher, keyboard and delivery function are shared by the
// whole process, so each test has to put them into a known state first.
class InputListener : public gamemaptest::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Start from a closed keyboard with nobody attached.
        IMEDispatcher* d = IMEDispatcher::getInstance();
        // Detaching and hiding come before the recording delivery is installed, so events they
        // cause do not end up in seen.
        if (IMEDelegate* attached = d->getAttachedDelegate()) d->detachDelegateWithIME(attached);
        keyboard()->hideKeyboard();
        // The lambda captures this, so it must be replaced before the fixture is destroyed;
        // TearDown does that through startEngine.
        zqInputListener::setDelivery([this](int handler, const zqInputEvent& e) { seen.push_back({handler, e}); });
    }
    void TearDown() override
    {
        // The start-up's script delivery again.
        talp::test::startEngine();
        GLTest::TearDown();
    }
    SoftKeyboard* keyboard()
    {
        // The cast is unchecked and relies on the attached view being a GLViewImpl.
        return static_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView())->getSoftKeyboard();
    }
    std::vector<std::string> types() const
    {
        std::vector<std::string> out;
        for (const Seen& s : seen)
            out.push_back(s.event.typeName());
        return out;
    }
    std::vector<Seen> seen;
};

TEST_F(InputListener, AttachOpensKeyboardAndTypingIsForwarded)
{
    zqInputListener listener;
    listener.setListener(7);
    // Being listed does not depend on being attached: the listener is already known to the
    // dispatcher before attachWithIME.
    EXPECT_TRUE(IMEDispatcher::getInstance()->isListed(&listener));
    ASSERT_TRUE(listener.attachWithIME());
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), &listener);

    // Drops whatever attaching delivered, so the indexes below count typed input only.
    seen.clear();
    EXPECT_TRUE(keyboard()->deliverText("a"));
    EXPECT_TRUE(keyboard()->deliverBackspace());
    EXPECT_TRUE(keyboard()->deliverText("\n"));
    EXPECT_TRUE(keyboard()->deliverText("\xE4\xBD\xA0"));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(types(), (std::vector<std::string>{"insertText", "deleteBackward", "insertText", "insertText"}));
    EXPECT_EQ(seen[0].handler, 7);
    EXPECT_EQ(seen[0].event.text, "a");
    EXPECT_EQ(seen[0].event.len, 1);
    EXPECT_EQ(seen[2].event.text, "\n");
    EXPECT_EQ(seen[3].event.text, "\xE4\xBD\xA0");
    // The length counts bytes, not characters: this single UTF-8 character takes three.
    EXPECT_EQ(seen[3].event.len, 3);

    seen.clear();
    EXPECT_TRUE(listener.detachWithIME());
    EXPECT_FALSE(keyboard()->isKeyboardShown());
    // The listener still hears about the keyboard closing that its own detach causes, as exactly
    // one event.
    EXPECT_EQ(types(), (std::vector<std::string>{"keyboardWillHide"}));
    // Detached: typing reaches nobody.
    seen.clear();
    EXPECT_FALSE(keyboard()->deliverText("b"));
    // Calling the dispatcher directly bypasses the keyboard, so this shows that the dispatcher
    // itself drops text when nobody is attached.
    IMEDispatcher::getInstance()->dispatchInsertText("b", 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(listener.detachWithIME());
}

TEST_F(InputListener, SecondListenerTakesOverAndKeyboardStaysOpen)
{
    zqInputListener first, second;
    first.setListener(1);
    second.setListener(2);
    ASSERT_TRUE(first.attachWithIME());
    // The first listener is not detached beforehand; attaching the second has to displace it
    // without closing the keyboard.
    ASSERT_TRUE(second.attachWithIME());
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), &second);
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    seen.clear();
    keyboard()->deliverText("x");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].handler, 2);
    // The first listener no longer holds the attachment, so its detach must fail and must leave
    // the keyboard open for the second.
    EXPECT_FALSE(first.detachWithIME());
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    EXPECT_TRUE(second.detachWithIME());
    EXPECT_FALSE(keyboard()->isKeyboardShown());
}

TEST_F(InputListener, KeyboardFramesAreTruncated)
{
    // No setListener call here, so this listener's events carry NO_HANDLER, which the filter below
    // uses to pick them out.
    zqInputListener listener;
    KeyboardNotificationInfo info;
    info.begin = Rect(5, 6, 7, 8);
    // The fractions tell truncation from rounding: 1024.6 must become 1024, not 1025, and 398.9
    // must become 398, not 399. The begin rectangle has different values throughout, so reading
    // the wrong one would show.
    info.end = Rect(0, 0, 1024.6f, 398.9f);
    info.duration = 0.25f;
    IMEDispatcher::getInstance()->dispatchKeyboardWillShow(info);
    IMEDispatcher::getInstance()->dispatchKeyboardDidShow(info);
    IMEDispatcher::getInstance()->dispatchKeyboardWillHide(info);
    IMEDispatcher::getInstance()->dispatchKeyboardDidHide(info);
    // Every listed listener hears the notifications, attached or not; the "did" ones are not forwarded.
    std::vector<Seen> mine;
    for (const Seen& s : seen)
        if (s.handler == zqInputListener::NO_HANDLER) mine.push_back(s);
    // Other listeners without a handler may be listed too, so the count is only a lower bound and
    // the checks use the last two entries. Those are show then hide only if the "did"
    // notifications stay out.
    ASSERT_GE(mine.size(), 2u);
    const zqInputEvent& show = mine[mine.size() - 2].event;
    EXPECT_EQ(show.type, zqInputEvent::Type::KeyboardWillShow);
    EXPECT_EQ(show.ex, 0);
    EXPECT_EQ(show.ey, 0);
    EXPECT_EQ(show.ew, 1024);
    EXPECT_EQ(show.eh, 398);
    EXPECT_FLOAT_EQ(show.duration, 0.25f);
    EXPECT_EQ(mine.back().event.type, zqInputEvent::Type::KeyboardWillHide);
    EXPECT_FLOAT_EQ(mine.back().event.duration, 0.25f);
}

TEST_F(InputListener, TextEndsAtItsFirstZeroByteOrItsLength)
{
    zqInputListener listener;
    ASSERT_TRUE(listener.attachWithIME());
    seen.clear();
    IMEDispatcher::getInstance()->dispatchInsertText("ab\0c", 4);
    // Not zero-terminated within the length: nothing past the length is read.
    const char unterminated[3] = {'x', 'y', 'z'};
    IMEDispatcher::getInstance()->dispatchInsertText(unterminated, 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].event.text, "ab");
    // The length stays as it was handed in, 4, although the text stops after two bytes at the
    // zero.
    EXPECT_EQ(seen[0].event.len, 4);
    EXPECT_EQ(seen[1].event.text, "xy");
    // Detaches while the listener is still alive, leaving the dispatcher with nobody attached.
    listener.detachWithIME();
}

TEST_F(InputListener, ContentTextAndDestruction)
{
    IMEDispatcher* d = IMEDispatcher::getInstance();
    auto* listener = new zqInputListener();
    listener->setContentText("hello");
    // The null is never read back; the call just has to return and leave the listener able to take
    // the next text.
    listener->setContentText(nullptr);
    listener->setContentText("abc");
    EXPECT_EQ(listener->getContentText(), "abc");
    ASSERT_TRUE(listener->attachWithIME());
    // Deleted while still attached: the destructor has to clear both the dispatcher's list and its
    // attached slot, or a later dispatch would call into a destroyed object.
    delete listener;
    EXPECT_FALSE(d->isListed(listener));
    EXPECT_EQ(d->getAttachedDelegate(), nullptr);
    // Nothing above requires deletion to close the keyboard, so it is hidden explicitly.
    keyboard()->hideKeyboard();
}

} // namespace
