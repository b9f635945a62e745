#include "LabelTestSupport.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"

namespace talp {
namespace test {

const std::string& labelFixtureDir()
{
    static const std::string dir = [] {
        std::string d = std::string(TALP_TEST_BINARY_DIR) + "/label_fixtures-" + std::to_string(getpid());
        std::string cmd = "/usr/bin/python3 " + std::string(TALP_SOURCE_DIR) + "/tests/label/make_fixtures.py " + d;
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixtures not written: " << cmd;
        return d;
    }();
    return dir;
}

std::string fixture(const std::string& name)
{
    return labelFixtureDir() + "/" + name;
}

std::string cjkFontPath()
{
    std::string path;
    if (FILE* p = popen("fc-match -f '%{file}' 'WenQuanYi Micro Hei' 2>/dev/null", "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            path += buf;
        pclose(p);
    }
    if (path.find("wqy") == std::string::npos) path = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

void LabelGLTest::SetUp()
{
    labelFixtureDir();
    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        GLViewImpl* view = GLViewImpl::createWithRect("label", Rect(0, 0, kViewWidth, kViewHeight));
        ASSERT_NE(view, nullptr) << "no headless GL surface";
        director->setOpenGLView(view);
    }
    director->setContentScaleFactor(1.0f);
    director->setProjection(Director::Projection::_2D);
}

void LabelGLTest::TearDown()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void LabelGLTest::render(Node* node)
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

Pixel LabelGLTest::pixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return Pixel{p[0], p[1], p[2], p[3]};
}

int LabelGLTest::countPixels(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& test)
{
    if (x1 <= x0 || y1 <= y0) return 0;
    std::vector<unsigned char> buf(size_t(x1 - x0) * size_t(y1 - y0) * 4);
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    int n = 0;
    for (size_t i = 0; i < buf.size(); i += 4) {
        if (test(Pixel{buf[i], buf[i + 1], buf[i + 2], buf[i + 3]})) ++n;
    }
    return n;
}

} // namespace test
} // namespace talp
