// The program in a window on its own Xvfb when scripts fail: a callback error no
// __G__TRACKBACK__ sees shows over the running scene on a red band that stays (with the error
// lines its callback logged before it), the game
// goes on and the run ends with status 3 when the window closes; a game with its own
// traceback handler sees its errors alone; the built-in scene ends on Escape and on the
// close button, and the demo on Escape.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProgramRun.h"
#include "WindowUser.h"
#include "talp/platform/Image.h"
#include "tests/support/XvfbServer.h"

#include <X11/keysym.h>

using namespace shell_test;

namespace {

// A blue scene whose update runs `failure` (by default a call of nothing) at frame 5 and says
// when it is still running. Once: the band counts an error raised again, and cases that compare
// two runs' bands would see counts as large as the frames each run had drawn.
std::string failingUpdate(const std::string& prelude, const std::string& failure = "no_such_function(frames)")
{
    return prelude + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
scene:addChild(tp.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 20 then release_print('still running') end
  if frames == 5 then
)lua" + failure +
           R"lua(
  end
end, 0)
)lua";
}

// Counts of the band's colour, of near white (its text) and of the scene's blue.
struct Colours
{
    size_t band = 0;
    size_t text = 0;
    size_t scene = 0;
};

Colours countColours(const std::vector<uint32_t>& pixels)
{
    Colours c;
    for (uint32_t p : pixels) {
        c.band += p == 0x8C1414u;
        c.text += (p >> 16) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
        c.scene += p == 0x0000FFu;
    }
    return c;
}

class WindowErrorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(xvfb.display.empty()) << "Xvfb did not start";
        dpy = XOpenDisplay(xvfb.display.c_str());
        ASSERT_NE(dpy, nullptr);
        // A tap may reach the window just as the program closes it: Xlib's own handler would end
        // this process for that BadWindow.
        previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override
    {
        XSetErrorHandler(previousHandler);
        if (dpy) XCloseDisplay(dpy);
    }

    // Runs the bundle in a 480x320 window (with the further options) until its output has the line.
    void start(const std::string& name, const std::string& mainLua, const std::string& line,
               const std::vector<std::string>& options = {})
    {
        const std::string bundle = name == "demo"    ? std::string(TALP_DEMO_BUNDLE)
                                   : mainLua.empty() ? writeEmptyBundle(name)
                                                     : writeBundle(name, mainLua);
        ASSERT_FALSE(bundle.empty());
        std::vector<std::string> env{"DISPLAY=" + xvfb.display};
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
        std::vector<std::string> args{bundle, "--size", "480x320"};
        args.insert(args.end(), options.begin(), options.end());
        run.reset(new ProgramRun(args, env));
        ASSERT_TRUE(run->started());
        ASSERT_TRUE(run->waitForLine(line, std::chrono::seconds(60))) << run->output();
        // The window exists before the scripts run.
        window = findWindow(dpy, "corvane_halder");
        ASSERT_NE(window, 0u);
        user.reset(new FakeUser(dpy, window));
    }

    // A key typed before the scene listens is lost, and on a loaded machine that can take
    // seconds after the line: tap Escape again each second until the run ends, for a minute.
    int tapEscapeUntilExit()
    {
        int status = -1;
        for (int tries = 0; tries < 60 && status < 0; ++tries) {
            // No window manager: the window under the pointer has the keyboard.
            user->moveTo(10, 10);
            XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
            user->tap(XK_Escape);
            status = run->waitForExit(std::chrono::seconds(1));
        }
        return status;
    }

    std::string writeEmptyBundle(const std::string& name)
    {
        const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/bundles/" + name;
        return writeFile(dir + "/res/readme.txt", "no scripts\n") ? dir : std::string();
    }

    // The window's colours once a few more frames have been drawn.
    Colours coloursNow()
    {
        // The frames go on at 60 a second: half a second is many of them.
        usleep(500 * 1000);
        int width = 0, height = 0;
        const std::vector<uint32_t> pixels = user->pixels(&width, &height);
        EXPECT_EQ(width, 480);
        EXPECT_EQ(height, 320);
        return countColours(pixels);
    }

    XvfbServer xvfb;
    Display* dpy = nullptr;
    XErrorHandler previousHandler = nullptr;
    std::unique_ptr<ProgramRun> run;
    Window window = 0;
    std::unique_ptr<FakeUser> user;
};

