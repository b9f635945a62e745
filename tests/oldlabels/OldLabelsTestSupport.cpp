/*
 * Supplies the fixtures and pixel access that the older-label tests run on. Images and bitmap
 * fonts are written into a folder named after the process, while textures built from raw pixels go
 * through the director's texture cache. A headless view is attached before a test body runs;
 * afterwards the release pool is drained and the font configurations are dropped. A test renders a
 * node first and then reads single pixels of the result.
 */
#include "OldLabelsTestSupport.h"

#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/platform/Image.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/text/BMFontConfiguration.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

// The folder is made on the first call and its path kept for the life of the process. The process
// id in the name keeps test programs that run at the same time out of each other's files.
const std::string& scratchDir()
{
    static const std::string dir = [] {
        std::string d = std::string(TALP_TEST_BINARY_DIR) + "/oldlabels-" + std::to_string(getpid());
        mkdir(d.c_str(), 0755);
        return d;
    }();
    return dir;
}

bool writePng(const std::string& path, const unsigned char* rgba, int width, int height)
{
    Image* image = new Image();
    bool ok =
        image->initWithRawPixels(rgba, ssize_t(width) * height * 4, width, height, 8) && image->saveToFile(path, false);
    image->release();
    return ok;
}

std::string writeBitmapFont(const std::string& name, int scale)
{
    const int w = 32 * scale;
    const int h = 16 * scale;
    // Filling with 255 makes the page opaque white, so a drawn letter appears as a solid white
    // box.
    std::vector<unsigned char> rgba(size_t(w) * h * 4, 255);
    if (!writePng(scratchDir() + "/" + name + ".png", rgba.data(), w, h)) ADD_FAILURE() << "page not written";
    // Scales one base metric and turns it into text: at scale 2 the "C" starts at x=40 and is 16
    // wide.
    auto n = [scale](int v) { return std::to_string(v * scale); };
    std::ofstream out(scratchDir() + "/" + name + ".fnt");
    out << "info face=\"Test\" size=" << n(16) << " padding=0,0,0,0 spacing=1,1\n"
        << "common lineHeight=" << n(16) << " base=" << n(13) << " scaleW=" << w << " scaleH=" << h
        << " pages=1 packed=0\n"
        << "page id=0 file=\"" << name << ".png\"\n"
        << "chars count=4\n"
        << "char id=65 x=0 y=0 width=" << n(10) << " height=" << n(12) << " xoffset=0 yoffset=" << n(2)
        << " xadvance=" << n(11) << " page=0 chnl=15\n"
        << "char id=66 x=" << n(10) << " y=0 width=" << n(9) << " height=" << n(12) << " xoffset=0 yoffset=" << n(2)
        << " xadvance=" << n(10) << " page=0 chnl=15\n"
        << "char id=67 x=" << n(20) << " y=0 width=" << n(8) << " height=" << n(12) << " xoffset=0 yoffset=" << n(2)
        << " xadvance=" << n(9) << " page=0 chnl=15\n"
        << "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=" << n(5) << " page=0 chnl=15\n";
    return scratchDir() + "/" + name + ".fnt";
}

Texture2D* makeTexture(const std::string& key, const unsigned char* rgba, int width, int height, bool premultiplied)
{
    Image* image = new Image();
    Texture2D* texture = nullptr;
    // When the pixels are refused nothing enters the cache and the caller gets null.
    if (image->initWithRawPixels(rgba, ssize_t(width) * height * 4, width, height, 8, premultiplied))
        texture = Director::getInstance()->getTextureCache()->addImage(image, key);
    image->release();
    return texture;
}

void OldLabelsGLTest::SetUp()
{
    // A fatal failure here makes GoogleTest skip the test body, so no test draws without a
    // surface.
    ASSERT_TRUE(attachHeadlessView("oldlabels", kViewWidth, kViewHeight)) << "no headless GL surface";
}

void OldLabelsGLTest::TearDown()
{
    // Drained before the purge, so objects autoreleased by the test let go of their fonts first.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The program empties the bitmap-font configuration cache at shut-down; so does each case.
    BMFontConfiguration::purgeCache();
}

void OldLabelsGLTest::render(Node* node)
{
    renderNode(node);
}

uint32_t OldLabelsGLTest::pixel(int x, int y)
{
    return readPixel(x, y).rgba();
}

} // namespace test
} // namespace talp
