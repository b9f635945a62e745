// A game that hands the engine numbers no int holds, from its script and from a UI file, and
// arguments of the wrong kind to hand-written functions: the program logs a line for each,
// names the function and the argument where a script made the call, and runs its frames to
// a clean end.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace {

const char kMain[] = R"LUA(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local label = tp.Label:createWithSystemFont('x', '', 2 ^ 40)
scene:addChild(label)
local layer = tp.Layer:create()
layer:setTouchMode(0 / 0)
layer:registerScriptTouchHandler(function() end, false, 2 ^ 40)
scene:addChild(layer)
tp.GLProgram.setUniformLocationF32(nil, 1 / 0, 1)
tp.Texture2D.setTexParameters(nil, 9729, 9729, -1, 2 ^ 33)
tp.GLProgram:new():setUniformLocationWith2iv(0, {1, 2}, 2 ^ 28)
tpexp.AudioEngine:setFinishCallback(2 ^ 40, function() end)
local button = tpui.Button:create()
button:setTitleFontSize(2 ^ 40)
scene:addChild(button)
local ui = tps.GUIReader:getInstance():widgetFromJsonFile('res/big_font.json')
if ui then scene:addChild(ui) end
-- Arguments of the wrong kind: nothing comes back, and the log says which.
local gid = tp.TMXLayer:new():getTileGIDAt(3, 4)
local ttf = tp.Label:createWithTTF('x', 20, 'res/f.ttf')
release_print('calls made: ui ' .. tostring(ui ~= nil) .. ', gid ' .. tostring(gid) .. ', ttf ' .. tostring(ttf))
)LUA";

const char kUiFile[] = R"JSON({"version": "1.0", "widgetTree": {"classname": "Panel", "options": {"width": 40},
  "children": [{"classname": "Label", "options": {"text": "x", "fontSize": 2147483647}}]}})JSON";

TEST(ProgramOutsideNumbers, EachCallIsToldAndTheFramesRunToTheEnd)
{
    const std::string bundle = writeBundle("outside_numbers", kMain);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/big_font.json", kUiFile));
    ProgramRun run({bundle, "--headless", "--frames", "4"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(90)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("calls made: ui true, gid nil, ttf nil"), std::string::npos) << out;
    const char* const lines[] = {
        "Label: a font size of 1.09951e+12 is beyond the int range; 2147483647 is used",
        // The UI file's size as the label holds it, a float.
        "Label: a font size of 2.14748e+09 is beyond the int range; 2147483647 is used",
        "tp.Layer:setTouchMode: argument 1 is nan, expected a finite number",
        "tp.Layer:registerScriptTouchHandler: argument 3 is 1099511627776, beyond -2147483648 to 2147483647",
        "tp.GLProgram:setUniformLocationF32: argument 1 is inf, expected a finite number",
        "tp.Texture2D:setTexParameters: argument 3 is -1, beyond 0 to 4294967295; 0 is used",
        "tp.Texture2D:setTexParameters: argument 4 is 8589934592, beyond 0 to 4294967295; 4294967295 is used",
        "tp.GLProgram:setUniformLocationWith2iv: a count of 268435456 for a table of 2 values; 1 is used",
        "tpexp.AudioEngine:setFinishCallback: argument 1 is 1099511627776, beyond",
        "Button: a title font size of 1.09951e+12 is refused",
        "tp.TMXLayer:getTileGIDAt: argument 1 is number, expected table {x, y}",
        "tp.Label:createWithTTF: argument 3 is string, expected number",
    };
    for (const char* line : lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

} // namespace
