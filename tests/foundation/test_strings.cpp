/*
 * Checks that printf-style formatting into a string gives the expected text and that the result
 * stops at a fixed length.
 */
#include "talp/foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace talp;

TEST(StringFormat, FormatsLikePrintf)
{
    EXPECT_EQ(StringUtils::format("<%s | Tag = %d, %.2f>", "Node", 7, 1.5), "<Node | Tag = 7, 1.50>");
    EXPECT_EQ(StringUtils::format("%s", ""), "");
}

TEST(StringFormat, ResultIsBoundedTo102399Characters)
{
    const std::string longText(150000, 'x');
    const std::string out = StringUtils::format("ab%s", longText.c_str());
    // The input asks for 150002 characters, so the tail is cut.
    ASSERT_EQ(out.size(), 102399u);
    EXPECT_EQ(out.substr(0, 3), "abx");

    const std::string exact(102399, 'y');
    EXPECT_EQ(StringUtils::format("%s", exact.c_str()), exact);
}
