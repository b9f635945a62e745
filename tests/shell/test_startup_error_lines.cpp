// A start-up whose script fails after the engine logged errors of its own (images that are not
// there) shows on the built-in scene the script's error first, then the engine's lines in the
// order they came, as many as fit, and a count of the rest. The panel is measured in the
// screenshot: its height in text lines, and its rows compared with another run's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace startup_error_lines {

constexpr int kViewWidth = 960, kViewHeight = 640;
// The panel starts this far below the top of the view and its text this far inside it.
constexpr int kPanelTop = 48, kPanelMargin = 24;

struct Panel
{
    // The black rows from the panel's top down, in a column inside its margin, left of its
    // text; negative when the run or the picture failed.
    int rows = -1;
    // The view's pixels, 3 bytes each, top row first.
    std::vector<unsigned char> rgb;
    std::string output;

    // The panel's pixels of rows [from, to) are those of the other's: the same text in the
    // same place (a text of another height may be placed a fraction of a pixel away, which
    // shades its edges a little differently).
    bool sameRows(const Panel& other, int from, int to) const
    {
        for (int y = from; y < to; ++y) {
            for (int x = kPanelMargin; x < kViewWidth - kPanelMargin; ++x) {
                const size_t i = (size_t(y) * kViewWidth + x) * 3;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(rgb[i + c]) - int(other.rgb[i + c])) > 16) return false;
            }
        }
        return true;
    }
    // The end of the rows that only the panel's text lines hold: the next line's tall letters
    // reach a few rows up into the last line's descent.
    int textEnd() const { return kPanelTop + rows - kPanelMargin - 8; }
};

Panel runPanel(const std::string& name, const std::string& mainLua)
{
    Panel panel;
    const std::string bundle = writeBundle(name, mainLua);
    if (bundle.empty()) return panel;
    const std::string shot = bundle + "/shot.png";
    unlink(shot.c_str());
    ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot});
    if (!run.started()) return panel;
    const int status = run.waitForExit(std::chrono::seconds(60));
    panel.output = run.output();
    if (status != 3) {
        panel.rows = -2;
        return panel;
    }
    talp::Image* image = new talp::Image();
    panel.rows = -3;
    if (image->initWithImageFile(shot) && image->getWidth() == kViewWidth && image->getHeight() == kViewHeight) {
        const ssize_t bpp = image->getDataLen() / (kViewWidth * kViewHeight);
        panel.rows = 0;
        panel.rgb.resize(size_t(kViewWidth) * kViewHeight * 3);
        for (int i = 0; i < kViewWidth * kViewHeight; ++i)
            for (int c = 0; c < 3; ++c)
                panel.rgb[size_t(i) * 3 + c] = image->getData()[i * bpp + c];
        for (int y = kPanelTop; y < kViewHeight; ++y, ++panel.rows) {
            const unsigned char* p = &panel.rgb[(size_t(y) * kViewWidth + 34) * 3];
            if (p[0] != 0 || p[1] != 0 || p[2] != 0) break;
        }
    }
    image->release();
    return panel;
}

// Line 2 makes `images` sprites from files that are not there, line 3 raises: the script error
// (its file, line and traceback) is the same whatever the count. The names and the message
// are Lua string contents.
std::string missingImagesThenError(int images, const std::string& firstName = "missing_",
                                   const std::string& message = "the game stops here")
{
    return "local count = " + std::to_string(images) +
           "\n"
           "for i = 1, count do tp.Sprite:create((i == 1 and '" +
           firstName +
           "' or 'missing_') .. i .. '.png') end\n"
           "error('" +
           message + "')\n";
}

// One line of 18-point text is this many rows at least.
constexpr int kLineRows = 15;

