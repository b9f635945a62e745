// Keys typed in the window reach the attached input-method delegate through the
// view's soft keyboard, only while that keyboard is open.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "RecordingDelegate.h"
#include "talp/platform/linux/SoftKeyboard.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {
namespace {

using Log = std::vector<std::string>;

TEST(WindowKeysTest, TypedKeysBecomeTextBackspacesAndLineFeeds)
{
    ASSERT_TRUE(attachHeadlessView("ime", 64, 64));
    auto* view = dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
    ASSERT_NE(view, nullptr);
    SoftKeyboard* keyboard = view->getSoftKeyboard();
    ASSERT_NE(keyboard, nullptr);

    // An earlier case may have left the keyboard open (a destroyed field does not close it).
    view->setIMEKeyboardState(false);
    ASSERT_FALSE(keyboard->isKeyboardShown());

    Log log;
    RecordingDelegate receiver{"r", &log};
    ASSERT_TRUE(receiver.attachWithIME());
    keyboard->deliverKey(XK_x, "x"); // keyboard still closed
    view->setIMEKeyboardState(true);
    keyboard->deliverKey(XK_a, "a");
    keyboard->deliverKey(XK_eacute, "\xe9");
    keyboard->deliverKey(XK_BackSpace, "\b");
    keyboard->deliverKey(XK_Return, "\r");
    keyboard->deliverKey(XK_Shift_L, "");
    keyboard->deliverKey(XK_Escape, "\x1b");
    view->setIMEKeyboardState(false);
    keyboard->deliverKey(XK_b, "b");

    Log typed;
    for (const std::string& entry : log) {
        if (entry.rfind("r.insert", 0) == 0 || entry == "r.delete") typed.push_back(entry);
    }
    EXPECT_EQ(typed, (Log{"r.insert:a", "r.insert:\xc3\xa9", "r.delete", "r.insert:\n"}));
    receiver.detachWithIME();
}

} // namespace
} // namespace test
} // namespace talp