TEST_F(WindowErrorTest, ACallbackErrorShowsOverTheRunningSceneAndTheRunFails)
{
    ASSERT_NO_FATAL_FAILURE(start("window_callback_error", failingUpdate(""), "still running"));
    const Colours shown = coloursNow();
    // A band along the bottom, with its text, over a scene still drawn above it.
    EXPECT_GT(shown.band, 480u * 40) << run->output();
    EXPECT_GT(shown.text, 200u);
    EXPECT_GT(shown.scene, 480u * 150);
    // It stays.
    const Colours later = coloursNow();
    EXPECT_GT(later.band, 480u * 40);
    user->closeWindow();
    EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
    const std::string out = run->output();
    EXPECT_NE(out.find("[LUA ERROR]"), std::string::npos) << out;
    EXPECT_NE(out.find("no_such_function"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

TEST_F(WindowErrorTest, AGameWithItsOwnTracebackHandlerKeepsItsErrors)
{
    const std::string handler = "local told = false\n"
                                "function __G__TRACKBACK__(message)\n"
                                "  if not told then release_print('game saw: ' .. tostring(message)) end\n"
                                "  told = true\n"
                                "end\n";
    ASSERT_NO_FATAL_FAILURE(start("window_own_traceback", failingUpdate(handler), "still running"));
    const Colours shown = coloursNow();
    EXPECT_EQ(shown.band, 0u) << run->output();
    EXPECT_GT(shown.scene, 480u * 300);
    user->closeWindow();
    EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 0) << run->output();
    const std::string out = run->output();
    EXPECT_NE(out.find("game saw: "), std::string::npos) << out;
    EXPECT_EQ(out.find("[LUA ERROR]"), std::string::npos) << out;
}

// A blue scene whose action's CallFunc fails three times on the same line (an enemy without
// its damage), as a tower defence's enemy that reached the end. The script prints what the band
// says ("band: " and its text) once the count has had time to show, clears it by setting a
// notification node of its own when the file `clear` appears beside its bundle (and prints
// "cleared: " and what is left), and raises another error once the file `again` appears.
std::string repeatedCallFunc(const std::string& folder)
{
    return "local FOLDER = '" + folder + "'\n" + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
scene:addChild(tp.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
director:runWithScene(scene)
local lives, raised, enemy = 20, 0, {}
local walker = tp.Node:create()
scene:addChild(walker)
walker:runAction(tp.RepeatForever:create(tp.Sequence:create(tp.DelayTime:create(0.02), tp.CallFunc:create(function()
  if raised == 3 then return end
  raised = raised + 1
  lives = lives - enemy.damage
end))))
local function bandText()
  local notification = director:getNotificationNode()
  local band = notification and notification:getChildByName('script error')
  return band and band:getChildren()[1]:getString() or 'no band'
end
local function exists(name)
  local f = io.open(FOLDER .. '/' .. name)
  if f then f:close() end
  return f ~= nil
end
local frames, phase, since = 0, 'raising', 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  since = since + 1
  if phase == 'raising' and raised == 3 and since > 30 then
    release_print('band: ' .. bandText())
    phase, since = 'shown', 0
  elseif phase == 'shown' and exists('clear') then
    director:setNotificationNode(tp.Node:create())
    phase, since = 'clearing', 0
  elseif phase == 'clearing' and since == 5 then
    release_print('cleared: ' .. bandText())
    phase = 'cleared'
  elseif phase == 'cleared' and exists('again') then
    phase, since = 'again', 0
    error('the second error')
  elseif phase == 'again' and since == 30 then
    release_print('again: ' .. bandText())
    phase = 'done'
  end
end, 0)
)lua";
}

// The band keeps a repeated error in view with its count until the script clears it; the next
// error then shows alone, and the run ends with status 3.
TEST_F(WindowErrorTest, ARepeatedCallFuncErrorStaysOnTheBandWithItsCountUntilTheScriptClearsIt)
{
    const std::string folder = std::string(TALP_TEST_BINARY_DIR) + "/bundles/window_band_repeats_flags";
    unlink((folder + "/clear").c_str());
    unlink((folder + "/again").c_str());
    ASSERT_TRUE(writeFile(folder + "/ready", "\n"));
    const char kMessage[] = "[string \"src/main.lua\"]:13: attempt to perform arithmetic on field 'damage' (a nil "
                            "value)";
    ASSERT_NO_FATAL_FAILURE(start("window_band_repeats", repeatedCallFunc(folder), "band: "));
    const Colours shown = coloursNow();
    EXPECT_GT(shown.band, 480u * 40) << run->output();
    EXPECT_GT(shown.text, 200u);
    EXPECT_GT(shown.scene, 480u * 150);
    // Told once in the log; counted on the band.
    std::string out = run->output();
    EXPECT_NE(out.find(std::string("band: Script error (the game goes on; the log has the whole text):\n") + kMessage +
                       " (3 times)\n  at src/main.lua:13\n"),
              std::string::npos)
        << out;
    const size_t told = out.find(std::string("[LUA ERROR] ") + kMessage);
    EXPECT_NE(told, std::string::npos) << out;
    EXPECT_EQ(out.find(std::string("[LUA ERROR] ") + kMessage, told + 1), std::string::npos) << out;

    ASSERT_TRUE(writeFile(folder + "/clear", "\n"));
    ASSERT_TRUE(run->waitForLine("cleared: ", std::chrono::seconds(60))) << run->output();
    EXPECT_NE(run->output().find("cleared: no band\n"), std::string::npos) << run->output();
    const Colours cleared = coloursNow();
    EXPECT_EQ(cleared.band, 0u) << run->output();
    EXPECT_GT(cleared.scene, 480u * 300);

    ASSERT_TRUE(writeFile(folder + "/again", "\n"));
    ASSERT_TRUE(run->waitForLine("again: ", std::chrono::seconds(60))) << run->output();
    out = run->output();
    EXPECT_NE(out.find("again: Script error (the game goes on; the log has the whole text):\n[string "
                       "\"src/main.lua\"]:40: the second error\n  at src/main.lua:40\n"),
              std::string::npos)
        << out;
    const Colours again = coloursNow();
    EXPECT_GT(again.band, 480u * 40) << run->output();
    user->closeWindow();
    EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
}

// A blue scene with two per-frame callbacks: in the frame of the error the first makes a sprite
// from a missing image when `otherImage`; at frame 5 the second fails on a nil it got from
// a missing image when `failingImage` (else on a plain nil, on the same line).
std::string imageThenNil(bool otherImage, bool failingImage)
{
    return std::string("local OTHER_IMAGE = ") + (otherImage ? "true" : "false") +
           "\nlocal FAILING_IMAGE = " + (failingImage ? "true" : "false") + R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
scene:addChild(tp.LayerColor:create({r = 0, g = 0, b = 255, a = 255}))
local first = tp.Node:create()
scene:addChild(first)
director:runWithScene(scene)
local frames = 0
first:scheduleUpdateWithPriorityLua(function()
  -- Runs first: in the frame of the error, just before it.
  if frames == 4 and OTHER_IMAGE then tp.Sprite:create('res/background.png') end
end, -1)
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 20 then release_print('still running') end
  if frames == 5 then
    local e = FAILING_IMAGE and tp.Sprite:create('res/enemies.png') or nil
    e:setPosition(1, 2)
  end
end, 0)
)lua";
}

