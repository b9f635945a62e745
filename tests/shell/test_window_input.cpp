// The program in a window on its own Xvfb, driven through XTest as a user's keyboard and
// mouse would: keys reach keyboard listeners and the layer's keypad handler with their
// key codes, the mouse buttons and the wheel reach mouse listeners at the pointer's
// place, the left button still touches, typed text reaches the attached text field, a
// held key repeats as presses, the pointer is where XTest put it to the pixel, and Escape's
// "backClicked" ends the run cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "WindowUser.h"
#include "tests/support/XvfbServer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace shell_test;

namespace {

using Lines = std::vector<std::string>;

// Every handler prints "input: <kind> <values>"; Escape's back key ends the run.
const char* const kInputBundle = R"lua(
local director = tp.Director:getInstance()
local function say(...)
  local t = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    t[#t + 1] = type(v) == 'number' and string.format('%g', v) or tostring(v)
  end
  release_print('input: ' .. table.concat(t, ' '))
end

-- The flat projection maps view points to GL points exactly.
director:setProjection(0)
local scene = tp.Scene:create()
local layer = tp.Layer:create()
scene:addChild(layer)
local field = tpui.TextField:create('', 'Arial', 20)
layer:addChild(field)
field:addEventListener(function(sender, kind)
  if kind == 2 then say('field', sender:getString()) end
end)

layer:registerScriptKeypadHandler(function(name)
  say('keypad', name)
  if name == 'backClicked' then
    say('text', field:getString())
    director:endToLua()
  end
end)
layer:setKeyboardEnabled(true)
layer:registerScriptTouchHandler(function(phase, x, y) say('touch', phase, x, y) return true end)
layer:setTouchEnabled(true)

local keys = tp.EventListenerKeyboard:create()
keys:registerScriptHandler(function(code) say('pressed', code) end, 38)
keys:registerScriptHandler(function(code) say('released', code) end, 39)
local dispatcher = director:getEventDispatcher()
dispatcher:addEventListenerWithSceneGraphPriority(keys, layer)

local function mouseSays(kind)
  return function(e)
    local p = e:getLocation()
    say(kind, e:getMouseButton(), p.x, p.y, e:getScrollX(), e:getScrollY())
  end
end
local mouse = tp.EventListenerMouse:create()
mouse:registerScriptHandler(mouseSays('down'), 48)
mouse:registerScriptHandler(mouseSays('up'), 49)
mouse:registerScriptHandler(mouseSays('move'), 50)
mouse:registerScriptHandler(mouseSays('scroll'), 51)
dispatcher:addEventListenerWithSceneGraphPriority(mouse, layer)

director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then
    field:attachWithIME()
    say('ready')
  end
end, 0)
)lua";

// Every move prints the pointer in view coordinates (window pixels scaled to the design
// size, from the top) and its GL point under the default 3D projection turned back into view
// coordinates: the drawn plane under the pointer, which is a little smaller than the view (its
// eye distance is height / 1.1566), so the GL point itself may be up to a pixel further out.
const char* const kPointerBundle = R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
local layer = tp.Layer:create()
scene:addChild(layer)
local mouse = tp.EventListenerMouse:create()
mouse:registerScriptHandler(function(e)
  local v, p = e:getLocationInView(), e:getLocation()
  local back = director:convertToUI(p)
  -- Rounding leaves -0.001 for 0.
  local function near(n) return math.abs(n) < 0.005 and 0 or n end
  release_print(string.format('input: pointer %g %g %g %g %.2f %.2f', e:getCursorX(), e:getCursorY(), v.x, v.y,
    near(back.x), near(back.y)))
end, 50)
director:getEventDispatcher():addEventListenerWithSceneGraphPriority(mouse, layer)
layer:registerScriptKeypadHandler(function(name)
  if name == 'backClicked' then director:endToLua() end
end)
layer:setKeyboardEnabled(true)
director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then release_print('input: ready') end
end, 0)
)lua";

// The lines of one kind ("pressed", "down", ...) without the "input: <kind> " part.
Lines linesOf(const Lines& output, const std::string& kind)
{
    const std::string marker = "input: " + kind + " ";
    Lines out;
    for (const std::string& line : output) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
    }
    return out;
}

class WindowInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
        dpy = XOpenDisplay(xvfb.display.c_str());
        ASSERT_NE(dpy, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
        useBundle("window_input", kInputBundle);
    }
    // The next start runs this script instead. A folder of this process's own: every case
    // writes its bundle anew, and one program of another share reading a main.lua this one
    // is rewriting found it empty and showed the built-in scene.
    void useBundle(const std::string& name, const char* mainLua)
    {
        bundle = writeBundle(name + "-" + std::to_string(getpid()), mainLua);
        ASSERT_FALSE(bundle.empty());
        bundles.push_back(bundle);
    }
    void TearDown() override
    {
        if (dpy) XCloseDisplay(dpy);
        std::error_code ec;
        for (const std::string& dir : bundles)
            std::filesystem::remove_all(dir, ec);
    }

    // Starts the program in a 480x320 window (half the 960x640 design size) and waits
    // until its scripts are listening.
    void start(const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all = env;
        all.push_back("DISPLAY=" + xvfb.display);
        // Under the sanitizers: ending the window's EGL display unloads the GL driver, and
        // the glyph caches it keeps then look like leaks of a module no suppression can
        // name. The headless exit cases check the program's leaks; these check input.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            all.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
        run.reset(new ProgramRun({bundle, "--size", "480x320"}, all));
        ASSERT_TRUE(run->started());
        ASSERT_TRUE(run->waitForLine("input: ready", std::chrono::seconds(60))) << run->output();
        window = findWindow(dpy, "corvane_halder");
        ASSERT_NE(window, 0u);
        user.reset(new FakeUser(dpy, window));
        // No window manager: the window under the pointer has the keyboard.
        user->moveTo(10, 10);
        XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
        // Keys repeat only where a case asks for it.
        XAutoRepeatOff(dpy);
        XSync(dpy, False);
    }

    // Escape ends the run; answers its exit status.
    int quit()
    {
        user->tap(XK_Escape);
        return run->waitForExit(std::chrono::seconds(60));
    }

    XvfbServer xvfb;
    Display* dpy = nullptr;
    std::string bundle;
    std::vector<std::string> bundles;
    std::unique_ptr<ProgramRun> run;
    Window window = 0;
    std::unique_ptr<FakeUser> user;
};

TEST_F(WindowInputTest, KeysMouseAndTextReachScripts)
{
    ASSERT_NO_FATAL_FAILURE(start());
    user->tap(XK_a);
    user->tap(XK_Left);
    user->key(XK_Shift_L, true);
    user->tap(XK_b); // a capital: the same key code as b
    user->key(XK_Shift_L, false);
    user->tap(XK_F5);
    user->tap(XK_KP_7);
    user->tap(XK_Menu);
    // Window pixels (120, 80) are design point (240, 160) from the top: 480 from the bottom.
    user->moveTo(120, 80);
    user->button(1, true);
    user->moveTo(140, 100); // a drag: the touch moves too
    user->button(1, false);
    user->moveTo(300, 200);
    user->click(3);
    user->click(2);
    user->click(4);
    user->click(5);
    ASSERT_EQ(quit(), 0) << run->output();

    const Lines& out = run->lines();
    EXPECT_EQ(linesOf(out, "pressed"), (Lines{"65", "159", "124", "66", "116", "103", "18", "7"})) << run->output();
    EXPECT_EQ(linesOf(out, "released"), (Lines{"65", "159", "66", "124", "116", "103", "18", "7"}));
    EXPECT_EQ(linesOf(out, "keypad"), (Lines{"menuClicked", "backClicked"}));
    EXPECT_EQ(linesOf(out, "text"), (Lines{"aB"}));
    EXPECT_EQ(linesOf(out, "touch"), (Lines{"began 240 480", "moved 280 440", "ended 280 440"}));
    EXPECT_EQ(linesOf(out, "down"), (Lines{"0 240 480 0 0", "1 600 240 0 0", "2 600 240 0 0"}));
    EXPECT_EQ(linesOf(out, "up"), (Lines{"0 280 440 0 0", "1 600 240 0 0", "2 600 240 0 0"}));
    EXPECT_EQ(linesOf(out, "scroll"), (Lines{"-1 600 240 0 -1", "-1 600 240 0 1"}));
    EXPECT_EQ(linesOf(out, "move"), (Lines{"-1 20 620 0 0", "-1 240 480 0 0", "0 280 440 0 0", "-1 600 240 0 0"}));
    EXPECT_EQ(run->output().find("Sanitizer"), std::string::npos);
}

// The pointer where XTest put it, to the pixel: window pixel (x, y) of the 480x320 window is
// view point (2x, 2y) of the 960x640 design, and its GL point is the drawn point there (the
// flat projection's GL points are checked exactly above).
TEST_F(WindowInputTest, ThePointerIsWhereXTestPutIt)
{
    ASSERT_NO_FATAL_FAILURE(useBundle("window_pointer", kPointerBundle));
    ASSERT_NO_FATAL_FAILURE(start());
    const int points[][2] = {{0, 0}, {1, 1}, {121, 81}, {240, 160}, {333, 17}, {479, 319}};
    Lines expected;
    for (const auto& p : points) {
        user->moveTo(p[0], p[1]);
        const std::string x = std::to_string(2 * p[0]), y = std::to_string(2 * p[1]);
        expected.push_back(x + " " + y + " " + x + " " + y + " " + x + ".00 " + y + ".00");
        ASSERT_TRUE(run->waitForLine("input: pointer " + expected.back(), std::chrono::seconds(20)))
            << expected.back() << "\n"
            << run->output();
    }
    ASSERT_EQ(quit(), 0) << run->output();
}

