// The text field label: typing, line feeds and backspaces, its delegate's vetoes,
// placeholder and secure entry, UTF-8 character counting, the keyboard it opens,
// and what it draws with a TrueType face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/IMEDispatcher.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"
#include "talp/text/TextFieldTTF.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {
namespace {

constexpr int kViewWidth = 160;
constexpr int kViewHeight = 64;
// The first test compares getSystemFontName with this path, so the face is expected back exactly
// as it was passed to create.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// One character in three bytes: wherever it is typed, the byte length and the character count go
// apart, which is what the counting, backspace and bullet tests rely on.
constexpr const char* kEuro = "\xe2\x82\xac";   // three bytes
constexpr const char* kBullet = "\xe2\x80\xa2"; // what secure entry shows

using Log = std::vector<std::string>;

// Logs what it is asked; each veto is switched on by the test.
class VetoDelegate : public TextFieldDelegate
{
public:
    // Holds "attach", "detach", "insert:" and "delete:" entries in call order, the last two
    // followed by the raw bytes. Tests compare the whole log, so an extra or reordered question
    // fails them.
    Log log;
    // A callback that returns true refuses the step, so with the flags at their default each step
    // goes ahead.
    bool refuseAttach = false;
    bool refuseDetach = false;
    bool refuseInsert = false;
    // A line feed reaches the delegate as an insert of its own, which lets a test refuse the line
    // feed and still accept the text before it.
    bool refuseLineFeed = false;
    bool refuseDelete = false;
    bool hide = false;

    bool onFieldAttach(TextFieldTTF*) override
    {
        log.push_back("attach");
        return refuseAttach;
    }
    bool onFieldDetach(TextFieldTTF*) override
    {
        log.push_back("detach");
        return refuseDetach;
    }
    bool onFieldInsertText(TextFieldTTF*, const char* text, size_t length) override
    {
        // Built from the pointer and the length, so the log holds exactly the bytes that were
        // passed and does not depend on a terminator.
        const std::string s(text, length);
        log.push_back("insert:" + s);
        return s == "\n" ? refuseLineFeed : refuseInsert;
    }
    bool onFieldDeleteBackward(TextFieldTTF*, const char* bytes, size_t length) override
    {
        log.push_back("delete:" + std::string(bytes, length));
        return refuseDelete;
    }
    // Not logged, so drawing a field adds nothing to the sequences the tests compare. Returning
    // true tells the field that the visit is taken care of, and it then draws nothing itself.
    bool onFieldVisit(TextFieldTTF*, Renderer*, const Mat4&, uint32_t) override { return hide; }
};

class TextFieldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT leaves SetUp at once when there is no surface; the lines after it, and keyboard()
        // in particular, need the attached view. Content scale 1 makes a point of the field equal
        // to a pixel read back, and hiding the keyboard gives the isKeyboardShown checks a known
        // start.
        ASSERT_TRUE(attachHeadlessView("ime", kViewWidth, kViewHeight)) << "no headless GL surface";
        Director::getInstance()->setContentScaleFactor(1.0f);
        keyboard()->hideKeyboard();
    }
    // Fields from create are owned by the release pool, so tests never release them; clearing the
    // pool drops them between cases.
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }

    static SoftKeyboard* keyboard()
    {
        // The cast is unchecked: it relies on SetUp having attached a view that is a GLViewImpl.
        auto* view = static_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
        return view->getSoftKeyboard();
    }
    static TextFieldTTF* field(const std::string& placeholder = "name")
    {
        TextFieldTTF* f = TextFieldTTF::create(placeholder, kDejaVu, 20);
        // With the anchor at the lower left corner, the position is where the field's box starts,
        // so the drawing test can count pixels from (4, 4).
        f->setAnchorPoint(Vec2::ZERO);
        f->setPosition(4, 4);
        return f;
    }
    // The text the label itself shows.
    static std::string shown(TextFieldTTF* f)
    {
        std::string utf8;
        // Compare this with getString: the two differ while the placeholder is showing and in
        // secure entry, when the label holds bullets instead of the typed text.
        StringUtils::utf16ToUtf8(f->getUTF16String(), utf8);
        return utf8;
    }
    // Passes the length in bytes, not in characters, and goes through the same insertText that
    // input from the input method uses, line feed handling and vetoes included.
    static void type(TextFieldTTF* f, const std::string& text) { f->insertText(text.data(), text.size()); }
    static bool attached(TextFieldTTF* f) { return IMEDispatcher::getInstance()->getAttachedDelegate() == f; }
    // Takes in the faintest antialiased pixel, since an alpha of 1 is enough. It reads the last
    // rendered frame, so renderNode has to come first.
    int litPixels()
    {
        return countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.a > 0; });
    }
};

