#include "SpriteTestSupport.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <unistd.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {
namespace test {

const std::string& fixtureDir()
{
    static const std::string dir = [] {
        std::string d = std::string(TALP_TEST_BINARY_DIR) + "/sprite_fixtures-" + std::to_string(getpid());
        std::string cmd = "/usr/bin/python3 " + std::string(TALP_SOURCE_DIR) + "/tests/sprites/make_fixtures.py " + d;
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixtures not written: " << cmd;
        return d;
    }();
    return dir;
}

void SpriteGLTest::SetUp()
{
    fixtureDir();
    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        GLViewImpl* view = GLViewImpl::createWithRect("sprites", Rect(0, 0, kViewWidth, kViewHeight));
        ASSERT_NE(view, nullptr) << "no headless GL surface";
        director->setOpenGLView(view);
    }
    director->setProjection(Director::Projection::_2D);
}

void SpriteGLTest::TearDown()
{
    SpriteFrameCache::destroyInstance();
    AnimationCache::destroyInstance();
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void SpriteGLTest::render(Node* node)
{
    Director* director = Director::getInstance();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Renderer* renderer = director->getRenderer();
    renderer->resetCounts();
    node->visit(renderer, director->getMatrix(MATRIX_STACK_MODELVIEW), Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
    glFinish();
}

uint32_t SpriteGLTest::pixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace test
} // namespace talp