TEST(StartupErrorLines, TheScreenShowsTheScriptErrorThenTheEngineErrors)
{
    const Panel alone = runPanel("startup_error_alone", missingImagesThenError(0));
    const Panel one = runPanel("startup_error_one_image", missingImagesThenError(1));
    const Panel two = runPanel("startup_error_two_images", missingImagesThenError(2));
    ASSERT_GT(alone.rows, 40) << alone.output;
    ASSERT_GT(one.rows, 0) << one.output;
    ASSERT_GT(two.rows, 0) << two.output;
    EXPECT_NE(two.output.find("Image: cannot load \"missing_2.png\""), std::string::npos) << two.output;
    // The heading and the image's line below the error, which comes first as it does alone.
    EXPECT_GE(one.rows, alone.rows + 2 * kLineRows) << one.output;
    EXPECT_TRUE(one.sameRows(alone, kPanelTop, alone.textEnd())) << one.output;
    // Two different engine lines are both shown, the first where it was.
    EXPECT_GE(two.rows, one.rows + kLineRows) << two.output;
    EXPECT_TRUE(two.sameRows(one, kPanelTop, one.textEnd())) << two.output;
}

TEST(StartupErrorLines, TheScriptErrorStaysOnTheScreenAfterManyEngineErrors)
{
    const Panel alone = runPanel("startup_error_alone_again", missingImagesThenError(0));
    // More lines than the panel holds; the first of each run names another file.
    const Panel many = runPanel("startup_error_30_images", missingImagesThenError(30));
    const Panel more = runPanel("startup_error_40_images", missingImagesThenError(40));
    const Panel other = runPanel("startup_error_30_other", missingImagesThenError(30, "absent_"));
    ASSERT_GT(alone.rows, 40) << alone.output;
    ASSERT_GT(many.rows, 0) << many.output;
    ASSERT_GT(more.rows, 0) << more.output;
    ASSERT_GT(other.rows, 0) << other.output;
    EXPECT_NE(many.output.find("Image: cannot load \"missing_30.png\""), std::string::npos) << many.output;
    // The error first, as it is alone.
    EXPECT_TRUE(many.sameRows(alone, kPanelTop, alone.textEnd())) << many.output;
    // Engine lines follow it, the first of them right after the heading: another first file
    // changes the rows below the error.
    EXPECT_GE(many.rows, alone.rows + 3 * kLineRows) << many.output;
    EXPECT_FALSE(many.sameRows(other, alone.textEnd(), many.textEnd())) << many.output;
    // As many as fit, then the count: ten more lines make no taller panel, and the panel ends
    // inside the view (the panel's own cap keeps a margin below it).
    EXPECT_EQ(more.rows, many.rows) << more.output;
    EXPECT_LT(kPanelTop + many.rows, kViewHeight - 2 * kPanelMargin) << many.output;
    // Only the count differs: the rows above the panel's last text line are the same.
    EXPECT_TRUE(more.sameRows(many, kPanelTop, many.textEnd() - kLineRows - 10)) << more.output;
    EXPECT_FALSE(more.sameRows(many, kPanelTop, many.textEnd())) << more.output;
}

TEST(StartupErrorLines, ASheetsMissingListAndFrameAreShownAfterTheError)
{
    // Line 3 raises in each, as in missingImagesThenError.
    const Panel alone = runPanel("startup_error_alone_sheet", missingImagesThenError(0));
    const Panel frame =
        runPanel("startup_error_missing_frame", "local s = tp.Sprite:createWithSpriteFrameName('sword')\n"
                                                "\n"
                                                "error('the game stops here')\n");
    const Panel sheet =
        runPanel("startup_error_missing_sheet", "tp.SpriteFrameCache:getInstance():addSpriteFrames('res/item.plist')\n"
                                                "local s = tp.Sprite:createWithSpriteFrameName('sword')\n"
                                                "error('the game stops here')\n");
    ASSERT_GT(alone.rows, 40) << alone.output;
    ASSERT_GT(frame.rows, 0) << frame.output;
    ASSERT_GT(sheet.rows, 0) << sheet.output;
    EXPECT_NE(frame.output.find("SpriteFrameCache: Frame 'sword' isn't found\n"), std::string::npos) << frame.output;
    // The heading and the frame's line below the error.
    EXPECT_GE(frame.rows, alone.rows + 2 * kLineRows) << frame.output;
    EXPECT_TRUE(frame.sameRows(alone, kPanelTop, alone.textEnd())) << frame.output;
    // A list that is not there is named as the list, not as the image it would have named.
    EXPECT_NE(sheet.output.find("SpriteFrameCache: cannot load the sheet \"res/item.plist\": no such property list\n"),
              std::string::npos)
        << sheet.output;
    EXPECT_EQ(sheet.output.find("Image: cannot load"), std::string::npos) << sheet.output;
    EXPECT_EQ(sheet.output.find("couldn't load texture"), std::string::npos) << sheet.output;
    // Both lines under the heading.
    EXPECT_GE(sheet.rows, frame.rows + kLineRows) << sheet.output;
}

