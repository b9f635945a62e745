/*
 * Sets up a headless view on the shared director, draws single nodes into it and reads the pixels
 * back through GL. The view must be attached before anything is drawn or read, since those steps
 * use its surface. It stays with the director between cases, so a later attach adjusts it instead
 * of making another. Fixture folders are written apart from this, by running a Python script.
 */
#include "tests/support/HeadlessScene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"

namespace talp {
namespace test {

bool attachHeadlessView(const char* name, int width, int height)
{
    Director* director = Director::getInstance();
    if (auto* view = dynamic_cast<GLViewImpl*>(director->getOpenGLView())) {
        // One program runs many cases: each gets the size it asks for, whatever the last one left.
        SurfaceView* surface = view->getSurfaceView();
        if (!surface) return false;
        if ((surface->getWidth() != width || surface->getHeight() != height) && !surface->resizeHeadless(width, height))
            return false;
        view->setFrameSize(float(width), float(height));
        view->setDesignResolutionSize(float(width), float(height), ResolutionPolicy::Unset);
        director->setViewport();
    } else if (!director->getOpenGLView()) {
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        GLViewImpl* view = GLViewImpl::createWithRect(name, Rect(0, 0, float(width), float(height)));
        if (!view) return false;
        director->setOpenGLView(view);
    }
    director->setProjection(Director::Projection::_2D);
    return true;
}

void renderNode(Node* node)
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

Pixel readPixel(int x, int y)
{
    // Starts as zeros, so a read that GL refuses gives transparent black.
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Pixel{p[0], p[1], p[2], p[3]};
}

int countPixels(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& test)
{
    // An empty or reversed rectangle counts 0; a negative side would otherwise become a huge
    // size_t below. For x 10 to 14 and y 0 to 2 the buffer is 4 * 2 * 4 = 32 bytes.
    if (x1 <= x0 || y1 <= y0) return 0;
    std::vector<unsigned char> buf(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    int n = 0;
    for (size_t i = 0; i < buf.size(); i += 4) {
        if (test(Pixel{buf[i], buf[i + 1], buf[i + 2], buf[i + 3]})) ++n;
    }
    return n;
}

std::string writeFixtures(const std::string& folder)
{
    // For the folder "text" in process 42 this ends in text/text_fixtures-42.
    const std::string dir =
        std::string(TALP_TESTS_BINARY_DIR) + "/" + folder + "/" + folder + "_fixtures-" + std::to_string(getpid());
    const std::string cmd =
        "/usr/bin/python3 " + std::string(TALP_SOURCE_DIR) + "/tests/" + folder + "/make_fixtures.py " + dir;
    // Marks the case as failed but does not stop it: the path is returned either way.
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixtures not written: " << cmd;
    return dir;
}

} // namespace test
} // namespace talp
