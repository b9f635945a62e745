/*
 * Checks through captured stdout that a log call formats printf-style arguments, ends the line
 * itself and cuts 20000 characters to 16380 before the newline.
 */
#include "talp/foundation/Log.h"

#include <gtest/gtest.h>
#include <string>

TEST(Log, AppendsNewlineAndCutsLongMessages)
{
    testing::internal::CaptureStdout();
    talp::log("value %d and %s", 42, "text");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 42 and text\n");

    const std::string longText(20000, 'q');
    testing::internal::CaptureStdout();
    talp::log("%s", longText.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(16380, 'q') + "\n");
}