// The colours a field starts with: grey while the placeholder is showing, white once there is
// text.
const Color4B kGrey(127, 127, 127, 255);
const Color4B kWhite(255, 255, 255, 255);

TEST_F(TextFieldTest, ANewFieldShowsItsPlaceholderInGrey)
{
    TextFieldTTF* f = field("your name");
    // The placeholder belongs to the label only: both getters and the character count treat the
    // field as empty although the label shows "your name".
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(f->getContentText(), "");
    EXPECT_EQ(shown(f), "your name");
    EXPECT_EQ(f->getPlaceHolder(), "your name");
    EXPECT_EQ(f->getTextColor(), kGrey);
    EXPECT_EQ(f->getPlaceHolderColor(), kGrey);
    EXPECT_EQ(f->getCharCount(), 0);
    EXPECT_EQ(f->getSystemFontName(), kDejaVu);
    EXPECT_FLOAT_EQ(f->getSystemFontSize(), 20);
    EXPECT_FALSE(f->isSecureTextEntry());
}

TEST_F(TextFieldTest, TypingReplacesThePlaceholderAndCountsCharacters)
{
    TextFieldTTF* f = field();
    type(f, "ab");
    EXPECT_EQ(f->getString(), "ab");
    EXPECT_EQ(shown(f), "ab");
    EXPECT_EQ(f->getTextColor(), kWhite);
    // The second insert is appended and adds to the count: 2 + 1 = 3 characters, while the string
    // is 2 + 3 = 5 bytes long.
    type(f, kEuro);
    EXPECT_EQ(f->getString(), std::string("ab") + kEuro);
    EXPECT_EQ(f->getCharCount(), 3);
}

TEST_F(TextFieldTest, CharactersAreCountedByTheirLeadingBytes)
{
    struct Case
    {
        const char* text;
        int characters;
    };
    // The mixed row has 1 + 2 + 3 + 4 + 1 = 11 bytes and counts as 5, one for each byte that
    // starts a character; continuation bytes add nothing.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa9", 1},                               // é
        {"\xe2\x82\xac", 1},                           // €
        {"\xf0\x9d\x84\x9e", 1},                       // a four-byte character
        {"a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9ez", 5}, // mixed
        {"\xe4\xbd\xa0\xe5\xa5\xbd", 2},               // two CJK characters
    };
    for (const Case& c : cases) {
        TextFieldTTF* f = field();
        f->setString(c.text);
        EXPECT_EQ(f->getCharCount(), c.characters) << "setString of \"" << c.text << "\"";
        // Typing adds to the count while setString starts it afresh, so each text is put through
        // both on a field of its own. The empty row also shows that an insert of length 0 leaves
        // the count at 0.
        TextFieldTTF* g = field();
        type(g, c.text);
        EXPECT_EQ(g->getCharCount(), c.characters) << "typing \"" << c.text << "\"";
    }
}

TEST_F(TextFieldTest, ALineFeedEndsTheEntryAndDropsWhatFollows)
{
    TextFieldTTF* f = field();
    VetoDelegate d;
    f->setDelegate(&d);
    ASSERT_TRUE(f->attachWithIME());
    // Attaching has already logged "attach"; clearing leaves only what the typing causes.
    d.log.clear();

    // The text is split at the line feed: "ab" is offered first, then "\n" alone. As neither is
    // refused the field detaches, and "cd" reaches neither the delegate nor the string.
    type(f, "ab\ncd");
    EXPECT_EQ(f->getString(), "ab");
    EXPECT_EQ(d.log, (Log{"insert:ab", "insert:\n", "detach"}));
    EXPECT_FALSE(attached(f));
    EXPECT_FALSE(keyboard()->isKeyboardShown());
}

