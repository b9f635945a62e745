// The edit box over the engine-drawn Linux implementation: keys typed through
// the soft keyboard give began, changed, ended and return to the script handler;
// fonts forwarded only once both halves are known; keyboard avoidance; the
// maximum length in UTF-16 units; the password marks at rest.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <X11/keysym.h>

#include "UITestSupport.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/IMEDispatcher.h"
#include "talp/platform/linux/SoftKeyboard.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/text/Label.h"
#include "talp/ui/EditBox.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/linux/EditBoxImplLinux.h"

using namespace talp;
using namespace talp::ui;
using namespace talp::test;

namespace {

// Records the common events the edit box sends and the handlers it drops.
class RecordingEngine : public ScriptEngineProtocol
{
public:
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int handler) override { removed.push_back(handler); }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }
    // Only common events are decoded, since the cast of data to CommonScriptArgs holds for that
    // type alone; other records return 0 and leave no trace. One accepted call adds one entry to
    // events, sources and restingShown, so the same index in all three describes the same event.
    int dispatchEvent(ScriptEventRecord* record) override
    {
        if (record->type != kCommonEvent) return 0;
        auto* data = static_cast<CommonScriptArgs*>(record->data);
        events.emplace_back(data->handler, data->eventName);
        sources.push_back(data->eventSource);
        // What the box shows when the handler runs.
        restingShown.push_back(impl && !impl->isFieldShown());
        return 1;
    }

    // Handler number and event name, in order of arrival. A test clears this list to look only at
    // what follows.
    std::vector<std::pair<int, std::string>> events;
    std::vector<Ref*> sources;
    std::vector<bool> restingShown;
    std::vector<int> removed;
    // Not owned. It is set by box() to the newest box, so with two boxes restingShown describes
    // the second one, whichever box sent the event. While it is null the entry is false.
    EditBoxImplLinux* impl = nullptr;
};

class EditBoxTest : public UITest
{
protected:
    // The base fixture runs first because the director is needed here. The engine is registered
    // before a test makes a box, so no handler registration or event is missed. A failed assertion
    // here makes gtest skip the test body and go on to TearDown.
    void SetUp() override
    {
        UITest::SetUp();
        engine = new RecordingEngine();
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        keyboard = dynamic_cast<GLViewImpl*>(director->getOpenGLView())->getSoftKeyboard();
        ASSERT_NE(keyboard, nullptr);
    }
    // The scene is emptied while the engine is still registered: a box taken out in mid-edit sends
    // its end events at that moment, and they need an engine to go to.
    void TearDown() override
    {
        clearScene();
        ScriptEngineManager::getInstance()->removeScriptEngine();
        UITest::TearDown();
    }
    // Puts a box with handler 7 on the scene at (100, 100), the point the tap tests touch. A later
    // call also moves engine->impl to the new box, and the scene holds the box from addChild on.
    EditBox* box(const Size& size = Size(120, 30))
    {
        EditBox* b = EditBox::create(size, Scale9Sprite::create());
        b->setPosition(Vec2(100, 100));
        b->registerScriptEditBoxHandler(7);
        scene->addChild(b);
        engine->impl = impl(b);
        return b;
    }
    static EditBoxImplLinux* impl(EditBox* b) { return dynamic_cast<EditBoxImplLinux*>(b->getImpl()); }
    // Drops the handler numbers so a test can compare the order of names with one plain list.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto& e : engine->events)
            out.push_back(e.second);
        return out;
    }
    // Meant for plain ASCII: each byte becomes one key whose code is the byte itself, which
    // matches the X11 keysyms for printable ASCII. The cast to unsigned char keeps a byte above
    // 127 from turning into a negative code. Longer characters go through deliverText instead.
    void typeKeys(const std::string& keys)
    {
        for (char c : keys)
            keyboard->deliverKey(static_cast<unsigned char>(c), std::string(1, c));
    }

    RecordingEngine* engine = nullptr;
    SoftKeyboard* keyboard = nullptr;
};

TEST_F(EditBoxTest, TypedKeysGiveBeganChangedEndedReturnInOrder)
{
    EditBox* b = box();
    b->setPlaceHolder("who");
    // Only a touch that ends on the box opens the keyboard.
    began(Vec2(100, 100));
    EXPECT_FALSE(impl(b)->isEditState());
    ended(Vec2(100, 100));
    ASSERT_TRUE(impl(b)->isEditState());
    EXPECT_TRUE(keyboard->isKeyboardShown());
    typeKeys("hi");
    // The delete key carries no text, only its keysym. It still counts as an edit, so h, i, delete
    // and o give four "changed" events, not three.
    keyboard->deliverKey(XK_BackSpace, "");
    typeKeys("o");
    EXPECT_STREQ(b->getText(), "ho");
    // Return closes the edit. Its "\r" does not enter the text, which stays "ho".
    keyboard->deliverKey(XK_Return, "\r");
    EXPECT_FALSE(impl(b)->isEditState());
    EXPECT_FALSE(keyboard->isKeyboardShown());
    EXPECT_EQ(names(),
              (std::vector<std::string>{"began", "changed", "changed", "changed", "changed", "ended", "return"}));
    for (auto& e : engine->events)
        EXPECT_EQ(e.first, 7);
    EXPECT_EQ(engine->sources.front(), b);
    // Both end events come before the resting labels are refreshed.
    EXPECT_FALSE(engine->restingShown.back());
    // The text is not empty, so once at rest the box shows the text label and hides the
    // placeholder, although one was set.
    EXPECT_TRUE(impl(b)->getTextLabel()->isVisible());
    EXPECT_FALSE(impl(b)->getPlaceholderLabel()->isVisible());
    EXPECT_EQ(impl(b)->getTextLabel()->getString(), "ho");
    // Typing after the end reaches nobody.
    typeKeys("x");
    EXPECT_STREQ(b->getText(), "ho");
}