TEST(StartupErrorLines, OnlyFailuresAreErrorLines)
{
    // The script's own prints hold words of failure here, yet they are not the engine's errors.
    const Panel prints = runPanel("startup_error_prints", "release_print('no error so far')\n"
                                                          "release_print('the map cannot wait')\n"
                                                          "local sprite = nil\n"
                                                          "sprite:setPosition(1, 2)\n");
    const Panel plain = runPanel("startup_error_plain", "local a = 1\nlocal b = 2\nlocal sprite = nil\n"
                                                        "sprite:setPosition(1, 2)\n");
    ASSERT_GT(plain.rows, 40) << plain.output;
    // The script's prints are not errors: the panel is the script error's alone.
    EXPECT_EQ(prints.rows, plain.rows) << prints.output;
}

// Line 1 shows an alert whose title holds a word of failure when `alert`, line 2 adds a node to a
// second parent when `secondParent`, line 3 raises as in missingImagesThenError.
std::string alertThenError(bool alert, bool secondParent)
{
    return std::string(alert ? "tp.Native:createAlert('Upload failed', 'the server was away', 'OK') "
                               "tp.Native:showAlert(function() end)\n"
                             : "local a = 1\n") +
           (secondParent ? "local n = tp.Node:create() tp.Node:create():addChild(n) tp.Node:create():addChild(n)\n"
                         : "local n = tp.Node:create()\n") +
           "error('the game stops here')\n";
}

TEST(StartupErrorLines, ErrorLinesAreTheEnginesErrorsWhateverTheirWords)
{
    const Panel alone = runPanel("startup_error_alone_levels", missingImagesThenError(0));
    const Panel alert = runPanel("startup_error_alert", alertThenError(true, false));
    const Panel parent = runPanel("startup_error_second_parent", alertThenError(false, true));
    ASSERT_GT(alone.rows, 40) << alone.output;
    ASSERT_GT(alert.rows, 0) << alert.output;
    ASSERT_GT(parent.rows, 0) << parent.output;
    // The engine's line of the alert holds "failed", yet it says what was shown, not what failed.
    EXPECT_NE(alert.output.find("[native] alert \"Upload failed\": the server was away [OK]\n"), std::string::npos)
        << alert.output;
    EXPECT_EQ(alert.rows, alone.rows) << alert.output;
    // A refused child is an error, in words of none of the failure kinds: the heading and its line.
    EXPECT_NE(parent.output.find("Node::addChild: child already has a parent\n"), std::string::npos) << parent.output;
    EXPECT_GE(parent.rows, alone.rows + 2 * kLineRows) << parent.output;
    EXPECT_TRUE(parent.sameRows(alone, kPanelTop, alone.textEnd())) << parent.output;
}