// The band as the window shows it: its height in rows (up from the bottom, in its left margin)
// and the pixels.
struct Band
{
    int rows = 0;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // Rows [from, to) counted down from the band's top are the other's: the same text in the
    // same place (a text of another height is scaled to the window from a texture of another
    // size, which shades its edges a little differently; other text differs by far more).
    bool sameFromTop(const Band& other, int from, int to) const
    {
        for (int i = from; i < to; ++i) {
            const int y = height - rows + i;
            const int otherY = other.height - other.rows + i;
            for (int x = 0; x < width; ++x) {
                const uint32_t a = pixels[size_t(y) * width + x];
                const uint32_t b = other.pixels[size_t(otherY) * width + x];
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 64) return false;
            }
        }
        return true;
    }
};

// Reads the window's band (its rows of the band's red, counted up from the bottom) and closes
// the window.
void readBandAndClose(FakeUser* user, Band* band)
{
    band->pixels = user->pixels(&band->width, &band->height);
    ASSERT_EQ(band->width, 480);
    ASSERT_EQ(band->height, 320);
    while (band->rows < band->height &&
           band->pixels[size_t(band->height - 1 - band->rows) * band->width + 2] == 0x8C1414u)
        ++band->rows;
    user->closeWindow();
}

TEST_F(WindowErrorTest, TheBandShowsTheErrorThenTheLinesItsCallbackLoggedBeforeIt)
{
    Band bands[3];
    const struct
    {
        const char* name;
        bool otherImage, failingImage;
    } runs[] = {{"window_band_nil_alone", false, false},
                {"window_band_image_then_nil", false, true},
                {"window_band_other_callback_image", true, false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(runs[i].name);
        ASSERT_NO_FATAL_FAILURE(
            start(runs[i].name, imageThenNil(runs[i].otherImage, runs[i].failingImage), "still running"));
        usleep(500 * 1000);
        Band& band = bands[i];
        ASSERT_NO_FATAL_FAILURE(readBandAndClose(user.get(), &band));
        EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
        EXPECT_NE(run->output().find("attempt to index local 'e'"), std::string::npos) << run->output();
        EXPECT_GT(band.rows, 40) << run->output();
    }
    const Band& alone = bands[0];
    const Band& withImage = bands[1];
    const Band& otherCallback = bands[2];
    // The image line under the error, after a heading: two lines of 14-point text more.
    EXPECT_GE(withImage.rows, alone.rows + 2 * 14);
    // The error first, where it is alone (the last text line of the shorter band may be
    // touched by the next line's tall letters).
    EXPECT_TRUE(withImage.sameFromTop(alone, 0, alone.rows - 8 - 6)) << alone.rows << " " << withImage.rows;
    // A line another callback logged is not this error's.
    EXPECT_EQ(otherCallback.rows, alone.rows);
}

// The band's earlier lines are the engine's errors whatever their words: the line of an alert
// whose title holds "failed" is none, a node refused as a second parent's child is one.
TEST_F(WindowErrorTest, TheBandsEarlierLinesAreTheEnginesErrorsWhateverTheirWords)
{
    const char* const kinds[] = {"none", "alert", "parent"};
    Band bands[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i]);
        const std::string mainLua =
            failingUpdate(std::string("local KIND = '") + kinds[i] + "'",
                          "if KIND == 'alert' then tp.Native:createAlert('Upload failed', 'the server was away', 'OK') "
                          "tp.Native:showAlert(function() end) elseif KIND == 'parent' then local n = tp.Node:create() "
                          "tp.Node:create():addChild(n) tp.Node:create():addChild(n) end error('no enemy')");
        ASSERT_NO_FATAL_FAILURE(start(std::string("window_band_level_") + kinds[i], mainLua, "still running"));
        usleep(500 * 1000);
        ASSERT_NO_FATAL_FAILURE(readBandAndClose(user.get(), &bands[i]));
        EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
        EXPECT_NE(run->output().find("no enemy"), std::string::npos) << run->output();
        EXPECT_GT(bands[i].rows, 40) << run->output();
    }
    EXPECT_EQ(bands[1].rows, bands[0].rows);
    // The refused child's line under the error, after a heading.
    EXPECT_GE(bands[2].rows, bands[0].rows + 2 * 14);
    EXPECT_TRUE(bands[2].sameFromTop(bands[0], 0, bands[0].rows - 8 - 6)) << bands[0].rows << " " << bands[2].rows;
}

