// The README's Lua examples run as written: each block is a bundle's main.lua, run headless,
// without a script error, and does what the text beside it says (the clear colour fills the
// view, the box's contact handler runs, the JSON comes back). The error texts the reference's
// errors page shows are the ones the program gives for those calls.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ViewShot.h"
#include "talp/platform/Image.h"

using namespace shell_test;

namespace {

std::string readmeText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fenced block: what follows the backticks on its first line, and the lines inside.
struct Fence
{
    std::string info;
    std::string body;
};

// Every fenced block of a Markdown text, in order; a fence opens and closes at a line start.
std::vector<Fence> fences(const std::string& text)
{
    std::vector<Fence> out;
    std::istringstream in(text);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        if (!open && line.rfind("```", 0) == 0) {
            out.push_back({line.substr(3), std::string()});
            open = true;
        } else if (open && line == "```") {
            open = false;
        } else if (open) {
            out.back().body += line + "\n";
        }
    }
    return out;
}

// The bodies of the fenced blocks whose fence line is exactly opening.
std::vector<std::string> fencedBlocks(const std::string& text, const std::string& opening)
{
    std::vector<std::string> blocks;
    for (const Fence& fence : fences(text))
        if ("```" + fence.info == opening) blocks.push_back(fence.body);
    return blocks;
}

// What a block is known to do besides running cleanly, found by a text it holds.
struct Example
{
    const char* marker;
    const char* logged; // a line the run logs, or null
    bool clearColour;   // the view shows gl.clearColor's colour where nothing is drawn
};

const Example kExamples[] = {
    {"gl.clearColor(", nullptr, true},
    {"setContactTestBitmask", "[LUA-print] the box landed", false},
    {"require \"cjson\"", "[LUA-print] player 10", false},
};

constexpr int kReadmeViewWidth = 960, kReadmeViewHeight = 640;

TEST(ReadmeExamples, EveryLuaBlockRunsAndDoesWhatTheTextSays)
{
    const std::vector<std::string> blocks =
        fencedBlocks(readmeText(std::string(TALP_SOURCE_DIR) + "/README.md"), "```lua");
    ASSERT_GE(blocks.size(), 3u);
    std::vector<bool> found(std::size(kExamples), false);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string& code = blocks[i];
        SCOPED_TRACE("README block " + std::to_string(i + 1) + ":\n" + code);
        const Example* example = nullptr;
        for (size_t e = 0; e < std::size(kExamples); ++e) {
            if (code.find(kExamples[e].marker) != std::string::npos) {
                example = &kExamples[e];
                found[e] = true;
            }
        }
        const std::string bundle = writeBundle("readme_block_" + std::to_string(i + 1), code);
        ASSERT_FALSE(bundle.empty());
        const std::string shot = bundle + "/shot.png";
        unlink(shot.c_str());
        ProgramRun run({bundle, "--headless", "--frames", "90", "--screenshot", shot});
        ASSERT_TRUE(run.started());
        ASSERT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
        const std::string out = run.output();
        EXPECT_EQ(out.find("[LUA ERROR]"), std::string::npos) << out;
        EXPECT_EQ(out.find("built-in scene"), std::string::npos) << out;
        if (!example) continue;
        if (example->logged) {
            EXPECT_NE(out.find(example->logged), std::string::npos) << out;
        }
        if (!example->clearColour) continue;
        std::smatch m;
        const std::regex call(R"(gl\.clearColor\(([0-9.]+),\s*([0-9.]+),\s*([0-9.]+),\s*([0-9.]+)\))");
        ASSERT_TRUE(std::regex_search(code, m, call));
        talp::Image* image = new talp::Image();
        ASSERT_TRUE(image->initWithImageFile(shot)) << out;
        ASSERT_EQ(image->getWidth(), kReadmeViewWidth);
        ASSERT_EQ(image->getHeight(), kReadmeViewHeight);
        const ssize_t bpp = image->getDataLen() / (kReadmeViewWidth * kReadmeViewHeight);
        ASSERT_GE(bpp, 3);
        // Corners: nothing is drawn there, so they show the colour the view was cleared to.
        for (int corner = 0; corner < 4; ++corner) {
            const int x = corner % 2 ? kReadmeViewWidth - 3 : 2, y = corner / 2 ? kReadmeViewHeight - 3 : 2;
            const unsigned char* p = image->getData() + (y * kReadmeViewWidth + x) * bpp;
            for (int c = 0; c < 3; ++c) {
                const int want = int(std::lround(std::stod(m[c + 1].str()) * 255));
                EXPECT_NEAR(p[c], want, 1) << "corner " << corner << " channel " << c;
            }
        }
        image->release();
    }
    for (size_t e = 0; e < std::size(kExamples); ++e)
        EXPECT_TRUE(found[e]) << "no README block holds " << kExamples[e].marker;
}

