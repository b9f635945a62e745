// The input-method dispatcher: who may take the keyboard, where text and
// backspaces go, and that keyboard notifications reach every delegate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingDelegate.h"
#include "talp/platform/IMEDispatcher.h"

namespace talp {
namespace test {
namespace {

using Log = std::vector<std::string>;

// Overrides neither "can" question.
class PlainDelegate : public IMEDelegate
{
public:
    // Stays empty unless the dispatcher wrongly sends text to a delegate that never attached.
    std::string received;

protected:
    void insertText(const char* text, size_t length) override { received.append(text, length); }
};

// The dispatcher is a singleton that outlives each test. Tests keep their delegates as locals,
// whose destruction unlists them, so nothing is carried into the next test. The log is a fixture
// member and therefore outlives them.
class IMEDispatcherTest : public ::testing::Test
{
protected:
    IMEDispatcher* dispatcher() { return IMEDispatcher::getInstance(); }
    Log log;
};

TEST_F(IMEDispatcherTest, ConstructionListsAndDestructionUnlists)
{
    const IMEDelegate* gone = nullptr;
    {
        RecordingDelegate a("a", &log);
        EXPECT_TRUE(dispatcher()->isListed(&a));
        // Adding again keeps one entry: a single removal unlists it.
        dispatcher()->addDelegate(&a);
        dispatcher()->removeDelegate(&a);
        EXPECT_FALSE(dispatcher()->isListed(&a));
        dispatcher()->removeDelegate(&a); // not listed: nothing
        // Listed once more so that the destructor is what has to remove it.
        dispatcher()->addDelegate(&a);
        // Only the address leaves the scope. The object is dead at the next check, so isListed has
        // to answer without following the pointer.
        gone = &a;
    }
    EXPECT_FALSE(dispatcher()->isListed(gone));
    // Null is ignored when added or removed and never counts as listed.
    dispatcher()->addDelegate(nullptr);
    dispatcher()->removeDelegate(nullptr);
    EXPECT_FALSE(dispatcher()->isListed(nullptr));
}

TEST_F(IMEDispatcherTest, ADelegateThatNeverSaysItCanIsNeverAttached)
{
    PlainDelegate plain;
    // The inherited answer to the attach question is no, so a delegate has to override it to
    // receive text.
    EXPECT_FALSE(plain.attachWithIME());
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), nullptr);
    EXPECT_FALSE(plain.detachWithIME());
    dispatcher()->dispatchInsertText("x", 1);
    EXPECT_EQ(plain.received, "");
}

TEST_F(IMEDispatcherTest, AttachAndDetachCallTheHooksInOrder)
{
    RecordingDelegate a("a", &log);
    ASSERT_TRUE(a.attachWithIME());
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), &a);
    EXPECT_EQ(log, (Log{"a.canAttach", "a.didAttach"}));

    log.clear();
    ASSERT_TRUE(a.detachWithIME());
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), nullptr);
    EXPECT_EQ(log, (Log{"a.canDetach", "a.didDetach"}));

    // Not attached any more: refused without asking anything.
    log.clear();
    EXPECT_FALSE(a.detachWithIME());
    EXPECT_TRUE(log.empty());
}

TEST_F(IMEDispatcherTest, AttachingTheAttachedDelegateAgainRunsAFullCycle)
{
    RecordingDelegate a("a", &log);
    ASSERT_TRUE(a.attachWithIME());
    log.clear();
    ASSERT_TRUE(a.attachWithIME());
    // The delegate plays both the old and the new receiver. Both questions come before either
    // "did" hook, so a refusal can still leave everything as it was.
    EXPECT_EQ(log, (Log{"a.canDetach", "a.canAttach", "a.didDetach", "a.didAttach"}));
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), &a);
}

TEST_F(IMEDispatcherTest, TheCurrentReceiverIsAskedFirst)
{
    RecordingDelegate a("a", &log);
    RecordingDelegate b("b", &log);
    ASSERT_TRUE(a.attachWithIME());

    a.allowDetach = false;
    log.clear();
    EXPECT_FALSE(b.attachWithIME());
    // The holder's refusal settles the matter, so b is not even asked.
    EXPECT_EQ(log, (Log{"a.canDetach"}));
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), &a);

    a.allowDetach = true;
    b.allowAttach = false;
    log.clear();
    EXPECT_FALSE(b.attachWithIME());
    // Here a agrees to leave but b declines. a gets no didDetach and stays attached, since
    // agreeing alone changes nothing.
    EXPECT_EQ(log, (Log{"a.canDetach", "b.canAttach"}));
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), &a);

    b.allowAttach = true;
    log.clear();
    EXPECT_TRUE(b.attachWithIME());
    // Once both have agreed, the old receiver is told before the new one.
    EXPECT_EQ(log, (Log{"a.canDetach", "b.canAttach", "a.didDetach", "b.didAttach"}));
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), &b);

    // b is attached, so a's detach is refused without a word to anyone.
    log.clear();
    EXPECT_FALSE(a.detachWithIME());
    EXPECT_TRUE(log.empty());

    // The veto also covers a delegate's own request to detach, not just a takeover by another.
    b.allowDetach = false;
    EXPECT_FALSE(b.detachWithIME());
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), &b);
}

