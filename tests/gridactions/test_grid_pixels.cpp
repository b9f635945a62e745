// A node grid drawn under a running grid action: the picture on screen follows the mesh.
#include <gtest/gtest.h>

#include "GridActionsTestSupport.h"
#include "talp/actions/ActionGrid.h"
#include "talp/actions/ActionGrid3D.h"
#include "talp/actions/ActionManager.h"
#include "talp/scene/LayerColor.h"

using namespace talp;

namespace {
constexpr uint32_t kRed = 0xFF0000FFu;

bool isRed(const test::Pixel& p)
{
    return p.rgba() == kRed;
}
} // namespace

class GridPixelTest : public test::GridGLTest
{
};

TEST_F(GridPixelTest, AFlipSqueezesThenMirrorsThePicture)
{
    auto* node = NodeGrid::create();
    auto* red = LayerColor::create(Color4B(255, 0, 0, 255), 20, 20);
    red->setPosition(5, 5);
    node->addChild(red);

    test::renderNode(node);
    EXPECT_EQ(test::readPixel(10, 10).rgba(), kRed);
    EXPECT_EQ(test::countPixels(0, 0, test::kViewWidth, test::kViewHeight, isRed), 400);

    auto* manager = new ActionManager();
    manager->addAction(FlipX3D::create(1), node, false);
    manager->update(0); // time 0: unchanged picture
    test::renderNode(node);
    EXPECT_EQ(test::readPixel(10, 10).rgba(), kRed);
    EXPECT_EQ(test::readPixel(30, 10).rgba(), 0u);

    // Halfway the window's width shrinks to 64·cos(45°) about the middle: red x 5…25 lands on about 21…29.
    manager->update(0.5f);
    test::renderNode(node);
    EXPECT_EQ(test::readPixel(10, 10).rgba(), 0u);
    EXPECT_EQ(test::readPixel(25, 10).rgba(), kRed);
    EXPECT_EQ(test::readPixel(25, 30).rgba(), 0u);
    EXPECT_EQ(test::readPixel(35, 10).rgba(), 0u);

    // At the end the picture is mirrored: red x 5…25 lands on 39…59.
    manager->update(0.5f);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    test::renderNode(node);
    EXPECT_EQ(test::readPixel(10, 10).rgba(), 0u);
    EXPECT_EQ(test::readPixel(45, 10).rgba(), kRed);
    EXPECT_EQ(test::readPixel(58, 24).rgba(), kRed);
    EXPECT_GT(test::countPixels(38, 4, 60, 26, isRed), 380);

    // Switching the grid off shows the plain picture again.
    manager->addAction(StopGrid::create(), node, false);
    manager->update(0.1f);
    test::renderNode(node);
    EXPECT_EQ(test::readPixel(10, 10).rgba(), kRed);
    EXPECT_EQ(test::readPixel(45, 10).rgba(), 0u);
    manager->release();
}
