#include <gtest/gtest.h>

#include <string>

#include "talp/foundation/Log.h"

TEST(Log, WritesMessageWithNewline)
{
    testing::internal::CaptureStdout();
    talp::log("value %d of %s", 3, "ten");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 3 of ten\n");
}

TEST(Log, CutsLongMessagesTo16380Characters)
{
    const std::string longText(20000, 'q');
    testing::internal::CaptureStdout();
    talp::log("%s", longText.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(16380, 'q') + "\n");

    const std::string exact(16380, 'r');
    testing::internal::CaptureStdout();
    talp::log("%s", exact.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), exact + "\n");
}

namespace {
std::string s_forwarded, s_tapped;
void forwardTo(const char* text)
{
    s_forwarded += text;
}
void tapTo(const char* text)
{
    s_tapped += text;
}
} // namespace

TEST(Log, TheTapGetsEachTextBesideTheForwarderUntilItIsCleared)
{
    s_forwarded.clear();
    s_tapped.clear();
    talp::setLogForwarder(forwardTo);
    talp::setLogTap(tapTo);
    testing::internal::CaptureStdout();
    talp::log("kept %d", 1);
    talp::setLogTap(nullptr);
    talp::log("not kept");
    testing::internal::GetCapturedStdout();
    talp::setLogForwarder(nullptr);
    EXPECT_EQ(s_tapped, "kept 1\n");
    EXPECT_EQ(s_forwarded, "kept 1\nnot kept\n");
}