// A blue scene whose update, at frame 5, makes a sprite from a missing image and raises;
// the name and the message are Lua string contents.
std::string imageThenError(const std::string& image, const std::string& message)
{
    return failingUpdate("local IMAGE = '" + image + "'\nlocal MESSAGE = '" + message + "'",
                         "tp.Sprite:create(IMAGE)\nerror(MESSAGE)");
}

TEST_F(WindowErrorTest, TextThatIsNotUtf8ShowsOnTheBandWithItsBadBytesReplaced)
{
    // Two bytes of a legacy encoding, and what they read as once each invalid byte is replaced.
    const std::string legacy = "\\176\\161", replaced = "\\239\\191\\189\\239\\191\\189";
    const struct
    {
        const char* name;
        std::string image, message, replacedImage, replacedMessage;
    } cases[] = {
        {"earlier_line", "res/enemy_" + legacy + ".png", "no enemy", "res/enemy_" + replaced + ".png", "no enemy"},
        {"error", "res/enemy.png", "no enemy " + legacy, "res/enemy.png", "no enemy " + replaced}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Band bands[2];
        for (int i = 0; i < 2; ++i) {
            const std::string name = std::string("window_band_") + (i ? "replaced_" : "legacy_") + c.name;
            ASSERT_NO_FATAL_FAILURE(
                start(name, imageThenError(i ? c.replacedImage : c.image, i ? c.replacedMessage : c.message),
                      "still running"));
            usleep(500 * 1000);
            Band& band = bands[i];
            ASSERT_NO_FATAL_FAILURE(readBandAndClose(user.get(), &band));
            EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
            EXPECT_EQ(run->output().find("not valid UTF-8"), std::string::npos) << run->output();
            // The heading, the error, then a heading and the image's line.
            EXPECT_GT(band.rows, 8 + 4 * 14) << run->output();
        }
        EXPECT_EQ(bands[0].rows, bands[1].rows);
        EXPECT_TRUE(bands[0].sameFromTop(bands[1], 0, bands[0].rows));
        // Text on the band, not an empty strip.
        size_t text = 0;
        for (uint32_t p : bands[0].pixels)
            text += (p >> 16) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200;
        EXPECT_GT(text, 200u);
    }
}

