/*
 * Checks the logger by capturing stdout: a message appears there with a newline added, cut to a
 * maximum length, and the same text goes to the forwarder and to the registered taps. The
 * callbacks capture nothing, so they collect what they hear in static strings. Registrations last
 * beyond a case, so each case that makes them removes them again before it compares the collected
 * text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "talp/foundation/Log.h"

TEST(Log, WritesMessageWithNewline)
{
    testing::internal::CaptureStdout();
    talp::log("value %d of %s", 3, "ten");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 3 of ten\n");
}

TEST(Log, CutsLongMessagesTo16380Characters)
{
    // Well over the limit: only the text is cut, and the newline still follows the last character
    // kept.
    const std::string longText(20000, 'q');
    testing::internal::CaptureStdout();
    talp::log("%s", longText.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(16380, 'q') + "\n");

    // Exactly at the limit nothing may be lost, which catches a cut that comes one character
    // early.
    const std::string exact(16380, 'r');
    testing::internal::CaptureStdout();
    talp::log("%s", exact.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), exact + "\n");
}

namespace {
// Shared between the cases, so a case clears the strings it is going to read before it logs.
std::string s_forwarded, s_tapped, s_errors;
void forwardTo(const char* text)
{
    s_forwarded += text;
}
void tapTo(talp::LogLevel level, const char* text)
{
    // The text arrives with its newline, so entries need no separator of their own. Any level
    // other than Error is marked I.
    s_tapped += std::string(level == talp::LogLevel::Error ? "E " : "I ") + text;
}
void errorsTo(talp::LogLevel level, const char* text)
{
    if (level == talp::LogLevel::Error) s_errors += text;
}
} // namespace

TEST(Log, TapsGetEachTextWithItsLevelBesideTheForwarderUntilRemoved)
{
    s_forwarded.clear();
    s_tapped.clear();
    s_errors.clear();
    talp::setLogForwarder(forwardTo);
    ASSERT_TRUE(talp::addLogTap(tapTo));
    ASSERT_TRUE(talp::addLogTap(errorsTo));
    // Added twice, it still hears each text once.
    ASSERT_TRUE(talp::addLogTap(tapTo));
    testing::internal::CaptureStdout();
    talp::log("kept %d", 1);
    talp::logError("the %s failed", "load");
    // One removal is enough although tapTo was added twice: the next error must reach errorsTo and
    // the forwarder but no longer tapTo.
    talp::removeLogTap(tapTo);
    talp::logError("only the errors");
    talp::removeLogTap(errorsTo);
    talp::log("not kept");
    const std::string out = testing::internal::GetCapturedStdout();
    talp::setLogForwarder(nullptr);
    EXPECT_EQ(out, "kept 1\nthe load failed\nonly the errors\nnot kept\n");
    EXPECT_EQ(s_tapped, "I kept 1\nE the load failed\n");
    EXPECT_EQ(s_errors, "the load failed\nonly the errors\n");
    // The forwarder hears the same text as stdout at both levels, newlines included, whichever
    // taps are registered.
    EXPECT_EQ(s_forwarded, out);
}

TEST(Log, NoMoreTapsListenThanItHolds)
{
    // Static, because a lambda without captures can only use variables of static storage duration.
    static std::string heard;
    heard.clear();
    // Distinct functions: a tap is told apart by its address.
    const talp::LogTap taps[] = {
        [](talp::LogLevel, const char*) { heard += "0"; }, [](talp::LogLevel, const char*) { heard += "1"; },
        [](talp::LogLevel, const char*) { heard += "2"; }, [](talp::LogLevel, const char*) { heard += "3"; },
        [](talp::LogLevel, const char*) { heard += "4"; }};
    static_assert(sizeof(taps) / sizeof(taps[0]) == talp::kMaxLogTaps + 1, "one more than it holds");
    for (int i = 0; i < talp::kMaxLogTaps; ++i)
        EXPECT_TRUE(talp::addLogTap(taps[i]));
    EXPECT_FALSE(talp::addLogTap(taps[talp::kMaxLogTaps]));
    testing::internal::CaptureStdout();
    talp::log("x");
    // Taps are called in the order of their places, and a freed place is filled before a later
    // one. The fifth tap takes over the second place, so "y" is heard as 0, 4, 2, 3.
    talp::removeLogTap(taps[1]);
    // The freed place takes the next one.
    EXPECT_TRUE(talp::addLogTap(taps[talp::kMaxLogTaps]));
    talp::log("y");
    testing::internal::GetCapturedStdout();
    // taps[1] is already out, so this also removes a tap that is no longer registered.
    for (const talp::LogTap tap : taps)
        talp::removeLogTap(tap);
    EXPECT_EQ(heard, "0123"
                     "0423");
}

namespace {
// refuse logs the error and returns a Refusal, which converts to the caller's return type: false
// here, null in refuseAsPointer. Reporting and leaving thus fit in one statement.
bool refuseAsBool(int index)
{
    if (index < 0) return talp::refuse("Table::cellAt: index %d out of range", index);
    return true;
}
const char* refuseAsPointer(const char* name)
{
    if (!name) return talp::refuse("Cache::find: no name");
    return name;
}
} // namespace

// Other results (0, an empty string) may be real answers, so a refusal never turns into one.
static_assert(std::is_convertible<talp::Refusal, bool>::value && std::is_convertible<talp::Refusal, int*>::value &&
                  std::is_convertible<talp::Refusal, const char*>::value &&
                  std::is_convertible<talp::Refusal, std::unique_ptr<int>>::value &&
                  std::is_convertible<talp::Refusal, std::shared_ptr<std::string>>::value,
              "a refusal is false or null");
// A plain conversion to bool would let int and float through as well, since the language turns a
// bool into a number. Refusal has to rule that out, or a refusal would read as the valid answer 0.
static_assert(!std::is_convertible<talp::Refusal, int>::value && !std::is_convertible<talp::Refusal, float>::value &&
                  !std::is_convertible<talp::Refusal, std::string>::value,
              "a refusal is no number and no text");

TEST(Log, ARefusalIsAnErrorLineAndFalseOrNullToItsCaller)
{
    s_tapped.clear();
    ASSERT_TRUE(talp::addLogTap(tapTo));
    testing::internal::CaptureStdout();
    const bool cell = refuseAsBool(-2);
    const char* found = refuseAsPointer(nullptr);
    // An accepted index must log nothing, so the output below holds just the two refusals.
    const bool kept = refuseAsBool(3);
    const std::string out = testing::internal::GetCapturedStdout();
    talp::removeLogTap(tapTo);
    EXPECT_FALSE(cell);
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(kept);
    EXPECT_EQ(out, "Table::cellAt: index -2 out of range\nCache::find: no name\n");
    EXPECT_EQ(s_tapped, "E Table::cellAt: index -2 out of range\nE Cache::find: no name\n");
}
