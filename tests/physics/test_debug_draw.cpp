// The debug drawing of the space, drawn for real into a headless surface.
#include "PhysicsTestSupport.h"

#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {
namespace {

// Puts the fixture's scene on screen, lets the world draw its shapes into it, and checks both the
// child count and the rendered pixels. The view must be attached before the director runs the
// scene.
class PhysicsDebugDraw : public PhysicsFixture
{
};

TEST_F(PhysicsDebugDraw, ShapesAreDrawnIntoTheRunningScene)
{
    if (!attachHeadlessView("physics", 64, 64)) GTEST_SKIP() << "no headless GL surface";
    Director* director = Director::getInstance();
    // Replacing needs a running scene; without one the scene is pushed.
    if (director->getRunningScene()) {
        director->replaceScene(scene);
    } else {
        director->pushScene(scene);
    }
    director->switchToNextScene();
    ASSERT_EQ(director->getRunningScene(), scene);

    auto* body = PhysicsBody::createBox(Size(20, 20));
    // Static, so gravity cannot move it off the pixels read below.
    body->setDynamic(false);
    place(body, Vec2(16, 32));
    const ssize_t before = scene->getChildrenCount();
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    world->update(1.0f / 60, false);
    EXPECT_EQ(scene->getChildrenCount(), before + 1);

    renderNode(scene);
    // The box spans x from 6 to 26, so 16 is inside and 50 outside.
    const Pixel inside = readPixel(16, 32);
    const Pixel outside = readPixel(50, 32);
    EXPECT_GT(inside.r, 40); // the red fill of a shape
    EXPECT_LT(inside.g, 20);
    EXPECT_EQ(outside.r, 0);

    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    // Clearing the mask removes the drawing at once, without an update.
    EXPECT_EQ(scene->getChildrenCount(), before);
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    world->update(1.0f / 60, false);
    EXPECT_EQ(scene->getChildrenCount(), before + 1);
}

} // namespace
} // namespace test
} // namespace talp