// A call and what the log says for it: the first line holds the message, the next non-empty
// one is the note (or, for none, no note follows).
struct ErrorCall
{
    const char* mainLua;
    const char* message; // the first line of the page's block
};

const ErrorCall kErrorCalls[] = {
    {"local node = tp.Node:create()\nnode:addChild(5)\n",
     "tp.Node:addChild has wrong number of arguments: 1, was expecting 3"},
    {"local node = tp.Node:create()\nnode:setTag(\"x\")\n", "invalid arguments in function 'lua_talp_Node_setTag'"},
    {"gl.clear()\n", "error in function 'glClear'."},
};

TEST(ReadmeExamples, TheErrorsPageShowsWhatTheProgramSays)
{
    const std::string page = readmeText(std::string(TALP_API_REFERENCE_DIR) + "/errors.md");
    ASSERT_FALSE(page.empty());
    const std::vector<std::string> blocks = fencedBlocks(page, "```");
    for (const ErrorCall& call : kErrorCalls) {
        SCOPED_TRACE(call.message);
        std::string shown;
        for (const std::string& block : blocks)
            if (block.rfind(call.message, 0) == 0) shown = block;
        ASSERT_FALSE(shown.empty()) << page;
        const std::string note =
            shown.substr(shown.find('\n') + 1, shown.find('\n', shown.find('\n') + 1) - shown.find('\n') - 1);
        const std::string bundle = writeBundle("errors_page_" + std::to_string(&call - kErrorCalls), call.mainLua);
        ProgramRun run({bundle, "--headless", "--frames", "3"});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 3) << run.output();
        const std::vector<std::string>& lines = run.lines();
        size_t at = lines.size();
        for (size_t i = 0; i < lines.size() && at == lines.size(); ++i)
            if (lines[i].find(call.message) != std::string::npos) at = i;
        ASSERT_LT(at, lines.size()) << run.output();
        size_t next = at + 1;
        while (next < lines.size() && lines[next].empty())
            ++next;
        ASSERT_LT(next, lines.size()) << run.output();
        EXPECT_EQ(lines[next], note) << run.output();
    }
}

