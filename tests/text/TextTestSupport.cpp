/*
 * Supplies the text tests with their fixture directory and a headless GL view before each test,
 * then drains the release pool afterwards.
 */
#include "TextTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& textFixtureDir()
{
    // A function-local static is initialised once, so later calls reuse the directory.
    static const std::string dir = writeFixtures("text");
    return dir;
}

void TextGLTest::SetUp()
{
    textFixtureDir();
    ASSERT_TRUE(attachHeadlessView("text", 64, 64)) << "no headless GL surface";
}

void TextGLTest::TearDown()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace test
} // namespace talp