TEST_F(TextFieldTest, OnlyALineFeedAsksOnceAndDetaches)
{
    TextFieldTTF* f = field();
    VetoDelegate d;
    f->setDelegate(&d);
    ASSERT_TRUE(f->attachWithIME());
    d.log.clear();
    // With nothing before the line feed no empty insert is offered, and the line feed itself does
    // not become part of the text, so the placeholder stays.
    type(f, "\n");
    EXPECT_EQ(d.log, (Log{"insert:\n", "detach"}));
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(shown(f), "name");
    EXPECT_FALSE(attached(f));
}

TEST_F(TextFieldTest, TheDelegateCanKeepTheFieldAttachedAfterALineFeed)
{
    TextFieldTTF* f = field();
    VetoDelegate d;
    // Only the line feed is refused here; "x" is judged by refuseInsert, which is still off, and
    // is kept.
    d.refuseLineFeed = true;
    f->setDelegate(&d);
    ASSERT_TRUE(f->attachWithIME());
    type(f, "x\n");
    EXPECT_EQ(f->getString(), "x");
    EXPECT_TRUE(attached(f));
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    // The field stays in the release pool until TearDown and so outlives d, which is local to this
    // test. It lets go of the delegate first and is then detached without being asked.
    f->setDelegate(nullptr);
    EXPECT_TRUE(f->detachWithIME());
}

TEST_F(TextFieldTest, RefusedStepsChangeNothing)
{
    TextFieldTTF* f = field();
    VetoDelegate d;
    f->setDelegate(&d);
    type(f, "ok");

    d.refuseInsert = true;
    type(f, "more");
    EXPECT_EQ(f->getString(), "ok");
    EXPECT_EQ(f->getCharCount(), 2);

    d.refuseDelete = true;
    d.log.clear();
    // The delegate is asked before anything is removed and gets the bytes about to go, here "k". A
    // refusal must leave the text and the count together as they were.
    f->deleteBackward();
    EXPECT_EQ(d.log, (Log{"delete:k"}));
    EXPECT_EQ(f->getString(), "ok");
    EXPECT_EQ(f->getCharCount(), 2);

    d.refuseAttach = true;
    // A refused attach comes back as false, and the keyboard must not open even though the request
    // was made.
    EXPECT_FALSE(f->attachWithIME());
    EXPECT_FALSE(attached(f));
    EXPECT_FALSE(keyboard()->isKeyboardShown());

    d.refuseAttach = false;
    d.refuseDetach = true;
    // With only the detach refused, the field attaches, and the failed detach must leave both the
    // attachment and the open keyboard in place.
    ASSERT_TRUE(f->attachWithIME());
    EXPECT_FALSE(f->detachWithIME());
    EXPECT_TRUE(attached(f));
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    // Lifting the veto lets the field go, so the case does not end with it attached.
    d.refuseDetach = false;
    EXPECT_TRUE(f->detachWithIME());
}

TEST_F(TextFieldTest, BackspaceRemovesWholeCharactersThenThePlaceholderReturns)
{
    TextFieldTTF* f = field();
    VetoDelegate d;
    f->setDelegate(&d);
    // Neither the default grey nor opaque, so the check after the last backspace shows that this
    // very colour came back, alpha included.
    f->setPlaceHolderColor(Color4B(0, 200, 0, 128));
    type(f, std::string("a") + kEuro);
    EXPECT_EQ(f->getCharCount(), 2);

    // One backspace takes all three bytes of the last character, so the string shrinks from 4
    // bytes to 1 while the count goes from 2 to 1.
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "a");
    EXPECT_EQ(f->getCharCount(), 1);
    EXPECT_EQ(f->getTextColor(), kWhite);
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(f->getCharCount(), 0);
    EXPECT_EQ(shown(f), "name");
    EXPECT_EQ(f->getTextColor(), Color4B(0, 200, 0, 128));
    // Nothing left: the delegate is not even asked.
    f->deleteBackward();
    // Three backspaces leave two "delete" entries. The three-byte character is handed over whole
    // in one call, not byte by byte.
    EXPECT_EQ(d.log, (Log{"insert:a\xe2\x82\xac", std::string("delete:") + kEuro, "delete:a"}));
}