TEST(ReadmeExamples, TheGameClassesGiveTheirBindingsNameAndTheArgumentsNote)
{
    const std::string page = readmeText(std::string(TALP_API_REFERENCE_DIR) + "/errors.md");
    const std::string message = "invalid arguments in function 'lua_kest_zqSocket_create'\n"
                                "  argument 1 is string, expected number; argument 2 is string, expected number";
    ASSERT_NE(page.find(message), std::string::npos) << page;
    const std::string bundle = writeBundle("errors_page_game", "zqSocket:create(\"one\", \"two\")\n");
    ProgramRun run({bundle, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 3) << run.output();
    const std::string out = run.output();
    ASSERT_NE(out.find(message), std::string::npos) << out;
    // A hand-written body of the game's says no more than its message.
    const std::string hand = writeBundle("errors_page_game_hand", "zqByteStream:endWrite(\"x\")\n");
    ProgramRun handRun({hand, "--headless", "--frames", "3"});
    ASSERT_TRUE(handRun.started());
    EXPECT_EQ(handRun.waitForExit(std::chrono::seconds(60)), 3) << handRun.output();
    ASSERT_NE(handRun.output().find("Invalid argument to 'zqByteStream:endWrite'"), std::string::npos)
        << handRun.output();
    EXPECT_EQ(handRun.output().find("  argument 1 is"), std::string::npos) << handRun.output();
}

// The errors page's examples: each Lua block (after the files it requires, in blocks fenced
// "```lua src/NAME") runs as main.lua, and the lines of the plain block after it come in the
// log in that order, each within one log line. Every example is one of these, so that a new one
// says how its run ends.
struct PageExample
{
    const char* marker; // a text of the Lua block
    int status;         // the exit status of its run
};

// What an example's run may take to start, in processor time: an example's start takes well
// under a second of it.
const char kExampleAllowance[] = "CORVANE_HALDER_TEST_START_ALLOWANCE_MS=4000";

const PageExample kPageExamples[] = {
    {"player:setPosition", 3},
    {"scene:addChlid", 3},
    {"makeEnemy(10, 20)", 3},
    {"res/enemies.png", 3},
    {"require \"enemies\"", 3},
    {"while true do", 3},
    {"pcall(node.addChild", 0},
    {"res/items.plist", 3},
    {"\"shield\"", 3},
    {"tp.Sprite.create(", 3},
    {"tp.Director.getInstance()", 3},
    {"scheduleUpdateWithPriorityLua(\"update\"", 0},
    {"res/waves.json", 3},
    {"n.setPosition(10, 20)", 3},
    {"enemy:runAction", 3},
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ReadmeExamples, TheErrorsPageExamplesLogTheTextsShownAfterThem)
{
    const std::vector<Fence> blocks = fences(readmeText(std::string(TALP_API_REFERENCE_DIR) + "/errors.md"));
    ASSERT_FALSE(blocks.empty());
    std::vector<bool> found(std::size(kPageExamples), false);
    std::vector<std::pair<std::string, std::string>> files;
    int runs = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].info.rfind("lua ", 0) == 0) {
            files.emplace_back(blocks[i].info.substr(4), blocks[i].body);
            continue;
        }
        if (blocks[i].info != "lua") continue;
        const std::string& code = blocks[i].body;
        SCOPED_TRACE("errors page block " + std::to_string(i + 1) + ":\n" + code);
        const PageExample* example = nullptr;
        for (size_t e = 0; e < std::size(kPageExamples); ++e) {
            if (code.find(kPageExamples[e].marker) != std::string::npos) {
                EXPECT_EQ(example, nullptr) << "two examples match the block";
                example = &kPageExamples[e];
                found[e] = true;
            }
        }
        ASSERT_NE(example, nullptr) << "a Lua block of the errors page that no example names";
        ASSERT_LT(i + 1, blocks.size());
        ASSERT_EQ(blocks[i + 1].info, "") << "no block of what the log says after the Lua block";
        const std::string bundle = writeBundle("errors_page_example_" + std::to_string(++runs), code);
        ASSERT_FALSE(bundle.empty());
        for (const auto& [path, text] : files)
            ASSERT_TRUE(writeFile(bundle + "/" + path, text)) << path;
        files.clear();
        // An endless loop is stopped once it used the run's processor time: a few seconds of it,
        // not ten, or on a loaded machine the stop comes after the wait below.
        ProgramRun run({bundle, "--headless", "--frames", "3"}, {kExampleAllowance});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), example->status) << run.output();
        const std::vector<std::string>& lines = run.lines();
        size_t at = 0;
        for (const std::string& wanted : linesOf(blocks[i + 1].body)) {
            while (at < lines.size() && lines[at].find(wanted) == std::string::npos)
                ++at;
            ASSERT_LT(at, lines.size()) << "not in the log, or not in this order: " << wanted << "\n" << run.output();
            ++at;
        }
    }
    for (size_t e = 0; e < std::size(kPageExamples); ++e)
        EXPECT_TRUE(found[e]) << "no errors page block holds " << kPageExamples[e].marker;
}

// Texts the errors page quotes in its prose, each with a script whose run logs it.
struct PageQuote
{
    const char* quote;
    const char* mainLua;      // null for a bundle without src/main.lua
    const char* requiredFile; // the text of requiredPath, or null
    const char* requiredPath = "src/more.lua";
};

const PageQuote kPageQuotes[] = {
    {"corvane_halder: the bundle's scripts failed (see the log above)", "local t = nil\nt.x = 1\n", nullptr},
    {"corvane_halder: the scripts were stopped at:",
     "tp.Director:getInstance():runWithScene(tp.Scene:create())\n"
     "tp.Director:getInstance():getScheduler():scheduleScriptFunc(function() while true do end end, 0, false)\n",
     nullptr},
    {"'end' expected (to close 'function' at line 2)", "require \"more\"\n",
     "local M = {}\nfunction M.spawn()\n  return 1\n\nreturn M\n"},
    {"tp.Node.setName was called with '.' where ':' is meant (object:setName(...))",
     "local node = tp.Node:create()\nnode.setName(\"a\")\n", nullptr},
    {"zqSocket:create has wrong number of arguments: 1, was expecting 2", "zqSocket:create(1)\n", nullptr},
    {"corvane_halder: the bundle has no src/main.lua; showing the built-in scene", nullptr, nullptr},
    {"require \"enemies.lua\": a module is named without its file's ending; this loads the module \"enemies\" "
     "(write require \"enemies\")",
     "require \"enemies.lua\"\nerror('stopped', 0)\n", "return {}\n", "src/enemies.lua"},
    {"Invalid 'self' in function 'zqSocket:connect'", "zqSocket.connect(tp.Node:create(), \"127.0.0.1\", 1)\n",
     nullptr},
    // The pack is released before the error goes on: scripts own what zqRes:create makes.
    {"Argument 2 is not a number",
     "local res = zqRes:create(0, \"\", \"\", nil)\n"
     "local ok, message = pcall(res.getTex, res, \"x\", 1)\n"
     "zqRes:release(res)\n"
     "error(message, 0)\n",
     nullptr},
};