TEST_F(EditBoxTest, LeavingTheSceneClosesTheKeyboardAndEndsTheEdit)
{
    EditBox* b = box();
    // Opens the edit without a touch. Clearing the events afterwards removes "began", so the list
    // below holds only what leaving the scene causes.
    impl(b)->openKeyboard();
    engine->events.clear();
    // Removal drops the scene's reference. This extra one keeps the box alive until the checks are
    // done, and the release at the end balances it.
    b->retain();
    scene->removeChild(b);
    // The same two end events as for Return, in the same order, and no "changed" because nothing
    // was typed.
    EXPECT_EQ(names(), (std::vector<std::string>{"ended", "return"}));
    EXPECT_FALSE(keyboard->isKeyboardShown());
    b->release();
}

TEST_F(EditBoxTest, FontsAreForwardedOnlyWhenBothHalvesAreKnown)
{
    EditBox* b = box();
    Label* text = impl(b)->getTextLabel();
    const float before = text->getSystemFontSize();
    // A name alone is held back: the label still reports its starting font. The size set next
    // completes the pair, and then both reach the label together.
    b->setFontName("DejaVu Serif");
    EXPECT_EQ(text->getSystemFontName(), "DejaVu Sans");
    b->setFontSize(24);
    EXPECT_EQ(text->getSystemFontName(), "DejaVu Serif");
    EXPECT_FLOAT_EQ(text->getSystemFontSize(), 24);
    // Shows that the label did not start at 24, so the size check above proves a real change.
    EXPECT_NE(before, 24);
    Label* holder = impl(b)->getPlaceholderLabel();
    // The placeholder goes through the pair in the other order, size first and name second, so
    // neither half is tied to coming first.
    b->setPlaceholderFontSize(18);
    EXPECT_NE(holder->getSystemFontSize(), 18);
    b->setPlaceholderFontName("DejaVu Sans Mono");
    EXPECT_EQ(holder->getSystemFontName(), "DejaVu Sans Mono");
    EXPECT_FLOAT_EQ(holder->getSystemFontSize(), 18);
    // Null is taken as empty text, so getText still returns a string that can be compared. For the
    // placeholder only the call itself is exercised.
    b->setText(nullptr);
    b->setPlaceHolder(nullptr);
    EXPECT_STREQ(b->getText(), "");
    b->setMaxLength(9);
    EXPECT_EQ(b->getMaxLength(), 9);
    EXPECT_EQ(impl(b)->getMaxLength(), 9);
}

TEST_F(EditBoxTest, KeyboardCoveringTheBoxMovesTheViewForTheEditedBoxOnly)
{
    EditBox* b = box(Size(100, 40));
    // With a zero anchor the position is the lower left corner, so the box spans y 280 to 320 and
    // the keyboard, whose top is at 300, covers its lower half.
    b->setAnchorPoint(Vec2::ZERO);
    b->setPosition(Vec2(0, 280));
    KeyboardNotificationInfo info;
    info.end = Rect(0, 0, 200, 300);
    info.duration = 0.25f;
    // The height is worked out even for a box that is not being edited. Only the move of the view
    // depends on the edit state, as the next two checks show.
    b->keyboardWillShow(info);
    // 300 - (280 - 4).
    EXPECT_FLOAT_EQ(b->getAdjustHeight(), 24);
    // Not being edited: the view stays.
    EXPECT_FLOAT_EQ(keyboard->getFrame().origin.y, keyboard->getOriginalRect().origin.y);
    impl(b)->openKeyboard();
    b->keyboardWillShow(info);
    // The frame's y falls by the adjust height of 24. Hiding the keyboard must bring it back to
    // the original value exactly, or the shifts would add up over several edits.
    EXPECT_FLOAT_EQ(keyboard->getFrame().origin.y, keyboard->getOriginalRect().origin.y - 24);
    b->keyboardWillHide(info);
    EXPECT_FLOAT_EQ(keyboard->getFrame().origin.y, keyboard->getOriginalRect().origin.y);
    impl(b)->closeKeyboard();

    EditBox* high = box(Size(100, 40));
    high->setAnchorPoint(Vec2::ZERO);
    // The lower edge less the margin is 310 - 4 = 306, already above the keyboard top of 300. The
    // result is held at 0 and does not become -6.
    high->setPosition(Vec2(0, 310));
    high->keyboardWillShow(info);
    EXPECT_FLOAT_EQ(high->getAdjustHeight(), 0);
}