TEST_F(TextFieldTest, StrayContinuationBytesNeverRunPastTheStart)
{
    TextFieldTTF* f = field();
    // Both bytes are continuation bytes, so a search backwards for the start of the character
    // finds none and has to stop at the beginning of the string. One backspace therefore removes
    // both.
    f->setString("\x82\xac");
    f->deleteBackward();
    EXPECT_EQ(f->getString(), "");
    EXPECT_EQ(shown(f), "name");
}

TEST_F(TextFieldTest, SecureEntryShowsOneBulletPerByte)
{
    TextFieldTTF* f = field();
    type(f, std::string("ab") + kEuro);
    f->setSecureTextEntry(true);
    EXPECT_TRUE(f->isSecureTextEntry());
    // "ab" and the three-byte character make 2 + 3 = 5 bytes, hence five bullets, while the
    // character count stays at 3.
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += kBullet;
    EXPECT_EQ(shown(f), five);
    EXPECT_EQ(f->getString(), std::string("ab") + kEuro);
    EXPECT_EQ(f->getContentText(), std::string("ab") + kEuro);
    EXPECT_EQ(f->getCharCount(), 3);

    // Removing the last character takes its three bytes, so the bullets drop from five to two at
    // once.
    f->deleteBackward();
    EXPECT_EQ(shown(f), std::string(kBullet) + kBullet);
    f->setSecureTextEntry(false);
    EXPECT_EQ(shown(f), "ab");

    // An empty secure field still shows its placeholder.
    TextFieldTTF* g = field("pass");
    g->setSecureTextEntry(true);
    EXPECT_EQ(shown(g), "pass");
}

TEST_F(TextFieldTest, ColoursApplyOnlyToWhatIsShowing)
{
    TextFieldTTF* f = field();
    // Kept for later: the placeholder's colour goes on showing until the first typed character
    // brings this one in.
    f->setTextColor(Color4B(255, 0, 0, 255));
    EXPECT_EQ(f->getTextColor(), kGrey) << "an empty field keeps the placeholder colour";
    type(f, "x");
    EXPECT_EQ(f->getTextColor(), Color4B(255, 0, 0, 255));

    // The three-component colour is taken as opaque, so it reads back with alpha 255. The text is
    // showing, so its own colour is left alone.
    f->setPlaceHolderColor(Color3B(0, 0, 255));
    EXPECT_EQ(f->getPlaceHolderColor(), Color4B(0, 0, 255, 255));
    EXPECT_EQ(f->getTextColor(), Color4B(255, 0, 0, 255));
    // Only stored while there is text; it appears when setString empties the field below. The next
    // change is made with the placeholder showing and takes effect at once.
    f->setPlaceHolder("other");
    EXPECT_EQ(shown(f), "x");
    f->setString("");
    EXPECT_EQ(shown(f), "other");
    EXPECT_EQ(f->getTextColor(), Color4B(0, 0, 255, 255));
    f->setPlaceHolder("third");
    EXPECT_EQ(shown(f), "third");
}

TEST_F(TextFieldTest, InvalidUtf8IsKeptWhileTheLabelKeepsItsText)
{
    TextFieldTTF* f = field();
    type(f, "a");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the text cannot be converted for the label,
    // which goes on showing "a". The stored string takes the byte regardless.
    type(f, "\xff");
    EXPECT_EQ(f->getString(), "a\xff");
    EXPECT_EQ(shown(f), "a");
}

TEST_F(TextFieldTest, WithoutADelegateAttachAndDetachAreAlwaysAccepted)
{
    TextFieldTTF* f = field();
    EXPECT_TRUE(f->attachWithIME());
    EXPECT_TRUE(attached(f));
    EXPECT_TRUE(keyboard()->isKeyboardShown());
    EXPECT_TRUE(f->detachWithIME());
    EXPECT_FALSE(attached(f));
    EXPECT_FALSE(keyboard()->isKeyboardShown());
    // A second detach has nothing to release and reports false.
    EXPECT_FALSE(f->detachWithIME());
}