// Runs of spaces and line breaks as one space: the page wraps its prose.
std::string oneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (space && !out.empty() && out.back() == ' ') continue;
        out += space ? ' ' : c;
    }
    return out;
}

TEST(ReadmeExamples, TheErrorsPageQuotesWhatTheProgramLogs)
{
    const std::string page = oneLine(readmeText(std::string(TALP_API_REFERENCE_DIR) + "/errors.md"));
    ASSERT_FALSE(page.empty());
    for (const PageQuote& q : kPageQuotes) {
        SCOPED_TRACE(q.quote);
        EXPECT_NE(page.find(q.quote), std::string::npos) << "the page does not quote it";
        const std::string name = "errors_page_quote_" + std::to_string(&q - kPageQuotes);
        // A quote without a script is of a bundle whose src/ is empty.
        const std::string bundle =
            q.mainLua ? writeBundle(name, q.mainLua) : std::string(TALP_TEST_BINARY_DIR) + "/bundles/" + name;
        ASSERT_FALSE(bundle.empty());
        if (!q.mainLua) {
            unlink((bundle + "/src/main.lua").c_str());
            ASSERT_TRUE(writeFile(bundle + "/src/notes.txt", "no main.lua here\n"));
        }
        if (q.requiredFile) {
            ASSERT_TRUE(writeFile(bundle + "/" + q.requiredPath, q.requiredFile));
        }
        ProgramRun run({bundle, "--headless", "--frames", "3"}, {kExampleAllowance});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 3) << run.output();
        EXPECT_NE(run.output().find(q.quote), std::string::npos) << run.output();
    }
}

// The UI files page's example: the UI file of its "```json res/..." block and the sheet it names
// from the demo bundle, opened by the Lua block after them, logs the lines shown after that and
// draws the panel and the two tiles where the page says.
TEST(ReadmeExamples, TheUiFilesPageExampleOpensAndDraws)
{
    const std::vector<Fence> blocks = fences(readmeText(std::string(TALP_API_REFERENCE_DIR) + "/uifiles.md"));
    std::string uiPath, uiFile, code, logged;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].info.rfind("json ", 0) == 0) {
            uiPath = blocks[i].info.substr(5);
            uiFile = blocks[i].body;
        } else if (blocks[i].info == "lua" && i + 1 < blocks.size() && blocks[i + 1].info.empty()) {
            code = blocks[i].body;
            logged = blocks[i + 1].body;
        }
    }
    ASSERT_FALSE(uiFile.empty()) << "no UI file block";
    ASSERT_FALSE(code.empty()) << "no Lua block with the log after it";
    const std::string bundle = writeBundle("ui_files_page_example", code);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/" + uiPath, uiFile));
    for (const char* sheet : {"demo_sheet.plist", "demo_sheet.png"})
        ASSERT_TRUE(writeFile(bundle + "/res/" + sheet, readmeText(std::string(TALP_DEMO_BUNDLE) + "/res/" + sheet)));
    const std::string shot = bundle + "/shot.png";
    unlink(shot.c_str());
    ProgramRun run({bundle, "--headless", "--frames", "5", "--screenshot", shot});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::vector<std::string>& lines = run.lines();
    size_t at = 0;
    for (const std::string& wanted : linesOf(logged)) {
        while (at < lines.size() && lines[at] != wanted)
            ++at;
        ASSERT_LT(at, lines.size()) << "not in the log, or not in this order: " << wanted << "\n" << run.output();
    }
    ViewShot view(kReadmeViewWidth, kReadmeViewHeight);
    ASSERT_TRUE(view.load(shot)) << run.output();
    // The panel's colour inside its corner, the red tile at its centre, the green one twice as
    // large (22 points past its centre is still the tile; the red one ends at 16).
    EXPECT_EQ(view.rgb(290, 210), 0x142878u) << run.output();
    const struct
    {
        const char* what;
        int x, y, channel;
    } tiles[] = {{"red tile", 380, 320, 0}, {"green tile", 580, 320, 1}, {"green tile's edge", 580 + 22, 320, 1}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.what);
        const int c = view.channel(t.x, t.y, t.channel);
        EXPECT_GT(c, 150);
        for (int other = 0; other < 3; ++other) {
            if (other == t.channel) continue;
            EXPECT_LT(view.channel(t.x, t.y, other), c - 80);
        }
    }
    EXPECT_EQ(view.rgb(380 + 22, 320), 0x142878u) << "the red tile is not scaled";
}

