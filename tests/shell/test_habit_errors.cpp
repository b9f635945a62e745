// Mistakes a script writer brings from other engines get a line that says what happened: a
// function called with a dot where a colon is meant, a handler kind of another numbering, a nil
// handler; and an argument count error reads as one line, with nothing after its number.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace habit_errors {

std::string runBundle(const std::string& name, const std::string& mainLua, int* status)
{
    const std::string bundle = writeBundle(name, mainLua);
    if (bundle.empty()) return "";
    ProgramRun run({bundle, "--headless", "--frames", "10"}, {"DISPLAY="});
    if (!run.started()) return "";
    *status = run.waitForExit(std::chrono::seconds(120));
    return run.output();
}

TEST(HabitErrors, ADotForAColonAndHandlerKindsOfAnotherNumberingAreSaidSo)
{
    int status = -1;
    const std::string out = runBundle("habit_errors", R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local calls = {
  {'sprite dot', function() local s = tp.Sprite.create('res/x.png') return s end},
  {'director dot', function() local d = tp.Director.getInstance() return d end},
  {'game class dot', function() local b = zqByteStream.startWrite(16, 4) return b end},
  {'sprite colon', function() local s = tp.Sprite:create() return s end},
  {'scroll nil', function() tp.ScrollView:create():registerScriptHandler(nil, 0) end},
  {'scroll 40', function() tp.ScrollView:create():registerScriptHandler(function() end, 40) end},
  {'table 27', function() tp.TableView:create({width = 10, height = 10}):registerScriptHandler(function() end, 27) end},
  {'table 7', function() tp.TableView:create({width = 10, height = 10}):registerScriptHandler(function() end, 7) end},
  {'socket 16', function() tp.WebSocket:create('ws://127.0.0.1:9'):registerScriptHandler(function() end, 16) end},
}
for _, call in ipairs(calls) do
  local ok, message = pcall(call[2])
  release_print('call ' .. call[1] .. ': ' .. (ok and 'returned' or ('raised ' .. tostring(message))))
end
scene:scheduleUpdateWithPriorityLua(function()
  tp.Director:getInstance():endToLua()
  scene:setTag(1, 2)
end, 0)
)lua",
                                      &status);
    struct Said
    {
        const char* call;
        const char* line; // a line of the log that follows the call's answer, or the answer
    };
    const Said said[] = {
        {"sprite dot", "call sprite dot: raised [string \"src/main.lua\"]:5: tp.Sprite.create was called with '.' "
                       "where ':' is meant (tp.Sprite:create(...))"},
        // Nothing at all in the class's slot: the count error, as a colon call with a wrong count.
        {"director dot", "call director dot: raised [string \"src/main.lua\"]:6: tp.Director:getInstance has wrong "
                         "number of arguments: -1, was expecting 0"},
        {"game class dot", "call game class dot: raised [string \"src/main.lua\"]:7: zqByteStream.startWrite was "
                           "called with '.' where ':' is meant (zqByteStream:startWrite(...))"},
        {"sprite colon", "call sprite colon: returned"},
        {"scroll nil", "tp.ScrollView:registerScriptHandler: argument 1 is nil, expected function"},
        {"scroll 40", "tp.ScrollView:registerScriptHandler: handler kind 40 is not one of this class's kinds (0 "
                      "scroll, 1 zoom); nothing is registered"},
        {"table 27", "tp.TableView:registerScriptHandler: handler kind 27 is not one of this class's kinds (0 scroll, "
                     "1 zoom, 2 cell touched, 3 highlight, 4 unhighlight, 5 will recycle, 6 cell size, 7 cell at "
                     "index, 8 number of cells); nothing is registered"},
        {"socket 16", "tp.WebSocket:registerScriptHandler: handler kind 16 is not one of this class's kinds (0 open, "
                      "1 message, 2 close, 3 error); nothing is registered"},
    };
    for (const Said& s : said)
        EXPECT_NE(out.find(std::string(s.line) + "\n"), std::string::npos) << s.call << "\n" << out;
    EXPECT_EQ(out.find("handler kind 7 "), std::string::npos) << "a kind of the class's own was refused\n" << out;
    // The count error: its number ends the line, and the place follows at once.
    EXPECT_NE(out.find("tp.Node:setTag has wrong number of arguments: 2, was expecting 1\n  at src/main.lua:21\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(status, 3) << out;
}

TEST(HabitErrors, ACountErrorThatStopsTheStartUpIsOneLineAndADotIsToldBesideIt)
{
    struct Case
    {
        const char* name;
        const char* mainLua;
        const char* log; // what follows "require 'main' failed: [string "src/main.lua"]:1: "
    };
    const Case cases[] = {
        {"a colon call", "tp.Node:create():setTag(1, 2)\n",
         "tp.Node:setTag has wrong number of arguments: 2, was expecting 1\n"},
        {"a dot and nothing", "local d = tp.Director.getInstance()\n",
         "tp.Director:getInstance has wrong number of arguments: -1, was expecting 0\n  tp.Director.getInstance "
         "was called with '.' where ':' is meant (tp.Director:getInstance(...))\n"},
        // A value in the class's slot: the dot is the headline, whatever the count.
        {"a dot and too many", "local s = tp.Sprite.create('a.png', {x = 0, y = 0, width = 1, height = 1}, 3, 4)\n",
         "tp.Sprite.create was called with '.' where ':' is meant (tp.Sprite:create(...))\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        const std::string out = runBundle("habit_count_error", c.mainLua, &status);
        EXPECT_NE(out.find(std::string("require 'main' failed: [string \"src/main.lua\"]:1: ") + c.log),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("\n\n"), std::string::npos) << "an empty line in the log\n" << out;
        EXPECT_EQ(status, 3) << out;
    }
}

// The headline of a call a beginner gets wrong says what went wrong: a method written with a dot
// (whatever the count, and when the object before the dot is a fine argument too), and an object
// used after it was removed and collected, with its class, the method and the script's line.
TEST(HabitErrors, TheHeadlineSaysTheDotAndNamesTheDestroyedObject)
{
    int status = -1;
    const std::string out = runBundle("habit_headlines", R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local n, level, hero = tp.Node:create(), tp.Node:create(), tp.Sprite:create()
local calls = {
  {'position', function() n.setPosition(10, 20) end},
  {'position one', function() n.setPosition(10) end},
  {'tag', function() n.setTag(1, 2) end},
  {'add child', function() level.addChild(hero, 5) end},
  {'sprite with too many', function() tp.Sprite.create('a.png', {x = 0, y = 0, width = 1, height = 1}, 3, 4) end},
  {'colon', function() n:setPosition(10, 20) end},
  {'explicit self', function() tp.Node.setPosition(n, 10, 20) end},
}
for _, call in ipairs(calls) do
  local ok, message = pcall(call[2])
  release_print('call ' .. call[1] .. ': ' .. (ok and 'returned' or ('raised ' .. tostring(message))))
end
local enemy = tp.Sprite:create()
scene:addChild(enemy)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then enemy:removeFromParent() end
  if frames == 3 then collectgarbage() end
  if frames == 4 then enemy:runAction(tp.DelayTime:create(1)) end
  if frames == 5 then scene:addChild(enemy) end
  if frames == 6 then tp.Director:getInstance():endToLua() end
end, 0)
)lua",
                                      &status);
    const char* const said[] = {
        "call position: raised [string \"src/main.lua\"]:6: tp.Node.setPosition was called with '.' where ':' is "
        "meant (object:setPosition(...))\n",
        "call position one: raised [string \"src/main.lua\"]:7: tp.Node.setPosition was called with '.' where ':' "
        "is meant (object:setPosition(...))\n",
        "call tag: raised [string \"src/main.lua\"]:8: tp.Node.setTag was called with '.' where ':' is meant "
        "(object:setTag(...))\n",
        "call add child: raised [string \"src/main.lua\"]:9: tp.Node.addChild was called with '.' where ':' is "
        "meant (object:addChild(...))\n",
        "call sprite with too many: raised [string \"src/main.lua\"]:10: tp.Sprite.create was called with '.' "
        "where ':' is meant (tp.Sprite:create(...))\n",
        "call colon: returned\n",
        "call explicit self: returned\n",
        "[LUA ERROR] tp.Sprite:runAction: the node was destroyed (removed and collected) \xE2\x80\x94 at "
        "src/main.lua:25\n  at src/main.lua:25\n",
        "[LUA ERROR] tp.Scene:addChild: argument 1 is a destroyed tp.Sprite (removed and collected) \xE2\x80\x94 at "
        "src/main.lua:26\n  at src/main.lua:26\n",
    };
    for (const char* line : said)
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("was expecting"), std::string::npos) << out;
    EXPECT_EQ(status, 3) << out;
}