// Past the lines a callback's log keeps, the band's count still counts: one more image line
// logged is one more in the count (the band shows the first two, as the report is long).
TEST_F(WindowErrorTest, TheBandCountsTheLinesPastThoseKept)
{
    Band bands[2];
    for (int i = 0; i < 2; ++i) {
        const int images = 2100 + i;
        const std::string mainLua = failingUpdate("local IMAGES = " + std::to_string(images), R"lua(
    if frames == 5 then
      for i = 1, IMAGES do tp.Sprite:create('res/enemy_' .. i .. '.png') end
      error('no enemy')
    end)lua");
        ASSERT_NO_FATAL_FAILURE(start("window_band_count_" + std::to_string(images), mainLua, "still running"));
        usleep(500 * 1000);
        Band& band = bands[i];
        ASSERT_NO_FATAL_FAILURE(readBandAndClose(user.get(), &band));
        EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
        EXPECT_NE(run->output().find("res/enemy_" + std::to_string(images) + ".png"), std::string::npos)
            << run->output();
        EXPECT_GT(band.rows, 40) << run->output();
    }
    // The same lines down to the count, which differs.
    ASSERT_EQ(bands[0].rows, bands[1].rows);
    const int countFrom = bands[0].rows - 8 - 14 - 4;
    EXPECT_TRUE(bands[0].sameFromTop(bands[1], 0, countFrom - 4));
    EXPECT_FALSE(bands[0].sameFromTop(bands[1], countFrom, bands[0].rows));
}

