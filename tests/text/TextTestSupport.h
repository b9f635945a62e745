// Shared set-up of the text tests: a headless GL context for the program and the
// bitmap-font fixtures written once by make_fixtures.py.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace talp {
namespace test {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const std::string& textFixtureDir();

// A GL context is current and the director has its view; release pools are drained after each test.
class TextGLTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace test
} // namespace talp
