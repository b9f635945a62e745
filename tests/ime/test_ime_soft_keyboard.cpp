// The Linux soft-keyboard stand-in: the hidden input view's text, composing and
// commits, opening and closing the keyboard, and keyboard frames turned into
// design units for the input method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingDelegate.h"
#include "talp/platform/GLView.h"
#include "talp/platform/IMEDispatcher.h"
#include "talp/platform/linux/SoftKeyboard.h"

namespace talp {
namespace test {
namespace {

using Log = std::vector<std::string>;

// A GL view with no surface, just the geometry the keyboard reads.
class GeometryView : public GLView
{
public:
    // The size is in pixels, and contentScale is the number of pixels per point. Keyboard frames
    // are in points, so 2048 pixels at scale 2 make a view 1024 points wide.
    GeometryView(float width, float height, float contentScale) : _contentScale(contentScale)
    {
        setFrameSize(width, height);
    }
    void end() override {}
    bool isOpenGLReady() override { return false; }
    void swapBuffers() override {}
    void setIMEKeyboardState(bool) override {}
    float getContentScaleFactor() const override { return _contentScale; }

private:
    float _contentScale;
};

// Uses non-fatal checks, so one bad rectangle reports all its wrong components. The comparison
// allows for float rounding.
void expectRect(const Rect& actual, float x, float y, float w, float h)
{
    EXPECT_FLOAT_EQ(actual.origin.x, x);
    EXPECT_FLOAT_EQ(actual.origin.y, y);
    EXPECT_FLOAT_EQ(actual.size.width, w);
    EXPECT_FLOAT_EQ(actual.size.height, h);
}

// Frames are given in points with y growing downward from the top. In a view 768 high, a keyboard
// of height 300 is fully open at y 468 and hidden at y 768.
SoftKeyboard::Notification note(SoftKeyboard::NotificationKind kind, const Rect& begin, const Rect& end,
                                float duration = 0.25f)
{
    SoftKeyboard::Notification n;
    n.kind = kind;
    n.beginFrame = begin;
    n.endFrame = end;
    n.duration = duration;
    return n;
}

class SoftKeyboardTest : public ::testing::Test
{
protected:
    Log log;
    // Declared after the log it points to, so the log is built first and destroyed last. The
    // receiver is listed from construction and hears keyboard notifications without being
    // attached; text needs attachWithIME.
    RecordingDelegate receiver{"r", &log};
};

TEST_F(SoftKeyboardTest, InsertedTextAndBackspacesReachTheAttachedDelegate)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    TextInputView* input = keyboard.getTextInputView();
    EXPECT_TRUE(input->canBecomeFirstResponder());
    EXPECT_FALSE(input->hasText());
    ASSERT_TRUE(receiver.attachWithIME());
    log.clear();

    // The accented letter takes two bytes in UTF-8 and must arrive in the same insert as the h,
    // not split.
    input->insertText("h\xc3\xa9");
    input->deleteBackward();
    input->insertText(""); // nothing to send
    EXPECT_EQ(log, (Log{"r.insert:h\xc3\xa9", "r.delete"}));
}

TEST_F(SoftKeyboardTest, ComposedTextIsSentOnceWhenCommitted)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    TextInputView* input = keyboard.getTextInputView();
    ASSERT_TRUE(receiver.attachWithIME());
    log.clear();

    input->unmarkText(); // nothing composed: nothing sent
    EXPECT_TRUE(log.empty());

    input->setMarkedText("n");
    // Each call replaces the composed text instead of adding to it, so the result is "ni" and not
    // "nni".
    input->setMarkedText("ni");
    ASSERT_NE(input->getMarkedText(), nullptr);
    EXPECT_EQ(*input->getMarkedText(), "ni");
    EXPECT_TRUE(log.empty()) << "composing text must not reach the engine";
    input->unmarkText();
    // The first unmark sends the text and clears it, which leaves this one nothing to send.
    input->unmarkText();
    EXPECT_EQ(log, (Log{"r.insert:ni"}));
    EXPECT_FALSE(input->hasMarkedText());

    // Typing or a backspace drops what was being composed.
    log.clear();
    input->setMarkedText("x");
    input->insertText("y");
    // Sends nothing, which proves that inserting "y" discarded the composed "x".
    input->unmarkText();
    input->setMarkedText("z");
    // Drops "z" and still passes the backspace on to the delegate.
    input->deleteBackward();
    input->unmarkText();
    EXPECT_EQ(log, (Log{"r.insert:y", "r.delete"}));
}

TEST_F(SoftKeyboardTest, OpeningAndClosingPostTheFourNotificationsOnce)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    EXPECT_FALSE(keyboard.isKeyboardShown());

    keyboard.showKeyboard();
    EXPECT_TRUE(keyboard.getTextInputView()->isFirstResponder());
    EXPECT_TRUE(keyboard.isKeyboardShown());
    EXPECT_EQ(log, (Log{"r.willShow", "r.didShow"}));
    // A keyboard that takes no room, at the bottom edge.
    expectRect(receiver.lastInfo.end, 0, 0, 1024, 0);
    expectRect(receiver.lastInfo.begin, 0, 0, 1024, 0);

