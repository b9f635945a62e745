// setGLProgramState(nil) gives a node back the program its own class draws with: a sprite's
// quads are transformed already, so a program that transforms them again drew the sprite at
// twice its place. A sprite and a colour layer, each reset, draw where they stand.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "ProgramRun.h"
#include "ViewShot.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace program_state_reset {

constexpr int kViewWidth = 960, kViewHeight = 640;

TEST(ProgramStateReset, ANodeResetToNilDrawsWithItsOwnProgramWhereItStands)
{
    const std::string shot = std::string(TALP_TEST_BINARY_DIR) + "/program_state_reset.png";
    unlink(shot.c_str());
    const std::string bundle = writeBundle("program_state_reset", R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
-- A white quad tinted red, 40 wide, centred at (200, 150).
local sprite = tp.Sprite:create()
sprite:setTextureRect({x = 0, y = 0, width = 40, height = 40})
sprite:setColor({r = 255, g = 0, b = 0})
sprite:setPosition(200, 150)
scene:addChild(sprite)
sprite:setGLProgramState(tp.GLProgramState:getOrCreateWithGLProgramName('ShaderPositionTextureColor'))
sprite:setGLProgramState(nil)
-- A green layer from (600, 100) to (640, 140).
local layer = tp.LayerColor:create({r = 0, g = 255, b = 0, a = 255}, 40, 40)
layer:setPosition(600, 100)
scene:addChild(layer)
layer:setGLProgramState(nil)
release_print('reset')
)lua");
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    ASSERT_NE(run.output().find("[LUA-print] reset"), std::string::npos) << run.output();
    ViewShot view(kViewWidth, kViewHeight);
    ASSERT_TRUE(view.load(shot)) << run.output();
    struct Spot
    {
        const char* what;
        int x, y;
        uint32_t rgb;
    };
    const Spot spots[] = {
        {"the sprite where it stands", 200, 150, 0xFF0000},
        {"nothing at twice the sprite's place", 400, 300, 0x000000},
        {"the layer where it stands", 620, 120, 0x00FF00},
    };
    for (const Spot& s : spots)
        EXPECT_EQ(view.rgb(s.x, s.y), s.rgb) << s.what << "\n" << run.output();
}

} // namespace program_state_reset
