// A script that sets a label's text on every frame, through longer, shorter, empty and
// several-line texts, sees at the end what a label made with the last text shows there: a
// plain label, drawn in the renderer's quad batch, and a shadowed one, drawn from its own
// vertex buffer, whose storage grows and shrinks with the text.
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
    // The reused labels are taken, then replaced in the same places by ones made with their last text.
    const std::string bundle =
        writeBundle("label_retext", "local shots = { '" + reusedShot + "', '" + freshShot + "' }\n" + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local font = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
local last = 'Score 1234\nand a line'
local texts = { 'Score 7', 'one\ntwo\nthree', '', 'Gr\195\188\195\159e', 'LongerThanTheRestOfThem', 'x',
  'a much longer line of text', last }
local function placed(text, shadowed)
  local label = tp.Label:createWithTTF(text, font, 24)
  label:setAnchorPoint({x = 0, y = 0})
  label:setPosition(40, shadowed and 100 or 300)
  if shadowed then label:enableShadow({r = 0, g = 0, b = 255, a = 255}, {width = 2, height = -2}, 0) end
  scene:addChild(label)
  return label
end
local function shoot(file)
  tp.utils:captureScreen(function(ok) release_print('captured ' .. file .. ': ' .. tostring(ok)) end, file)
end
local reused = { placed(texts[1], false), placed(texts[1], true) }
director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  for _, label in ipairs(reused) do
    if frames <= #texts then label:setString(texts[frames]) end
  end
  if frames == #texts + 2 then shoot(shots[1]) end
  if frames == #texts + 3 then
    for i, label in ipairs(reused) do
      label:removeFromParent()
      placed(last, i == 2)
    end
  end
  if frames == #texts + 5 then shoot(shots[2]) end
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "22"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    for (const std::string& shot : {reusedShot, freshShot})
        ASSERT_NE(run.output().find("captured " + shot + ": true"), std::string::npos) << run.output();

    const std::vector<unsigned char> reused = picture(reusedShot), fresh = picture(freshShot);
    ASSERT_FALSE(reused.empty());
    ASSERT_EQ(reused.size(), fresh.size());
    const size_t bpp = reused.size() / (size_t(kViewWidth) * kViewHeight);
    int lit = 0, shadow = 0, differing = 0;
    for (size_t i = 0; i + 2 < reused.size(); i += bpp) {
        lit += reused[i] > 128;
        shadow += reused[i] < 64 && reused[i + 2] > 128;
        differing += reused[i] != fresh[i] || reused[i + 1] != fresh[i + 1] || reused[i + 2] != fresh[i + 2];
    }
    EXPECT_GT(lit, 400) << "the reused labels show little or nothing";
    EXPECT_GT(shadow, 100) << "the shadowed label shows no shadow";
    EXPECT_EQ(differing, 0);
}

} // namespace label_retext