TEST_F(IMEDispatcherTest, UnlistedDelegatesCannotAttach)
{
    RecordingDelegate a("a", &log);
    // Removed by hand while still alive. Attaching then fails before canAttach is asked, as the
    // empty log shows.
    dispatcher()->removeDelegate(&a);
    EXPECT_FALSE(a.attachWithIME());
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(dispatcher()->attachDelegateWithIME(nullptr));
    EXPECT_FALSE(dispatcher()->detachDelegateWithIME(nullptr));
}

TEST_F(IMEDispatcherTest, TextAndBackspacesGoOnlyToTheAttachedDelegate)
{
    RecordingDelegate a("a", &log);
    RecordingDelegate b("b", &log);

    // Nobody attached: nobody hears.
    dispatcher()->dispatchInsertText("lost", 4);
    dispatcher()->dispatchDeleteBackward();
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(b.attachWithIME());
    log.clear();
    // The length counts, not a terminating zero.
    dispatcher()->dispatchInsertText("abcdef", 3);
    dispatcher()->dispatchDeleteBackward();
    EXPECT_EQ(log, (Log{"b.insert:abc", "b.delete"}));
    EXPECT_EQ(a.received, "");
    EXPECT_EQ(b.received, "abc");

    log.clear();
    // Empty and null text is dropped before it reaches the delegate. The null call claims 5 bytes,
    // and passing it on would make insertText read from a null pointer.
    dispatcher()->dispatchInsertText("abc", 0);
    dispatcher()->dispatchInsertText(nullptr, 5);
    EXPECT_TRUE(log.empty());
}

TEST_F(IMEDispatcherTest, DestroyingTheAttachedDelegateLeavesNothingAttached)
{
    RecordingDelegate other("other", &log);
    {
        RecordingDelegate a("a", &log);
        ASSERT_TRUE(a.attachWithIME());
        // Cleared after attaching, so any hook run by the destruction would show up in the log.
        log.clear();
    }
    // No detach hook ran for it, and later text goes nowhere.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(dispatcher()->getAttachedDelegate(), nullptr);
    dispatcher()->dispatchInsertText("x", 1);
    dispatcher()->dispatchDeleteBackward();
    EXPECT_TRUE(log.empty());
    // The keyboard is free for the next one.
    EXPECT_TRUE(other.attachWithIME());
}

TEST_F(IMEDispatcherTest, KeyboardNotificationsReachEveryDelegateNewestFirst)
{
    RecordingDelegate a("a", &log);
    RecordingDelegate b("b", &log);
    RecordingDelegate c("c", &log);
    ASSERT_TRUE(a.attachWithIME());
    log.clear();

    KeyboardNotificationInfo info;
    // The keyboard starts 300 units below the bottom edge and ends with its lower side at 0.
    info.begin = Rect(0, -300, 1024, 300);
    info.end = Rect(0, 0, 1024, 300);
    info.duration = 0.25f;
    dispatcher()->dispatchKeyboardWillShow(info);
    dispatcher()->dispatchKeyboardDidShow(info);
    dispatcher()->dispatchKeyboardWillHide(info);
    dispatcher()->dispatchKeyboardDidHide(info);
    // The reverse of the construction order a, b, c. Each notification reaches all three before
    // the next one is sent.
    EXPECT_EQ(log, (Log{"c.willShow", "b.willShow", "a.willShow", "c.didShow", "b.didShow", "a.didShow", "c.willHide",
                        "b.willHide", "a.willHide", "c.didHide", "b.didHide", "a.didHide"}));
    // b was never attached, yet it received the same frames and duration as the others.
    EXPECT_EQ(b.lastInfo.begin, info.begin);
    EXPECT_EQ(b.lastInfo.end, info.end);
    EXPECT_FLOAT_EQ(b.lastInfo.duration, 0.25f);

    // Attached or not makes no difference.
    ASSERT_TRUE(a.detachWithIME());
    log.clear();
    dispatcher()->dispatchKeyboardDidHide(info);
    EXPECT_EQ(log, (Log{"c.didHide", "b.didHide", "a.didHide"}));
}

// Destroys another delegate when it hears that the keyboard has gone.
class ClosingDelegate : public IMEDelegate
{
public:
    // Owned here, so a reset runs the destructor, which unlists the victim while the dispatcher is
    // still going through its delegates.
    std::unique_ptr<RecordingDelegate> victim;
    int heard = 0;

protected:
    void keyboardDidHide(KeyboardNotificationInfo&) override
    {
        ++heard;
        // Resetting an empty pointer does nothing, so hearing a second notification would do no
        // harm.
        victim.reset();
    }
};

TEST_F(IMEDispatcherTest, ADelegateDestroyedDuringANotificationIsSkipped)
{
    // Built first and therefore due last: the order is newest, closer, later. When closer's turn
    // comes it destroys a delegate the dispatcher has yet to reach.
    auto later = std::make_unique<RecordingDelegate>("later", &log);
    ClosingDelegate closer; // newer, so told first
    closer.victim = std::move(later);
    RecordingDelegate newest("newest", &log);

    KeyboardNotificationInfo info;
    IMEDispatcher::getInstance()->dispatchKeyboardDidHide(info);
    EXPECT_EQ(closer.heard, 1);
    // The entry for newest was written before the destruction. No entry for later may follow,
    // because calling it would touch a destroyed object.
    EXPECT_EQ(log, (Log{"newest.didHide"}));
}

} // namespace
} // namespace test
} // namespace talp