// Calls the engine refuses, each told by one line: a refusal is an error line whichever the call,
// whether it answers false or null or nothing at all. Line 2 makes the call, line 3 raises.
TEST(StartupErrorLines, ARefusedCallIsAnErrorLine)
{
    const Panel alone = runPanel("startup_error_alone_refusals", missingImagesThenError(0));
    ASSERT_GT(alone.rows, 40) << alone.output;
    const struct
    {
        const char* name;
        const char* call;
        const char* line;
    } cases[] = {
        {"no_such_layer", "tp.LayerMultiplex:create(tp.Layer:create()):switchTo(5)",
         "LayerMultiplex: no layer 5 to switch to\n"},
        {"view_made_with_new", "tp.ScrollView:new():setContentOffset({x = 0, y = 0}, false)",
         "ScrollView:setContentOffset: the view has no container yet (make it with create, or call init or "
         "initWithViewSize "
         "after new)\n"},
        {"child_of_a_tile_layer", "tp.TMXLayer:new():addChild(tp.Sprite:create())",
         "TMXLayer: addChild is not supported; use setTileGID or getTileAt\n"},
        {"tagged_child_of_a_tile_layer", "tp.TMXLayer:new():addChild(tp.Sprite:create(), 0, 7)",
         "TMXLayer: addChild is not supported; use setTileGID or getTileAt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Panel refused = runPanel(std::string("startup_error_refused_") + c.name,
                                       std::string("local a = 1\n") + c.call + "\nerror('the game stops here')\n");
        ASSERT_GT(refused.rows, 0) << refused.output;
        EXPECT_NE(refused.output.find(c.line), std::string::npos) << refused.output;
        // The heading and the refusal's line below the error.
        EXPECT_GE(refused.rows, alone.rows + 2 * kLineRows) << refused.output;
        EXPECT_TRUE(refused.sameRows(alone, kPanelTop, alone.textEnd())) << refused.output;
    }
}

// Two bytes of a legacy encoding, and what they read as once each invalid byte is replaced.
const char kLegacyBytes[] = "\\176\\161";
const char kReplaced[] = "\\239\\191\\189\\239\\191\\189";
// A lead byte of two with letters after it, not a continuation: only the lead byte is replaced.
const char kCutLead[] = "\\195AB";
const char kCutLeadReplaced[] = "\\239\\191\\189AB";

TEST(StartupErrorLines, TextThatIsNotUtf8ShowsWithItsBadBytesReplaced)
{
    const Panel alone = runPanel("startup_error_alone_utf8", missingImagesThenError(0));
    ASSERT_GT(alone.rows, 40) << alone.output;
    const std::string stops = "the game stops at ";
    const struct
    {
        const char* name;
        // The image's name and the message, with the legacy bytes and with their replacement.
        std::string image, message, replacedImage, replacedMessage;
    } cases[] = {
        {"earlier_line", std::string("missing_") + kLegacyBytes, stops, std::string("missing_") + kReplaced, stops},
        {"error", "missing_", stops + kLegacyBytes, "missing_", stops + kReplaced},
        {"lead_before_letters", "missing_", stops + kCutLead, "missing_", stops + kCutLeadReplaced}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Panel legacy =
            runPanel(std::string("startup_error_legacy_") + c.name, missingImagesThenError(1, c.image, c.message));
        const Panel replaced = runPanel(std::string("startup_error_replaced_") + c.name,
                                        missingImagesThenError(1, c.replacedImage, c.replacedMessage));
        ASSERT_GT(replaced.rows, 0) << replaced.output;
        ASSERT_GT(legacy.rows, 0) << legacy.output;
        EXPECT_EQ(legacy.output.find("not valid UTF-8"), std::string::npos) << legacy.output;
        // The error, the heading and the image's line, each as the valid text draws it.
        EXPECT_GE(legacy.rows, alone.rows + 2 * kLineRows) << legacy.output;
        EXPECT_EQ(legacy.rows, replaced.rows) << legacy.output;
        EXPECT_TRUE(legacy.sameRows(replaced, kPanelTop, legacy.textEnd() + 8)) << legacy.output;
    }
}