// With Num Lock off the keypad types arrows and the like, each on its own digit's code; the
// side wheel (X buttons 6 and 7) scrolls left and right.
TEST_F(WindowInputTest, KeypadArrowsAndTheSideWheelReachScripts)
{
    ASSERT_NO_FATAL_FAILURE(start());
    for (KeySym sym : {XK_KP_Left, XK_KP_Right, XK_KP_Up, XK_KP_Down, XK_KP_Home, XK_KP_End})
        user->tap(sym);
    user->moveTo(300, 200);
    user->click(6);
    user->click(7);
    ASSERT_EQ(quit(), 0) << run->output();

    const Lines& out = run->lines();
    EXPECT_EQ(linesOf(out, "pressed"), (Lines{"100", "102", "104", "98", "103", "97", "7"})) << run->output();
    EXPECT_EQ(linesOf(out, "scroll"), (Lines{"-1 600 240 -1 0", "-1 600 240 1 0"})) << run->output();
}

// Xlib without its keyboard extension keeps the core mapping it read first; only the
// mapping notices tell it of a key that types something new.
TEST_F(WindowInputTest, ARemappedKeyTypesItsNewSymbol)
{
    ASSERT_NO_FATAL_FAILURE(start({"XKB_DISABLE=1"}));
    user->tap(XK_a);
    const unsigned spare = user->remapSpareKey(XK_eacute);
    ASSERT_NE(spare, 0u);
    user->tapKeyCode(spare);
    EXPECT_TRUE(run->waitForLine("input: field a\xc3\xa9", std::chrono::seconds(20))) << run->output();
    user->setSymbol(spare, XK_udiaeresis);
    user->tapKeyCode(spare);
    EXPECT_TRUE(run->waitForLine("input: field a\xc3\xa9\xc3\xbc", std::chrono::seconds(20))) << run->output();
    user->setSymbol(spare, NoSymbol);
    ASSERT_EQ(quit(), 0) << run->output();
    EXPECT_EQ(linesOf(run->lines(), "text"), (Lines{"a\xc3\xa9\xc3\xbc"}));
}

TEST_F(WindowInputTest, AHeldKeyRepeatsAsPressesAlone)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // Repeats start after 100 ms, every 20 ms, on this test's own server.
    ASSERT_TRUE(XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, 100, 20));
    XAutoRepeatOn(dpy);
    XSync(dpy, False);
    user->key(XK_Right, true);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(run->waitForLine("input: pressed 160", std::chrono::seconds(20))) << run->output();
    user->key(XK_Right, false);
    ASSERT_EQ(quit(), 0) << run->output();

    Lines right;
    for (const std::string& line : run->lines()) {
        if (line.find("input: pressed 160") != std::string::npos) right.push_back("pressed");
        if (line.find("input: released 160") != std::string::npos) right.push_back("released");
    }
    ASSERT_GE(right.size(), 5u);
    EXPECT_EQ(right.back(), "released");
    right.pop_back();
    EXPECT_EQ(right, Lines(right.size(), "pressed"));
}

// A page view's turning event comes when its pages come to rest after a touch: after a tap that
// turns no page too, with the page index unchanged, and after a drag past half the view to the
// next page.
TEST_F(WindowInputTest, APageViewTellsOfEveryTouchItsPagesComeToRestAfter)
{
    useBundle("window_page_view", R"lua(
local scene = tp.Scene:create()
local pages = tpui.PageView:create()
pages:setContentSize({width = 960, height = 640})
pages:setTouchEnabled(true)
for i = 1, 2 do
  local page = tpui.Layout:create()
  page:setContentSize({width = 960, height = 640})
  pages:addPage(page)
end
pages:addEventListener(function(sender, eventType)
  release_print('input: turning ' .. eventType .. ' to page ' .. sender:getCurPageIndex())
end)
scene:addChild(pages)
tp.Director:getInstance():runWithScene(scene)
scene:scheduleUpdateWithPriorityLua(function()
  release_print('input: ready')
  scene:unscheduleUpdate()
end, 0)
)lua");
    start();
    user->moveTo(240, 160);
    user->click(1);
    ASSERT_TRUE(run->waitForLine("input: turning 0 to page 0", std::chrono::seconds(20))) << run->output();
    // From right to left over 300 of the window's 480 pixels: more than half the view.
    user->moveTo(400, 160);
    user->button(1, true);
    for (int x = 380; x >= 100; x -= 20)
        user->moveTo(x, 160);
    user->button(1, false);
    ASSERT_TRUE(run->waitForLine("input: turning 0 to page 1", std::chrono::seconds(20))) << run->output();
    // The run has no way out of its own: the fixture's end stops it.
}

} // namespace