    log.clear();
    // Opening an open keyboard posts nothing, and closing a closed one below is just as silent, so
    // each change is announced once.
    keyboard.showKeyboard(); // already open
    EXPECT_TRUE(log.empty());

    keyboard.hideKeyboard();
    EXPECT_FALSE(keyboard.getTextInputView()->isFirstResponder());
    EXPECT_FALSE(keyboard.isKeyboardShown());
    EXPECT_EQ(log, (Log{"r.willHide", "r.didHide"}));
    log.clear();
    keyboard.hideKeyboard();
    EXPECT_TRUE(log.empty());
}

TEST_F(SoftKeyboardTest, TypingReachesTheEngineOnlyWhileTheKeyboardIsOpen)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    ASSERT_TRUE(receiver.attachWithIME());
    // Being attached is not enough: while the keyboard is closed the text is dropped and the
    // result is false.
    EXPECT_FALSE(keyboard.deliverText("a"));
    EXPECT_FALSE(keyboard.deliverBackspace());
    keyboard.showKeyboard();
    EXPECT_TRUE(keyboard.deliverText("bc"));
    EXPECT_TRUE(keyboard.deliverBackspace());
    keyboard.hideKeyboard();
    EXPECT_FALSE(keyboard.deliverText("d"));
    // The recording delegate only appends, so the delivered backspace leaves "bc" whole here.
    EXPECT_EQ(receiver.received, "bc");
}

// Records the keyboard's shown flag at the moment each notification arrives.
class ShownFlagProbe : public IMEDelegate
{
public:
    explicit ShownFlagProbe(SoftKeyboard* keyboard) : _keyboard(keyboard) {}
    std::vector<std::string> seen;

protected:
    void keyboardWillShow(KeyboardNotificationInfo&) override { record("willShow"); }
    void keyboardDidShow(KeyboardNotificationInfo&) override { record("didShow"); }
    void keyboardWillHide(KeyboardNotificationInfo&) override { record("willHide"); }
    void keyboardDidHide(KeyboardNotificationInfo&) override { record("didHide"); }
    // Appends "+" when the keyboard counts as shown at that moment and "-" when it does not.
    void record(const char* what) { seen.push_back(std::string(what) + (_keyboard->isKeyboardShown() ? "+" : "-")); }

private:
    SoftKeyboard* _keyboard;
};

TEST_F(SoftKeyboardTest, TheShownFlagChangesBeforeTheDidNotifications)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    // Built after the keyboard and so destroyed before it, which keeps the probe's pointer valid.
    ShownFlagProbe probe(&keyboard);
    keyboard.showKeyboard();
    keyboard.hideKeyboard();
    // The flag flips between each "will" and its "did": a "will" handler still sees the old state,
    // a "did" handler the new one.
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"willShow-", "didShow+", "willHide+", "didHide-"}));
}

TEST_F(SoftKeyboardTest, AKeyboardAtTheBottomOfAPortraitViewStartsAtZero)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    keyboard.onKeyboardNotification(
        note(SoftKeyboard::NotificationKind::WillShow, Rect(0, 768, 1024, 300), Rect(0, 468, 1024, 300), 0.25f));
    // The y axis is flipped to count up from the bottom: 768 - 768 - 300 = -300 puts the start
    // just below the view, and 768 - 468 - 300 = 0 puts the end on its lower edge.
    expectRect(receiver.lastInfo.begin, 0, -300, 1024, 300);
    expectRect(receiver.lastInfo.end, 0, 0, 1024, 300);
    EXPECT_FLOAT_EQ(receiver.lastInfo.duration, 0.25f);
    EXPECT_EQ(log, (Log{"r.willShow"}));
}

TEST_F(SoftKeyboardTest, PixelAndDesignScalingCancelOnAMatchingDesign)
{
    // 2048 x 1536 pixels at content scale 2 is a 1024 x 768 point view; the design
    // resolution of 1024 x 768 makes each design unit two pixels.
    GeometryView view(2048, 1536, 2);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::Stretch);
    SoftKeyboard keyboard(&view);
    expectRect(keyboard.getFrame(), 0, 0, 1024, 768);
    keyboard.onKeyboardNotification(
        note(SoftKeyboard::NotificationKind::DidShow, Rect(0, 768, 1024, 300), Rect(10, 468, 1000, 300)));
    // Points are doubled to pixels and halved again to design units, so x 10 and width 1000 come
    // out unchanged.
    expectRect(receiver.lastInfo.end, 10, 0, 1000, 300);
    expectRect(receiver.lastInfo.begin, 0, -300, 1024, 300);

    // A design half as wide doubles the horizontal scale only.
    view.setDesignResolutionSize(512, 768, ResolutionPolicy::Stretch);
    keyboard.onKeyboardNotification(
        note(SoftKeyboard::NotificationKind::DidShow, Rect(0, 768, 1024, 300), Rect(10, 468, 1000, 300)));
    // The width now has 2048 / 512 = 4 pixels per unit: x is 10 * 2 / 4 = 5 and the width 1000 * 2
    // / 4 = 500. The vertical scale is still 2, so the height stays 300.
    expectRect(receiver.lastInfo.end, 5, 0, 500, 300);
}