// The count names the engine lines left out, also past the lines the log keeps: an error kMore
// lines longer leaves room for as many fewer engine lines, so with as many fewer logged the
// count stays and the panel ends alike; a count of all the engine lines would differ by kMore.
TEST(StartupErrorLines, TheCountIsOfTheLinesLeftOut)
{
    constexpr int kMore = 3;
    const std::string longer = "the game stops here\\nfirst reason\\nsecond reason\\nthird reason";
    for (const int images : {30, 2100}) {
        SCOPED_TRACE(images);
        const std::string name = "startup_error_count_" + std::to_string(images);
        const Panel shortError = runPanel(name, missingImagesThenError(images));
        const Panel longError = runPanel(name + "_long", missingImagesThenError(images - kMore, "missing_", longer));
        const Panel oneMore = runPanel(name + "_one_more", missingImagesThenError(images + 1));
        ASSERT_GT(shortError.rows, 0) << shortError.output;
        ASSERT_GT(longError.rows, 0) << longError.output;
        ASSERT_GT(oneMore.rows, 0) << oneMore.output;
        EXPECT_NE(longError.output.find("third reason"), std::string::npos) << longError.output;
        // Full panels of as many lines; the error's lines differ, the last line does not.
        EXPECT_EQ(longError.rows, shortError.rows) << longError.output;
        EXPECT_FALSE(longError.sameRows(shortError, kPanelTop, shortError.textEnd())) << longError.output;
        const int countFrom = shortError.textEnd() - kLineRows;
        EXPECT_TRUE(longError.sameRows(shortError, countFrom, shortError.textEnd() + 8))
            << shortError.output << longError.output;
        // One more engine line is one more left out.
        EXPECT_EQ(oneMore.rows, shortError.rows) << oneMore.output;
        EXPECT_FALSE(oneMore.sameRows(shortError, countFrom, shortError.textEnd() + 8)) << oneMore.output;
    }
}

// A dot call's count error (one with nothing at all, not even the class) says why on the line
// under it, on the screen as in the log: the panel reads as that of an error whose own text holds
// both lines.
TEST(StartupErrorLines, ADotCallsExplanationFollowsTheErrorOnTheScreen)
{
    const std::string message = "tp.Director:getInstance has wrong number of arguments: -1, was expecting 0";
    const std::string why = "tp.Director.getInstance was called with '.' where ':' is meant "
                            "(tp.Director:getInstance(...))";
    const Panel dot = runPanel("startup_error_dot_call", "local d = tp.Director.getInstance()\n");
    const Panel written = runPanel("startup_error_dot_written", "error([[" + message + "\n  " + why + "]])\n");
    const Panel alone = runPanel("startup_error_dot_alone", "error([[" + message + "]])\n");
    ASSERT_GT(dot.rows, 0) << dot.output;
    ASSERT_GT(written.rows, 0) << written.output;
    ASSERT_GT(alone.rows, 0) << alone.output;
    EXPECT_NE(dot.output.find(message + "\n  " + why + "\n"), std::string::npos) << dot.output;
    // The explanation is a line of the panel, right under the error.
    EXPECT_GE(dot.rows, alone.rows + kLineRows) << dot.output;
    EXPECT_EQ(dot.rows, written.rows) << dot.output;
    EXPECT_TRUE(dot.sameRows(written, kPanelTop, written.textEnd() + 8)) << dot.output;
}

// Engine lines of wide letters, each wrapping over two lines of the screen yet short enough that
// as many as the panel takes lines are kept: the panel still ends with the count of the lines
// left out, inside the view, so one more line left out shows.
TEST(StartupErrorLines, TheCountStaysOnTheScreenAfterLongLines)
{
    const std::string longName = "missing_" + std::string(45, 'W') + "_";
    const auto longLines = [&](int images) {
        return "for i = 1, " + std::to_string(images) + " do tp.Sprite:create('" + longName +
               "' .. i .. '.png') end\nerror('the game stops here')\n";
    };
    const Panel many = runPanel("startup_error_long_30", longLines(30));
    const Panel more = runPanel("startup_error_long_31", longLines(31));
    ASSERT_GT(many.rows, 0) << many.output;
    ASSERT_GT(more.rows, 0) << more.output;
    EXPECT_NE(many.output.find(longName), std::string::npos) << many.output;
    EXPECT_EQ(more.rows, many.rows) << more.output;
    EXPECT_LE(kPanelTop + many.rows, kViewHeight - kPanelMargin) << many.output;
    // The panel's last text line is the count, and it differs.
    EXPECT_FALSE(more.sameRows(many, many.textEnd() - kLineRows, many.textEnd() + 8)) << more.output;
}

} // namespace startup_error_lines