// A script's capture is the game's picture, without the band the program lays over it; the
// program's screenshot is the finished view, band included.
TEST_F(WindowErrorTest, TheScriptsCaptureLeavesTheBandOutAndTheScreenshotHasIt)
{
    const std::string capture = std::string(TALP_TEST_BINARY_DIR) + "/window_band_capture.png";
    const std::string shot = std::string(TALP_TEST_BINARY_DIR) + "/window_band_shot.png";
    unlink(capture.c_str());
    unlink(shot.c_str());
    ASSERT_NO_FATAL_FAILURE(start("window_band_capture",
                                  failingUpdate("") +
                                      "local shots = 0\n"
                                      "local shooter = tp.Node:create()\n"
                                      "scene:addChild(shooter)\n"
                                      "shooter:scheduleUpdateWithPriorityLua(function()\n"
                                      "  shots = shots + 1\n"
                                      "  if shots == 30 then tp.utils:captureScreen(function(ok)\n"
                                      "    release_print('captured: ' .. tostring(ok)) end, '" +
                                      capture + "') end\nend, 1)\n",
                                  "captured: ", {"--frames", "40", "--screenshot", shot}));
    EXPECT_EQ(run->waitForExit(std::chrono::seconds(60)), 3) << run->output();
    EXPECT_NE(run->output().find("captured: true"), std::string::npos) << run->output();
    // The bottom left corner: the band's colour in the screenshot, the scene's in the capture.
    const auto corner = [](const std::string& file) {
        uint32_t rgb = 0xFFFFFFFFu;
        talp::Image* image = new talp::Image();
        if (image->initWithImageFile(file) && image->getWidth() == 480 && image->getHeight() == 320) {
            const ssize_t bpp = image->getDataLen() / (480 * 320);
            const unsigned char* p = image->getData() + (size_t(317) * 480 + 2) * bpp;
            rgb = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
        image->release();
        return rgb;
    };
    EXPECT_EQ(corner(shot), 0x8C1414u) << run->output();
    EXPECT_EQ(corner(capture), 0x0000FFu) << run->output();
}

// The built-in scene: for a bundle without scripts and for one whose main.lua raised.
struct BuiltinCase
{
    const char* name;
    const char* mainLua;
    bool escape; // Escape, else the close button
    int status;
};

void PrintTo(const BuiltinCase& c, std::ostream* os)
{
    *os << c.name;
}

const BuiltinCase kBuiltinCases[] = {
    {"no_scripts_escape", "", true, 0},
    {"no_scripts_close", "", false, 0},
    {"main_raised_escape", "error('main gave up')\n", true, 3},
    {"main_raised_close", "error('main gave up')\n", false, 3},
};

class BuiltinSceneWindowTest : public WindowErrorTest, public testing::WithParamInterface<BuiltinCase>
{
};

TEST_P(BuiltinSceneWindowTest, EndsOnEscapeAndOnTheCloseButton)
{
    const BuiltinCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(std::string("window_builtin_") + c.name, c.mainLua, "showing the built-in scene"));
    int status = -1;
    if (c.escape) {
        status = tapEscapeUntilExit();
    } else {
        // The close request waits on the window until the loop reads it.
        user->closeWindow();
        status = run->waitForExit(std::chrono::seconds(60));
    }
    EXPECT_EQ(status, c.status) << run->output();
    EXPECT_NE(run->output().find("frames drawn"), std::string::npos) << run->output();
}

// The demo quits on Escape as its comments say, with the key code Escape arrives with.
TEST_F(WindowErrorTest, TheDemoEndsOnEscape)
{
    ASSERT_NO_FATAL_FAILURE(start("demo", "", "demo: ready"));
    // It says so before its scene is entered: a key before that reaches no listener.
    EXPECT_EQ(tapEscapeUntilExit(), 0) << run->output();
    EXPECT_NE(run->output().find("demo: bye"), std::string::npos) << run->output();
}

INSTANTIATE_TEST_SUITE_P(Bundles, BuiltinSceneWindowTest, testing::ValuesIn(kBuiltinCases),
                         [](const testing::TestParamInfo<BuiltinCase>& info) { return std::string(info.param.name); });

} // namespace