TEST_F(SoftKeyboardTest, AViewportBelowTheScreenShiftsBeginAndGrowsBothHeights)
{
    // Cover with a design taller than the frame: the viewport hangs 40 pixels below.
    GeometryView view(1024, 768, 1);
    view.setDesignResolutionSize(1024, 848, ResolutionPolicy::Cover);
    // Cover takes the larger of 1024 / 1024 and 768 / 848, which is 1. Centring 848 rows on 768
    // then gives (768 - 848) / 2 = -40.
    ASSERT_FLOAT_EQ(view.getViewPortRect().origin.y, -40);
    ASSERT_FLOAT_EQ(view.getScaleY(), 1);
    SoftKeyboard keyboard(&view);
    keyboard.onKeyboardNotification(
        note(SoftKeyboard::NotificationKind::WillHide, Rect(0, 468, 1024, 300), Rect(0, 768, 1024, 300)));
    // The flipped y is 768 - 468 - 300 = 0. The overhang moves it to -40 and adds 40 to the
    // height, so the top edge stays at 300.
    expectRect(receiver.lastInfo.begin, 0, -40, 1024, 340);
    // Only the height grows here; y remains 768 - 768 - 300 = -300 without the shift.
    expectRect(receiver.lastInfo.end, 0, -300, 1024, 340);

    // A viewport above the bottom changes nothing.
    view.setDesignResolutionSize(1024, 700, ResolutionPolicy::Fit);
    // Fit takes the smaller scale, again 1, which leaves (768 - 700) / 2 = 34 pixels free below
    // the viewport.
    ASSERT_GT(view.getViewPortRect().origin.y, 0);
    keyboard.onKeyboardNotification(
        note(SoftKeyboard::NotificationKind::WillHide, Rect(0, 468, 1024, 300), Rect(0, 768, 1024, 300)));
    EXPECT_FLOAT_EQ(receiver.lastInfo.begin.size.height, 300 / view.getScaleY());
}

TEST_F(SoftKeyboardTest, EditBoxesSlideTheViewAndBringItBack)
{
    GeometryView view(2048, 1536, 2);
    view.setDesignResolutionSize(1024, 768, ResolutionPolicy::Stretch);
    SoftKeyboard keyboard(&view);
    expectRect(keyboard.getOriginalRect(), 0, 0, 1024, 768);

    // 100 design units are 200 pixels, 100 points.
    keyboard.doAnimationWhenKeyboardMoveWithDuration(0.3f, 100);
    // The view moves up, which is negative because y in points grows downward.
    expectRect(keyboard.getFrame(), 0, -100, 1024, 768);
    keyboard.doAnimationWhenKeyboardMoveWithDuration(0.3f, 40);
    // Distances count from the original place and not from the current one: 40 after 100 gives
    // -40, not -140.
    expectRect(keyboard.getFrame(), 0, -40, 1024, 768);
    keyboard.doAnimationWhenKeyboardMoveWithDuration(0.3f, -25);
    // A negative distance stops at the original place instead of pushing the view down by 25.
    expectRect(keyboard.getFrame(), 0, 0, 1024, 768);
}

TEST_F(SoftKeyboardTest, AnotherEditBoxPostsTheStoredWillShowAgain)
{
    GeometryView view(1024, 768, 1);
    SoftKeyboard keyboard(&view);
    // With no stored notification there is nothing to post, and the call has no effect.
    keyboard.doAnimationWhenAnotherEditBeClicked();
    EXPECT_TRUE(log.empty());

    // Storing posts nothing by itself: the log below holds just the two entries from the two calls
    // that follow.
    keyboard.setKeyboardShowNotification(
        note(SoftKeyboard::NotificationKind::WillShow, Rect(0, 768, 1024, 300), Rect(0, 468, 1024, 300)));
    ASSERT_NE(keyboard.getKeyboardShowNotification(), nullptr);
    keyboard.doAnimationWhenAnotherEditBeClicked();
    // The notification stays stored after being posted, so each further edit box can post it again
    // until it is cleared.
    keyboard.doAnimationWhenAnotherEditBeClicked();
    EXPECT_EQ(log, (Log{"r.willShow", "r.willShow"}));
    expectRect(receiver.lastInfo.end, 0, 0, 1024, 300);

    keyboard.clearKeyboardShowNotification();
    log.clear();
    keyboard.doAnimationWhenAnotherEditBeClicked();
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace test
} // namespace talp
