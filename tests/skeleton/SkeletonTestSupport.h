// Shared pieces of the skeleton tests: the fixture folder written once per
// process, the headless view the atlas textures need, and captured log lines.
#pragma once

#include "talp/foundation/Log.h"
#include "talp/foundation/ReleasePool.h"
#include "tests/support/HeadlessScene.h"

#include <gtest/gtest.h>

#include <string>

namespace skeleton_test {

const int kSize = 160;

inline const std::string& fixtures()
{
    static const std::string dir = talp::test::writeFixtures("skeleton");
    return dir;
}

inline std::string fixture(const std::string& name)
{
    return fixtures() + "/" + name;
}

inline std::string& capturedLog()
{
    static std::string text;
    return text;
}

inline void captureLog(const char* text)
{
    capturedLog() += text;
}

class SkeletonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!talp::test::attachHeadlessView("skeleton", kSize, kSize)) GTEST_SKIP() << "no headless GL surface";
        fixtures();
        capturedLog().clear();
        talp::setLogForwarder(captureLog);
    }
    void TearDown() override
    {
        talp::setLogForwarder(nullptr);
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
};

} // namespace skeleton_test
