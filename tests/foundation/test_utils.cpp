#include "talp/foundation/Utils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/time.h>

using namespace talp;

TEST(Utils, NextPowerOfTwo)
{
    struct Case
    {
        int in;
        int out;
    };
    const Case cases[] = {{1, 1},
                          {2, 2},
                          {3, 4},
                          {5, 8},
                          {8, 8},
                          {9, 16},
                          {1000, 1024},
                          {1025, 2048},
                          {1 << 30, 1 << 30},
                          {(1 << 29) + 1, 1 << 30},
                          {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(nextPowerOfTwo(c.in), c.out) << c.in;
}

TEST(Utils, AtofKeepsSevenFractionDigits)
{
    EXPECT_DOUBLE_EQ(utils::atof("3.14159265358"), 3.1415926);
    EXPECT_DOUBLE_EQ(utils::atof("12"), 12.0);
    EXPECT_DOUBLE_EQ(utils::atof(nullptr), 0.0);
    EXPECT_DOUBLE_EQ(utils::atof(""), 0.0);
    EXPECT_DOUBLE_EQ(utils::atof("-0.125"), -0.125);
    EXPECT_DOUBLE_EQ(utils::atof("  7.5px"), 7.5);
    EXPECT_DOUBLE_EQ(utils::atof("2.5e3"), 2500.0);
    // The cut also drops an exponent written after seven digits.
    EXPECT_DOUBLE_EQ(utils::atof("1.23456789e5"), 1.2345678);
    // Only the first point counts.
    EXPECT_DOUBLE_EQ(utils::atof("1.5.7"), 1.5);
}

// Stored numbers always use a point, so a decimal-comma locale must not change them.
TEST(Utils, AtofIgnoresProcessLocale)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/locale_utils";
    const std::string name = "de_DE.ISO-8859-1";
    const std::string cmd =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f ISO-8859-1 '" + dir + "/" + name + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build " << name;
    setenv("LOCPATH", dir.c_str(), 1);
    if (setlocale(LC_NUMERIC, name.c_str()) == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "locale " << name << " not loadable";
    }
    // The C library now reads a comma and stops at the point.
    const double libc = ::atof("1.5");
    const double ours = utils::atof("1.5");
    const double ours2 = utils::atof("3.14159265358");
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");

    EXPECT_DOUBLE_EQ(libc, 1.0);
    EXPECT_DOUBLE_EQ(ours, 1.5);
    EXPECT_DOUBLE_EQ(ours2, 3.1415926);
}

// The full reader and the scope for libraries, under a locale with a decimal comma: every digit
// read, the end past the number, the C library's own functions in the scope (and only there).
TEST(Utils, FullNumberReaderAndCLocaleScopeIgnoreProcessLocale)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/locale_utils";
    const std::string name = "de_DE.ISO-8859-1";
    const std::string cmd =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f ISO-8859-1 '" + dir + "/" + name + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build " << name;
    setenv("LOCPATH", dir.c_str(), 1);
    if (setlocale(LC_NUMERIC, name.c_str()) == nullptr) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "locale " << name << " not loadable";
    }
    const struct
    {
        const char* text;
        double value;
        size_t read; // characters the number takes
    } cases[] = {
        {"1.5", 1.5, 3},
        {"3.14159265358", 3.14159265358, 13},
        {"-2.5e-3 px", -0.0025, 7},
        {"  0.75,", 0.75, 6},
        {"1,5", 1.0, 1},
        {"x", 0.0, 0},
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_DOUBLE_EQ(utils::strtodC(c.text, &end), c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.read) << c.text;
    }
    float scanned = 0;
    char written[32] = {};
    {
        utils::CLocaleScope scope;
        std::sscanf("1.25", "%f", &scanned);
        std::snprintf(written, sizeof(written), "%g", 0.5);
    }
    const double outside = ::atof("1.5");
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");

    EXPECT_FLOAT_EQ(scanned, 1.25f);
    EXPECT_STREQ(written, "0.5");
    // Past the scope the thread follows the process locale again.
    EXPECT_DOUBLE_EQ(outside, 1.0);
}

TEST(Utils, GettimeFollowsTheWallClock)
{
    struct timeval before;
    gettimeofday(&before, nullptr);
    const double t = utils::gettime();
    struct timeval after;
    gettimeofday(&after, nullptr);
    EXPECT_GE(t, before.tv_sec + before.tv_usec / 1e6 - 1e-6);
    EXPECT_LE(t, after.tv_sec + after.tv_usec / 1e6 + 1e-6);
}
