/*
 * Prepares what the label tests share: fixtures written on first use, the path of a CJK face that
 * may come back empty, and a view that each case attaches before it draws and clears up after.
 */
#include "LabelTestSupport.h"

#include <cstdio>
#include <unistd.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/text/BMFontConfiguration.h"
#include "tests/support/HeadlessScene.h"

namespace talp {
namespace test {

const std::string& labelFixtureDir()
{
    static const std::string dir = writeFixtures("label");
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
        // Read piece by piece, so a long path is kept whole; the format prints no line end to
        // strip.
        while (fgets(buf, sizeof buf, p))
            path += buf;
        pclose(p);
    }
    // fc-match names a substitute when the family is not installed, so its answer counts only if
    // it contains "wqy".
    if (path.find("wqy") == std::string::npos) path = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

void LabelGLTest::SetUp()
{
    labelFixtureDir();
    ASSERT_TRUE(attachHeadlessView("label", kViewWidth, kViewHeight)) << "no headless GL surface";
    Director::getInstance()->setContentScaleFactor(1.0f);
}

void LabelGLTest::TearDown()
{
    // The pool goes first, so that autoreleased labels are dropped before the font cache is
    // emptied.
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    // The program empties the bitmap-font configuration cache at shut-down; so does each case.
    BMFontConfiguration::purgeCache();
}

void LabelGLTest::render(Node* node)
{
    renderNode(node);
}

} // namespace test
} // namespace talp