TEST_F(EditBoxTest, MaxLengthCountsUtf16UnitsAndRefusesWholePastes)
{
    EditBox* b = box();
    b->setMaxLength(4);
    impl(b)->openKeyboard();
    typeKeys("abcd");
    // A fifth unit at a limit of four is refused and the text stays as it was.
    typeKeys("e");
    EXPECT_STREQ(b->getText(), "abcd");
    // Two deletions leave "ab", so two of the four units are free.
    keyboard->deliverBackspace();
    keyboard->deliverBackspace();
    // An emoji is two UTF-16 units: it fits exactly, and then nothing more does.
    keyboard->deliverText("\xf0\x9f\x98\x80");
    EXPECT_STREQ(b->getText(), "ab\xf0\x9f\x98\x80");
    // One deletion takes away the whole emoji, all four UTF-8 bytes of it, and leaves "ab" again.
    keyboard->deliverBackspace();
    // Two units plus three is five, over the limit of four. The paste is refused as a whole and
    // not cut to "abxy".
    keyboard->deliverText("xyz");
    EXPECT_STREQ(b->getText(), "ab");
    // A negative limit means no limit: 2 + 13 = 15 units are accepted in one go.
    b->setMaxLength(-1);
    keyboard->deliverText("xyz0123456789");
    EXPECT_STREQ(b->getText(), "abxyz0123456789");
    impl(b)->closeKeyboard();
}

TEST_F(EditBoxTest, RestingLabelsShowMarksPlaceholderAndStripReplacementCharacters)
{
    EditBox* b = box();
    b->setPlaceHolder("pin");
    EXPECT_TRUE(impl(b)->getPlaceholderLabel()->isVisible());
    EXPECT_FALSE(impl(b)->getTextLabel()->isVisible());
    b->setInputFlag(static_cast<int>(EditBox::InputFlag::PASSWORD));
    // One mark per byte: a three-byte character shows three.
    b->setText("\xe2\x82\xac");
    EXPECT_EQ(impl(b)->getTextLabel()->getString(), "\xe2\x97\x8f\xe2\x97\x8f\xe2\x97\x8f");
    EXPECT_TRUE(impl(b)->getTextLabel()->isVisible());
    EXPECT_FALSE(impl(b)->getPlaceholderLabel()->isVisible());
    // The three bytes are U+FFFC, which must not stay in the stored text. The literal is split
    // because a hex escape would otherwise swallow the following b. The password flag is still set
    // here, yet getText returns the real characters and not the marks.
    b->setText("a\xef\xbf\xbc"
               "b");
    EXPECT_STREQ(b->getText(), "ab");

    EditBox* narrow = box(Size(60, 30));
    narrow->setText("a rather long resting text");
    // The text is far too long for a box 60 wide, so the resting label must be held to 50 or less.
    EXPECT_LE(impl(narrow)->getTextLabel()->getContentSize().width, 50.0f);

    struct ModeCase
    {
        int mode, keyboard;
    };
    // Modes 2 and 5 share keyboard type 8, so the table cannot be replaced by a simple offset from
    // the mode.
    for (ModeCase c : {ModeCase{2, 8}, ModeCase{5, 8}, ModeCase{0, 0}, ModeCase{1, 7}, ModeCase{3, 5}}) {
        b->setInputMode(c.mode);
        EXPECT_EQ(impl(b)->getKeyboardType(), c.keyboard) << c.mode;
    }
}

TEST_F(EditBoxTest, ASecondHandlerReleasesTheFirst)
{
    EditBox* b = box();
    b->registerScriptEditBoxHandler(8);
    // Registering 8 hands the old number 7 back to the engine exactly once, so a script handler is
    // not left behind.
    EXPECT_EQ(engine->removed, (std::vector<int>{7}));
    EXPECT_EQ(b->getScriptEditBoxHandler(), 8);
    b->unregisterScriptEditBoxHandler();
    // Zero stands for no handler.
    EXPECT_EQ(b->getScriptEditBoxHandler(), 0);
}

TEST_F(EditBoxTest, TappingASecondBoxEndsTheFirstAndKeepsTheKeyboard)
{
    EditBox* first = box();
    // The boxes are 30 high and 100 apart, so they cannot overlap and each tap hits one box only.
    first->setPosition(Vec2(100, 150));
    EditBox* second = box();
    second->setPosition(Vec2(100, 50));
    began(Vec2(100, 150));
    ended(Vec2(100, 150));
    typeKeys("a");
    began(Vec2(100, 50));
    ended(Vec2(100, 50));
    // No call closes the first edit explicitly: the second tap does it. The keyboard must still be
    // up afterwards, and the next key must go to the second box alone.
    EXPECT_FALSE(impl(first)->isEditState());
    EXPECT_TRUE(impl(second)->isEditState());
    EXPECT_TRUE(keyboard->isKeyboardShown());
    typeKeys("b");
    EXPECT_STREQ(first->getText(), "a");
    EXPECT_STREQ(second->getText(), "b");
    impl(second)->closeKeyboard();
}

} // namespace
