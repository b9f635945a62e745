#include "TextTestSupport.h"

#include <cstdlib>
#include <unistd.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"

namespace talp {
namespace test {

const std::string& textFixtureDir()
{
    static const std::string dir = [] {
        std::string d = std::string(TALP_TEST_BINARY_DIR) + "/text_fixtures-" + std::to_string(getpid());
        std::string cmd = "/usr/bin/python3 " + std::string(TALP_SOURCE_DIR) + "/tests/text/make_fixtures.py " + d;
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixtures not written: " << cmd;
        return d;
    }();
    return dir;
}

void TextGLTest::SetUp()
{
    textFixtureDir();
    Director* director = Director::getInstance();
    if (!director->getOpenGLView()) {
        GLViewImpl::setSurfaceMode(SurfaceView::Mode::Headless);
        GLViewImpl* view = GLViewImpl::createWithRect("text", Rect(0, 0, 64, 64));
        ASSERT_NE(view, nullptr) << "no headless GL surface";
        director->setOpenGLView(view);
    }
}

void TextGLTest::TearDown()
{
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

} // namespace test
} // namespace talp
