/*
 * Gives each sprite test a headless view, and empties the sprite caches and the autorelease pool
 * after it, so that frames and animations loaded by one test do not reach the next.
 */
#include "SpriteTestSupport.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/SpriteFrameCache.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& fixtureDir()
{
    // A function-local static: writeFixtures runs on the first call, and later calls return the
    // same folder.
    static const std::string dir = writeFixtures("sprites");
    return dir;
}

void SpriteGLTest::SetUp()
{
    fixtureDir();
    ASSERT_TRUE(attachHeadlessView("sprites", kViewWidth, kViewHeight)) << "no headless GL surface";
}

void SpriteGLTest::TearDown()
{
    SpriteFrameCache::destroyInstance();
    AnimationCache::destroyInstance();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void SpriteGLTest::render(Node* node)
{
    renderNode(node);
}

uint32_t SpriteGLTest::pixel(int x, int y)
{
    return readPixel(x, y).rgba();
}

} // namespace test
} // namespace talp