TEST_F(TextFieldTest, TypingOnTheKeyboardEditsTheAttachedField)
{
    TextFieldTTF* a = field();
    TextFieldTTF* b = field();
    ASSERT_TRUE(a->attachWithIME());
    EXPECT_TRUE(keyboard()->deliverText("hi"));
    // Taking the keyboard over leaves the first field as it was.
    ASSERT_TRUE(b->attachWithIME());
    // The backspace takes the three-byte character away again and leaves "y"; the marked "o" is
    // then committed by unmarkText, which gives "yo". The first field keeps "hi" because input now
    // goes to the second alone.
    EXPECT_TRUE(keyboard()->deliverText(std::string("y") + kEuro));
    EXPECT_TRUE(keyboard()->deliverBackspace());
    keyboard()->getTextInputView()->setMarkedText("o");
    keyboard()->getTextInputView()->unmarkText();
    EXPECT_EQ(a->getString(), "hi");
    EXPECT_EQ(b->getString(), "yo");
    // The line feed is still delivered, hence true, and ends the entry. With the keyboard closed
    // by it, the "z" that follows is turned down.
    EXPECT_TRUE(keyboard()->deliverText("\n"));
    EXPECT_FALSE(attached(b));
    EXPECT_FALSE(keyboard()->isKeyboardShown());
    EXPECT_FALSE(keyboard()->deliverText("z"));
    EXPECT_EQ(b->getString(), "yo");
}

TEST_F(TextFieldTest, DestroyingTheAttachedFieldReleasesTheInputMethod)
{
    TextFieldTTF* f = field();
    // After the matching release the pool holds the last reference, so clearing the pool is what
    // destroys the field, and it does so while the field is still attached.
    f->retain();
    ASSERT_TRUE(f->attachWithIME());
    f->release();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(IMEDispatcher::getInstance()->getAttachedDelegate(), nullptr);
    IMEDispatcher::getInstance()->dispatchInsertText("x", 1); // goes nowhere
}

TEST_F(TextFieldTest, TheTextIsDrawnWithTheTrueTypeFace)
{
    TextFieldTTF* f = field();
    type(f, "Hello");
    renderNode(f);
    // The thresholds leave out the faint edge pixels, so only solid parts of the white letters
    // count.
    const int white = countPixels(0, 0, kViewWidth, kViewHeight,
                                  [](const Pixel& p) { return p.a > 100 && p.r > 150 && p.g > 150 && p.b > 150; });
    EXPECT_GT(white, 40);
    // The box starts at (4, 4), and the added 1 covers the fraction that int() cuts off. When the
    // lit pixels inside the box equal those of the whole view, none lies outside it.
    const Size size = f->getContentSize();
    EXPECT_GT(size.width, 30);
    // All of it inside the field's box.
    EXPECT_EQ(
        countPixels(4, 4, 4 + int(size.width) + 1, 4 + int(size.height) + 1, [](const Pixel& p) { return p.a > 0; }),
        litPixels());
}

TEST_F(TextFieldTest, ThePlaceholderIsDrawnGreyAndSecureTextAsBullets)
{
    TextFieldTTF* f = field("Name");
    renderNode(f);
    // The band from 90 to 160 lies around the placeholder's 127 and shuts out white; the check
    // after it looks for bright pixels, which typed text would leave.
    const int grey = countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) {
        return p.a > 100 && p.r > 90 && p.r < 160 && p.g > 90 && p.g < 160 && p.b > 90 && p.b < 160;
    });
    EXPECT_GT(grey, 20);
    EXPECT_EQ(countPixels(0, 0, kViewWidth, kViewHeight, [](const Pixel& p) { return p.a > 100 && p.r > 200; }), 0);

    f->setSecureTextEntry(true);
    type(f, "ab");
    renderNode(f);
    // Two bullets cover little, so the threshold is low. The pixels only show that something is
    // drawn; the label's text shows that it is bullets.
    EXPECT_GT(litPixels(), 10);
    EXPECT_EQ(shown(f), std::string(kBullet) + kBullet);

    // No placeholder and no text: nothing at all.
    TextFieldTTF* empty = field("");
    renderNode(empty);
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(TextFieldTest, ADelegateCanTakeOverTheVisit)
{
    TextFieldTTF* f = field();
    VetoDelegate d;
    f->setDelegate(&d);
    type(f, "Hello");
    // The field keeps its text while the delegate takes over the visit, so the same field is drawn
    // again once hide is off.
    d.hide = true;
    renderNode(f);
    EXPECT_EQ(litPixels(), 0);
    d.hide = false;
    renderNode(f);
    EXPECT_GT(litPixels(), 40);
}

} // namespace
} // namespace test
} // namespace talp