// What the reference and the README say of a behaviour, each with a script whose run shows it.
struct SaidAndDone
{
    const char* page; // the reference page, or README.md
    const char* said; // a text of the page (its prose wrapped as one line)
    const char* mainLua;
    const char* logged; // a line the run logs
    const char* absent; // a text the log does not hold, or null
};

const SaidAndDone kSaidAndDone[] = {
    {"tp.md", "nil until the first scene runs",
     "local director = tp.Director:getInstance()\n"
     "local scene = tp.Scene:create()\n"
     "director:runWithScene(scene)\n"
     "release_print('after runWithScene: ' .. tostring(director:getRunningScene()))\n"
     "scene:scheduleUpdateWithPriorityLua(function()\n"
     "  release_print('in a frame: ' .. tostring(director:getRunningScene() == scene))\n"
     "  scene:unscheduleUpdate()\n"
     "end, 0)\n",
     "[LUA-print] after runWithScene: nil", nullptr},
    {"tp.md", "nil until the first scene runs",
     "local director = tp.Director:getInstance()\n"
     "local scene = tp.Scene:create()\n"
     "director:runWithScene(scene)\n"
     "scene:scheduleUpdateWithPriorityLua(function()\n"
     "  release_print('in a frame: ' .. tostring(director:getRunningScene() == scene))\n"
     "  scene:unscheduleUpdate()\n"
     "end, 0)\n",
     "[LUA-print] in a frame: true", nullptr},
    {"tp.md", "\"\" (an empty string) when the file cannot be read, with a log line naming it once",
     "local text = tp.FileUtils:getInstance():getStringFromFile('res/waves.json')\n"
     "release_print('text [' .. text .. ']')\n"
     "tp.Director:getInstance():runWithScene(tp.Scene:create())\n",
     "tp.FileUtils:getStringFromFile: cannot load \"res/waves.json\": no such file", nullptr},
    {"tp.md", "drops drawing to about 4 frames a second",
     "local director = tp.Director:getInstance()\n"
     "director:runWithScene(tp.Scene:create())\n"
     "director:pause()\n"
     "release_print('paused: ' .. director:getAnimationInterval())\n"
     "director:resume()\n",
     "[LUA-print] paused: 0.25", nullptr},
    {"README.md", "`sproto.core` offers only `pack` and `unpack`",
     "local names = {}\n"
     "for name in pairs(require('sproto.core')) do names[#names + 1] = name end\n"
     "table.sort(names)\n"
     "release_print('sproto.core: ' .. table.concat(names, ' '))\n"
     "tp.Director:getInstance():runWithScene(tp.Scene:create())\n",
     "[LUA-print] sproto.core: pack unpack", nullptr},
    {"README.md", "Plain `print` writes nothing, by design.",
     "print('a plain print')\nrelease_print('score ' .. "
     "10)\ntp.Director:getInstance():runWithScene(tp.Scene:create())\n",
     "[LUA-print] score 10", "a plain print"},
};

TEST(ReadmeExamples, TheReferenceAndTheReadmeSayWhatTheProgramDoes)
{
    for (const SaidAndDone& c : kSaidAndDone) {
        SCOPED_TRACE(c.said);
        const std::string page = std::string(c.page) == "README.md"
                                     ? readmeText(std::string(TALP_SOURCE_DIR) + "/README.md")
                                     : readmeText(std::string(TALP_API_REFERENCE_DIR) + "/" + c.page);
        EXPECT_NE(oneLine(page).find(c.said), std::string::npos) << "the page does not say it";
        const std::string bundle = writeBundle("said_and_done_" + std::to_string(&c - kSaidAndDone), c.mainLua);
        ASSERT_FALSE(bundle.empty());
        ProgramRun run({bundle, "--headless", "--frames", "5"});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
        EXPECT_NE(run.output().find(std::string(c.logged) + "\n"), std::string::npos) << run.output();
        if (c.absent) {
            EXPECT_EQ(run.output().find(c.absent), std::string::npos) << run.output();
        }
    }
}

} // namespace
