// A script that sets a label's text on every frame, through longer, shorter, empty and
// several-line texts, sees at the end what a label made with the last text shows there.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace label_retext {

constexpr int kViewWidth = 960, kViewHeight = 640;

// The pixels of a picture, empty when it cannot be read as one of the view's size.
std::vector<unsigned char> picture(const std::string& file)
{
    std::vector<unsigned char> pixels;
    talp::Image* image = new talp::Image();
    if (image->initWithImageFile(file) && image->getWidth() == kViewWidth && image->getHeight() == kViewHeight)
        pixels.assign(image->getData(), image->getData() + image->getDataLen());
    image->release();
    return pixels;
}

TEST(LabelRetext, TheLastTextSetDrawsAsAFreshLabelOfIt)
{
    const std::string reusedShot = std::string(TALP_TEST_BINARY_DIR) + "/label_retext_reused.png";
    const std::string freshShot = std::string(TALP_TEST_BINARY_DIR) + "/label_retext_fresh.png";
    unlink(reusedShot.c_str());
    unlink(freshShot.c_str());
    // The reused label is taken, then replaced in the same place by one made with its last text.
    const std::string bundle =
        writeBundle("label_retext", "local shots = { '" + reusedShot + "', '" + freshShot + "' }\n" + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
local last = 'Score 1234\nand a line'
local texts = { 'Score 7', 'one\ntwo\nthree', '', 'Gr\195\188\195\159e', 'x', 'a much longer line of text', last }
local function placed(text)
  local label = tp.Label:createWithTTF(text, font, 24)
  label:setAnchorPoint({x = 0, y = 0})
  label:setPosition(40, 300)
  scene:addChild(label)
  return label
end
local function shoot(file)
  tp.utils:captureScreen(function(ok) release_print('captured ' .. file .. ': ' .. tostring(ok)) end, file)
end
local reused = placed(texts[1])
director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames <= #texts then reused:setString(texts[frames]) end
  if frames == #texts + 2 then shoot(shots[1]) end
  if frames == #texts + 3 then
    reused:removeFromParent()
    placed(last)
  end
  if frames == #texts + 5 then shoot(shots[2]) end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "20"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    for (const std::string& shot : {reusedShot, freshShot})
        ASSERT_NE(run.output().find("captured " + shot + ": true"), std::string::npos) << run.output();

    const std::vector<unsigned char> reused = picture(reusedShot), fresh = picture(freshShot);
    ASSERT_FALSE(reused.empty());
    ASSERT_EQ(reused.size(), fresh.size());
    const size_t bpp = reused.size() / (size_t(kViewWidth) * kViewHeight);
    int lit = 0, differing = 0;
    for (size_t i = 0; i + 2 < reused.size(); i += bpp) {
        lit += reused[i] > 128;
        differing += reused[i] != fresh[i] || reused[i + 1] != fresh[i + 1] || reused[i + 2] != fresh[i + 2];
    }
    EXPECT_GT(lit, 200) << "the reused label shows nothing";
    EXPECT_EQ(differing, 0);
}

} // namespace label_retext