// A hand-written function's argument line names the function the script called, from its class,
// however the call was made: a tail call and pcall leave no name at the call site, and a local
// of another name holds the same function.
TEST(HabitErrors, AHandWrittenFunctionsArgumentLineNamesTheFunctionCalled)
{
    int status = -1;
    const std::string out = runBundle("habit_argument_line", R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local function tail() return scene:scheduleUpdateWithPriorityLua('as a tail call', 0) end
tail()
pcall(scene.scheduleUpdateWithPriorityLua, scene, 'under pcall', 0)
local schedule = scene.scheduleUpdateWithPriorityLua
schedule(scene, 'through a local', 0)
scene:scheduleUpdateWithPriorityLua('as written', 0)
local listener = tp.EventListenerTouchOneByOne:create()
pcall(listener.registerScriptHandler, listener, 'a handler', 40)
release_print('calls made')
)lua",
                                      &status);
    EXPECT_NE(out.find("[LUA-print] calls made"), std::string::npos) << out;
    size_t lines = 0;
    for (size_t at = out.find("tp.Scene:scheduleUpdateWithPriorityLua: argument 1 is string, expected function\n");
         at != std::string::npos;
         at = out.find("tp.Scene:scheduleUpdateWithPriorityLua: argument 1 is string, expected function\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << out;
    EXPECT_NE(
        out.find("tp.EventListenerTouchOneByOne:registerScriptHandler: argument 1 is string, expected function\n"),
        std::string::npos)
        << out;
    for (const char* stackName : {"tp.Scene:tail:", "tp.Scene:?:", "tp.Scene:schedule:", ":?:"})
        EXPECT_EQ(out.find(stackName), std::string::npos) << stackName << "\n" << out;
    EXPECT_EQ(status, 0) << out;
}

// A message a script catches is its text: nothing after it, whichever kind of function raised it.
TEST(HabitErrors, AMessageAScriptCatchesEndsWithItsText)
{
    int status = -1;
    const std::string out = runBundle("habit_caught_messages", R"lua(
local node = tp.Node:create()
local calls = {
  {'method', function() node:addChild() end},
  {'static', function() tp.Director.getInstance() end},
  {'static with forms', function() tp.Sprite:create(1, 2, 3, 4) end},
  {'hand-written', function() node:scheduleUpdateWithPriorityLua() end},
  {'game class', function() zqSocket:create(1) end},
  {'game table', function() kestmap:create() end},
}
for _, call in ipairs(calls) do
  local ok, message = pcall(call[2])
  release_print(call[1] .. ' [' .. tostring(message) .. ']')
end
)lua",
                                      &status);
    const char* const told[] = {
        "method [[string \"src/main.lua\"]:4: tp.Node:addChild has wrong number of arguments: 0, was expecting 3]",
        "static [[string \"src/main.lua\"]:5: tp.Director:getInstance has wrong number of arguments: -1, was expecting "
        "0]",
        "static with forms [[string \"src/main.lua\"]:6: tp.Sprite:create has wrong number of arguments: 4, was "
        "expecting 2]",
        "hand-written [[string \"src/main.lua\"]:7: tp.Node:scheduleUpdateWithPriorityLua has wrong number of "
        "arguments: 0, was expecting 2]",
        "game class [[string \"src/main.lua\"]:8: zqSocket:create has wrong number of arguments: 1, was expecting 2]",
        "game table [[string \"src/main.lua\"]:9: kestmap:create has wrong number of arguments: 0, was expecting 1]",
    };
    for (const char* line : told)
        EXPECT_NE(out.find(std::string("[LUA-print] ") + line + "\n"), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(status, 0) << out;
}

} // namespace habit_errors
