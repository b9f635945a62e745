// The cases the shard runner's check runs: some pass, one skips, one fails, and two end the
// process in the middle of a share.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Cases, First) {}

TEST(Cases, Aborts)
{
    std::abort();
}

TEST(Cases, AfterTheAbort) {}

TEST(Cases, Exits)
{
    std::exit(3);
}

TEST(Cases, Skips)
{
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Cases, Fails)
{
    ADD_FAILURE() << "failed on purpose";
}

TEST(Cases, Last) {}

TEST(Cases, DISABLED_NeverRuns)
{
    std::abort();
}

class Numbers : public testing::TestWithParam<int>
{
};

TEST_P(Numbers, Positive)
{
    EXPECT_GT(GetParam(), 0);
}

INSTANTIATE_TEST_SUITE_P(Small, Numbers, testing::Values(1, 2, 3));
