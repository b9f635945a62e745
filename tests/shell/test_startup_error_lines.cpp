// A start-up whose script fails after the engine logged an error of its own (an image that is
// not there) shows both on the built-in scene, the engine's line first: its panel is a text
// line taller than that of the same script error alone.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

namespace {

constexpr int kPanelViewWidth = 960, kPanelViewHeight = 640;

// The panel's height: the black rows of a column inside its margin, left of its text.
int panelRows(const std::string& name, const std::string& mainLua, std::string* output)
{
    const std::string bundle = writeBundle(name, mainLua);
    if (bundle.empty()) return -1;
    const std::string shot = bundle + "/shot.png";
    unlink(shot.c_str());
    ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot});
    if (!run.started()) return -1;
    const int status = run.waitForExit(std::chrono::seconds(60));
    *output = run.output();
    if (status != 3) return -2;
    talp::Image* image = new talp::Image();
    int rows = -3;
    if (image->initWithImageFile(shot) && image->getWidth() == kPanelViewWidth &&
        image->getHeight() == kPanelViewHeight) {
        const ssize_t bpp = image->getDataLen() / (kPanelViewWidth * kPanelViewHeight);
        rows = 0;
        for (int y = 0; y < kPanelViewHeight; ++y) {
            const unsigned char* p = image->getData() + (y * kPanelViewWidth + 34) * bpp;
            rows += p[0] == 0 && p[1] == 0 && p[2] == 0;
        }
    }
    image->release();
    return rows;
}

TEST(StartupErrorLines, TheScreenShowsTheEngineErrorBeforeTheScriptError)
{
    std::string alone, both;
    // The same script error in both: only the image before it differs.
    const int without = panelRows("startup_error_alone",
                                  "local sprite = nil -- tp.Sprite:create('res/bal.png')\n"
                                  "sprite:setPosition(1, 2)\n",
                                  &alone);
    const int with = panelRows("startup_error_image",
                               "local sprite = tp.Sprite:create('res/bal.png')\n"
                               "sprite:setPosition(1, 2)\n",
                               &both);
    ASSERT_GT(without, 40) << alone;
    ASSERT_GT(with, 0) << both;
    EXPECT_NE(both.find("Image: cannot load \"res/bal.png\""), std::string::npos) << both;
    // One more line of 18-point text.
    EXPECT_GE(with, without + 15) << both;
}

TEST(StartupErrorLines, OnlyFailuresAreErrorLines)
{
    // The script's own prints hold words of failure here, yet they are not the engine's errors.
    std::string out;
    const int rows = panelRows("startup_error_prints",
                               "release_print('no error so far')\n"
                               "release_print('the map cannot wait')\n"
                               "local sprite = nil\n"
                               "sprite:setPosition(1, 2)\n",
                               &out);
    std::string alone;
    const int without = panelRows("startup_error_plain",
                                  "local a = 1\nlocal b = 2\nlocal sprite = nil\n"
                                  "sprite:setPosition(1, 2)\n",
                                  &alone);
    ASSERT_GT(without, 40) << alone;
    // The script's prints are not errors: the panel is the script error's alone.
    EXPECT_EQ(rows, without) << out;
}

} // namespace
