// Billboards turn towards the visiting camera, drawn and as transforms.
#include "Render3D.h"

#include "talp/3d/BillBoard.h"
#include "talp/scene/Camera.h"

#include <cmath>

namespace talp {
namespace test {
namespace {

class BillBoardTest : public Render3DTest
{
};

bool isGreen(const Pixel& p)
{
    return p.g > 200 && p.r < 40 && p.b < 40;
}

Vec3 column(const Mat4& m, int c)
{
    Vec3 v(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]);
    v.normalize();
    return v;
}

TEST_F(BillBoardTest, EdgeOnSpriteIsDrawnFacingTheCamera)
{
    Camera* camera = Camera::createOrthographic(float(kView), float(kView), -1024.0f, 1024.0f);
    ASSERT_NE(camera, nullptr);
    BillBoard* board = BillBoard::create(fixture3D("billboard.png"), BillBoard::Mode::ORIENT_TO_VIEW_PLANE);
    ASSERT_NE(board, nullptr);
    board->setPosition(32, 32);
    // Turned edge-on: as a plain sprite it would cover no pixel at all.
    board->setRotation3D(Vec3(0, 90, 0));
    render(board, camera);
    const PixelBox px = coveredPixels(isGreen);
    EXPECT_NEAR(px.count, 16 * 16, 8);
    EXPECT_NEAR(px.x0, 24, 1);
    EXPECT_NEAR(px.y1, 39, 1);

    // Nothing is drawn outside a camera's visit.
    render(board);
    EXPECT_EQ(coveredPixels(isGreen).count, 0);
}

TEST_F(BillBoardTest, PointModeTurnsTowardsTheCameraPosition)
{
    Camera* camera = Camera::createPerspective(60.0f, 1.0f, 1.0f, 1000.0f);
    camera->setPosition3D(Vec3(0, 0, 100));
    BillBoard* left = BillBoard::create(fixture3D("billboard.png"));
    BillBoard* right = BillBoard::create(fixture3D("billboard.png"));
    ASSERT_NE(left, nullptr);
    left->setPosition3D(Vec3(-30, 0, 0));
    right->setPosition3D(Vec3(30, 10, 0));
    Node* root = Node::create();
    root->addChild(left);
    root->addChild(right);
    render(root, camera);

    for (BillBoard* b : {left, right}) {
        const Mat4& m = b->getBillboardTransform();
        const Vec3 centre(m.m[12] + m.m[0] * 8 + m.m[4] * 8, m.m[13] + m.m[1] * 8 + m.m[5] * 8,
                          m.m[14] + m.m[2] * 8 + m.m[6] * 8);
        Vec3 toCamera = Vec3(0, 0, 100) - centre;
        toCamera.normalize();
        const Vec3 facing = column(m, 2);
        EXPECT_NEAR(facing.dot(toCamera), 1.0f, 1e-5f);
        EXPECT_NEAR(column(m, 0).dot(facing), 0.0f, 1e-5f);
        EXPECT_NEAR(b->getDepthInView(), 100.0f, 4.0f); // of the corner the quad starts from
    }
    EXPECT_GT(column(left->getBillboardTransform(), 2).x, 0.1f);
    EXPECT_LT(column(right->getBillboardTransform(), 2).x, -0.1f);

    // View-plane mode: both face straight along the view, whatever their place.
    left->setMode(BillBoard::Mode::ORIENT_TO_VIEW_PLANE);
    right->setMode(BillBoard::Mode::ORIENT_TO_VIEW_PLANE);
    render(root, camera);
    EXPECT_NEAR(column(left->getBillboardTransform(), 2).z, 1.0f, 1e-6f);
    EXPECT_NEAR(column(right->getBillboardTransform(), 2).z, 1.0f, 1e-6f);
}

TEST_F(BillBoardTest, RollAndScaleSurviveTheTurn)
{
    Camera* camera = Camera::createPerspective(60.0f, 1.0f, 1.0f, 1000.0f);
    camera->setPosition3D(Vec3(0, 0, 100));
    BillBoard* b = BillBoard::create(fixture3D("billboard.png"), BillBoard::Mode::ORIENT_TO_VIEW_PLANE);
    b->setScaleX(2);
    b->setRotation(-30); // 30 degrees about z, counter-clockwise
    render(b, camera);
    const Mat4& m = b->getBillboardTransform();
    const float xlen = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]);
    EXPECT_NEAR(xlen, 2.0f, 1e-5f);
    EXPECT_NEAR(std::atan2(m.m[1], m.m[0]) * 180.0f / float(M_PI), 30.0f, 0.01f);
    // At the camera's own position a point-mode board faces along the camera's z axis.
    BillBoard* at = BillBoard::create(fixture3D("billboard.png"));
    at->setAnchorPoint(Vec2(0, 0));
    at->setPosition3D(Vec3(0, 0, 100));
    render(at, camera);
    EXPECT_NEAR(column(at->getBillboardTransform(), 2).z, -1.0f, 1e-6f);
}

} // namespace
} // namespace test
} // namespace talp
