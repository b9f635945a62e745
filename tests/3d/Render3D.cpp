/*
 * Puts a node on the headless view and reads the drawn pixels back for checks. SetUp makes a fresh
 * scene the running one, render draws into the view, and coveredPixels scans what the last draw
 * left there, so it has to come after render.
 */
#include "Render3D.h"

#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <vector>

namespace talp {
namespace test {

// When no pixel passes, count stays 0 and the box stays inverted, 64 to -1. Rows come from
// glReadPixels bottom first, so y grows upwards.
PixelBox coveredPixels(const std::function<bool(const Pixel&)>& test)
{
    std::vector<unsigned char> buf(size_t(kView) * kView * 4);
    glReadPixels(0, 0, kView, kView, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    PixelBox box;
    for (int y = 0; y < kView; ++y) {
        for (int x = 0; x < kView; ++x) {
            const unsigned char* p = &buf[(size_t(y) * kView + size_t(x)) * 4];
            if (!test(Pixel{p[0], p[1], p[2], p[3]})) continue;
            ++box.count;
            box.x0 = std::min(box.x0, x);
            box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x);
            box.y1 = std::max(box.y1, y);
        }
    }
    return box;
}

bool isRed(const Pixel& p)
{
    return p.r > 200 && p.g < 40 && p.b < 40;
}

void Render3DTest::SetUp()
{
    ASSERT_TRUE(attachHeadlessView("test_3d", kView, kView)) << "no headless GL surface";
    Director* director = Director::getInstance();
    scene = Scene::create();
    if (director->getRunningScene()) {
        director->replaceScene(scene);
    } else {
        director->pushScene(scene);
    }
    // The replaced or pushed scene is switched to here, since no main loop runs in the test to do
    // it.
    director->switchToNextScene();
    ASSERT_EQ(director->getRunningScene(), scene);
    (void)fixtures3D();
}

void Render3DTest::TearDown()
{
    // Drops the autoreleased objects of this test before the next one starts.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void Render3DTest::render(Node* node, const Camera* camera)
{
    if (!camera) {
        renderNode(node);
        return;
    }
    Director* director = Director::getInstance();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Camera::setVisitingCamera(camera);
    director->pushMatrix(MATRIX_STACK_PROJECTION);
    director->loadMatrix(MATRIX_STACK_PROJECTION, camera->getViewProjectionMatrix());
    Renderer* renderer = director->getRenderer();
    node->visit(renderer, Mat4::IDENTITY, Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
    // Popped only after renderer->render(), so both the visit and the drawing have the camera's
    // projection loaded.
    director->popMatrix(MATRIX_STACK_PROJECTION);
    Camera::setVisitingCamera(nullptr);
    glFinish();
}

} // namespace test
} // namespace talp
