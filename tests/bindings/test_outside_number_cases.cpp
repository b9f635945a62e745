// Numbers a script hands to hand-written functions and to sizes of labels, buttons and
// render textures: NaN and infinities are refused, numbers no int holds are clamped or
// refused, each with a line naming the function and the argument, and a count cannot ask
// for more values than its table holds.
#include "tests/bindings/LoggedCalls.h"

#include "talp/scene/Director.h"
#include "talp/scene/RenderTexture.h"
#include "tests/support/MemoryBound.h"

#include <string>
#include <vector>

using bindings_test::LoggedCallTest;

namespace {

// Runs short script bodies against hand-written bindings and checks both what each one returns and
// what it logs. A row holds a function body, the shown form of its first result and a fragment of
// the expected log. One loop evaluates each row while capturing the log, so a value handled
// correctly but silently still fails. A separate test calls the render texture creator from C++,
// because its size only becomes too large after scaling.
struct Case
{
    const char* code;     // a function body; its first result is shown
    // Numbers appear with about six significant digits, so 2147483647 reads "2.14748e+09". Such a
    // text cannot tell neighbouring values apart; the exact clamped number is pinned by the log
    // line instead.
    const char* expected; // what show() makes of that result
    // Matched as a substring, so a row may stop early, as those ending in "beyond" do, when the
    // exact range does not matter to it.
    const char* line;     // a text one of the log lines holds
};

// Two outcomes recur: NaN, infinities and wrong types leave the old value, while finite numbers
// out of range are often clamped to the nearest limit. A count is cut to the groups its table can
// fill, rounded up: 5 values for a four-part uniform give 2, and a non-table gives 0. The web
// socket limit 2147483631 is 16 below the largest int. The label row still returns 2^40, so its
// clamp does not change the stored size, whereas the button keeps its previous 20. For tiles, 0 /
// 0, -1 and 2 ^ 32 are counted as bad and 5 is not.
const std::vector<Case> kCases = {
    // One reader for the integers of hand-written functions.
    {"local l = tp.Layer:create() l:setTouchMode(0 / 0) return l:getTouchMode()", "0",
     "tp.Layer:setTouchMode: argument 1 is nan, expected a finite number"},
    {"local l = tp.Layer:create() l:setTouchMode(-1 / 0) return l:getTouchMode()", "0",
     "tp.Layer:setTouchMode: argument 1 is -inf, expected a finite number"},
    {"local l = tp.Layer:create() l:setTouchMode(2 ^ 40) return l:getTouchMode()", "2.14748e+09",
     "tp.Layer:setTouchMode: argument 1 is 1099511627776, beyond -2147483648 to 2147483647; 2147483647 is used"},
    {"local l = tp.Layer:create() l:setTouchMode('one') return l:getTouchMode()", "0",
     "tp.Layer:setTouchMode: argument 1 is string, expected number"},
    {"local l = tp.Layer:create() l:registerScriptTouchHandler(function() end, false, 1 / 0) return 1", "1",
     "tp.Layer:registerScriptTouchHandler: argument 3 is inf, expected a finite number"},
    {"tp.Texture2D.setTexParameters(nil, 9729, -1, 33071, 33071) return 1", "1",
     "tp.Texture2D:setTexParameters: argument 2 is -1, beyond 0 to 4294967295; 0 is used"},
    {"tp.Texture2D.setTexParameters(nil, 9729, 9729, 2 ^ 33, 0 / 0) return 1", "1",
     "tp.Texture2D:setTexParameters: argument 3 is 8589934592, beyond 0 to 4294967295; 4294967295 is used"},
    {"tp.Texture2D.setTexParameters(nil, 9729, 9729, 33071, 0 / 0) return 1", "1",
     "tp.Texture2D:setTexParameters: argument 4 is nan, expected a finite number"},
    {"tp.GLProgram.setUniformLocationF32(nil, 2 ^ 31, 1) return 1", "1",
     "tp.GLProgram:setUniformLocationF32: argument 1 is 2147483648, beyond -2147483648 to 2147483647"},
    {"return tpexp.AudioEngine:setFinishCallback(0 / 0, function() end)", "nil",
     "tpexp.AudioEngine:setFinishCallback: argument 1 is nan, expected a finite number"},
    {"local ws = tp.WebSocket:create('ws://127.0.0.1:9/') ws:registerScriptHandler(function() end, 2 ^ 31) "
     "ws:unregisterScriptHandler(-2 ^ 40) ws:close() return 1",
     "1", "tp.WebSocket:registerScriptHandler: argument 2 is 2147483648, beyond -2147483648 to 2147483631"},
    {"local ws = tp.WebSocket:create('ws://127.0.0.1:9/') ws:unregisterScriptHandler(-2 ^ 40) ws:close() return 1", "1",
     "tp.WebSocket:unregisterScriptHandler: argument 1 is -1099511627776, beyond"},
    // Handler kinds that the binding offsets into the manager's kinds.
    {"tp.EventListenerTouchOneByOne:create():registerScriptHandler(function() end, 2 ^ 40) return 1", "1",
     "tp.EventListenerTouchOneByOne:registerScriptHandler: argument 2 is 1099511627776, beyond"},
    {"tp.EventListenerPhysicsContact:create():registerScriptHandler(function() end, 0 / 0) return 1", "1",
     "tp.EventListenerPhysicsContact:registerScriptHandler: argument 2 is nan, expected a finite number"},
    {"tp.AssetsManager:new():setDelegate(function() end, 2 ^ 40) return 1", "1",
     "tp.AssetsManager:setDelegate: argument 2 is 1099511627776, beyond"},
    {"tp.ScrollView:create():registerScriptHandler(function() end, 2 ^ 31) return 1", "1",
     "tp.ScrollView:registerScriptHandler: argument 2 is 2147483648, beyond"},
    {"tp.ScrollView:create():unregisterScriptHandler(-1 / 0) return 1", "1",
     "tp.ScrollView:unregisterScriptHandler: argument 1 is -inf, expected a finite number"},
    // An array uniform's count is bounded by its table: two values make one pair, not 2^28.
    {"local p = tp.GLProgram:new() return sbind.type(p:setUniformLocationWith2iv(0, {1, 2}, 2 ^ 28))",
     "\"tp.GLProgram\"",
     "tp.GLProgram:setUniformLocationWith2iv: a count of 268435456 for a table of 2 values; 1 is used"},
    {"local p = tp.GLProgram:new() return sbind.type(p:setUniformLocationWith4iv(0, {1, 2, 3, 4, 5}, 2 ^ 31))",
     "\"tp.GLProgram\"",
     "tp.GLProgram:setUniformLocationWith4iv: a count of 2147483648 for a table of 5 values; 2 is used"},
    {"local p = tp.GLProgram:new() return sbind.type(p:setUniformLocationWithMatrix4fv(0, 7, 2 ^ 20))",
     "\"tp.GLProgram\"",
     "tp.GLProgram:setUniformLocationWithMatrix4fv: a count of 1048576 for a table of 0 values; 0 is used"},
    {"local p = tp.GLProgram:new() return sbind.type(p:setUniformLocationWith3iv(0, {1, 2 ^ 40, 3}, 1))",
     "\"tp.GLProgram\"", "tp.GLProgram:setUniformLocationWith3iv: argument 2 is 1099511627776, beyond"},
    {"local l = tp.TMXLayer:new() l:setLayerSize({width = 2, height = 2}) l:setTiles({0 / 0, -1, 2 ^ 32, 5}) return 1",
     "1", "tp.TMXLayer:setTiles: 3 values are not tile numbers from 0 to 4294967295"},
    // Font sizes from scripts reach the labels' and buttons' int sizes.
    {"local l = tp.Label:createWithSystemFont('x', '', 2 ^ 40) l:getContentSize() return l:getSystemFontSize()",
     "1.09951e+12", "Label: a font size of 1.09951e+12 is beyond the int range; 2147483647 is used"},
    {"local l = tp.Label:createWithSystemFont('x', '', 20) l:setSystemFontSize(1 / 0) return l:getSystemFontSize()",
     "20", "Label: a font size of inf is refused"},
    {"local b = tpui.Button:create() b:setTitleFontSize(20) b:setTitleFontSize(2 ^ 40) return b:getTitleFontSize()",
     "20", "Button: a title font size of 1.09951e+12 is refused"},
    {"local b = tpui.Button:create() b:setTitleFontSize(1 / 0) return b:getTitleFontSize()", "10",
     "Button: a title font size of inf is refused"},
};

using OutsideNumberTest = LoggedCallTest;

TEST_F(OutsideNumberTest, EachNumberIsReadOrRefusedWithALine)
{
    for (const Case& c : kCases) {
        // Adds the script to any failure message, since all rows share the same expectations
        // below.
        SCOPED_TRACE(c.code);
        std::string shown;
        // The body is wrapped in a function called on the spot, so it can hold statements and
        // locals, yet still be evaluated as one expression. The result leaves through the captured
        // reference because the helper's own return value is the log text.
        const std::string all = linesLoggedBy([&] { shown = eval("(function() " + std::string(c.code) + " end)()"); });
        EXPECT_EQ(shown, c.expected);
        // A non-fatal check, so one failing row does not hide the rows after it. The whole
        // captured log is printed, which shows a line whose wording has merely changed.
        EXPECT_NE(all.find(c.line), std::string::npos) << all;
    }
}

// The width 1000000000 fits an int by itself, but at scale 4 it becomes 4000000000, past
// 2147483647, so the check has to look at the scaled value before converting it. The memory bound
// of 1 GiB keeps a regression from exhausting the machine.
TEST_F(OutsideNumberTest, ARenderTextureTooLargeOnceScaledIsRefusedBeforeTheCast)
{
    // Bounded: a size taken would zero 128 GB.
    talp::test::MemoryBound bound("a target too large once scaled", size_t(1024) << 20);
    auto* director = talp::Director::getInstance();
    // The director is a shared instance, so its scale is saved here and put back before the
    // expectations; otherwise later tests would run at scale 4.
    const float scale = director->getContentScaleFactor();
    director->setContentScaleFactor(4);
    talp::RenderTexture* texture = nullptr;
    const std::string all = linesLoggedBy([&] { texture = talp::RenderTexture::create(1000000000, 2); });
    director->setContentScaleFactor(scale);
    EXPECT_EQ(texture, nullptr);
    // Both sides are reported in scaled pixels, 1000000000 * 4 and 2 * 4, which proves the refusal
    // came after scaling.
    EXPECT_NE(all.find("RenderTexture: invalid size 4e+09 x 8 pixels"), std::string::npos) << all;
}

} // namespace
