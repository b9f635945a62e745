// One module file is one module whatever name a script reaches it by ("board", "board.lua",
// "src.board", "src/board"): it runs once and package.loaded holds it under one key. A name
// written with ".lua" loads, and the log says how it is meant to be written.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace module_names {

TEST(ModuleNames, OneFileIsOneModuleUnderOneKey)
{
    const std::string bundle = writeBundle("module_names", R"lua(
local names = {'board', 'board.lua', 'src.board', 'src/board', 'board'}
local first = require(names[1])
for i = 2, #names do
  release_print(names[i] .. (require(names[i]) == first and ' is the same module' or ' is another module'))
end
local keys = {}
for key, value in pairs(package.loaded) do
  if value == first then keys[#keys + 1] = key end
end
release_print('board ran ' .. BOARD_RUNS .. ' time(s), keys: ' .. table.concat(keys, ' '))
-- Two files of one name are two modules: the bundle's own folder comes first on the path.
release_print('util: ' .. require('util') .. ', src.util: ' .. require('src.util') .. ', src/util: ' ..
              require('src/util'))
local utilKeys = {}
for _, key in ipairs({'util', 'src.util', 'src/util'}) do
  if package.loaded[key] ~= nil then utilKeys[#utilKeys + 1] = key end
end
release_print('util keys: ' .. table.concat(utilKeys, ' '))
)lua");
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/src/board.lua", "BOARD_RUNS = (BOARD_RUNS or 0) + 1\nreturn {}\n"));
    ASSERT_TRUE(writeFile(bundle + "/util.lua", "return 'the root util'\n"));
    ASSERT_TRUE(writeFile(bundle + "/src/util.lua", "return 'the src util'\n"));
    ProgramRun run({bundle, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    for (const char* line : {
             "[LUA-print] board.lua is the same module\n",
             "[LUA-print] src.board is the same module\n",
             "[LUA-print] src/board is the same module\n",
             "[LUA-print] board is the same module\n",
             "[LUA-print] board ran 1 time(s), keys: board\n",
             "[LUA-print] util: the root util, src.util: the src util, src/util: the src util\n",
             "[LUA-print] util keys: util src.util\n",
             // Told once, however often the name is used.
             "require \"board.lua\": a module is named without its file's ending; this loads the module "
             "\"board\" (write require \"board\")\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("require \"board.lua\""), out.rfind("require \"board.lua\"")) << out;
    EXPECT_EQ(out.find("require \"src.board\":"), std::string::npos) << out;
}

// Only a name's end is a written ending: "luacheck", "luacompat" and "luacsv" are names like
// any other. "./board" is the module "board". A segment of package.path without "?" is a file of
// its own. A name written with its ending is told once, however often it is required.
TEST(ModuleNames, EndingsOnlyAtTheEndEmptyFoldersAndSegmentsWithoutAQuestionMark)
{
    const std::string bundle = writeBundle("module_names_endings", R"lua(
for _, name in ipairs({'rq9.tools.luacheck', 'rq9.tools.luacompat', 'rq9.luacsv', 'rq9.tools'}) do
  release_print(name .. ' loads ' .. require(name))
end
local board = require 'board'
release_print('./board is ' .. (require './board' == board and 'the same module' or 'another module') ..
              ', board ran ' .. BOARD_RUNS .. ' time(s)')
for _ = 1, 3 do require 'board.lua' end
for _ = 1, 2 do require 'rq9.tools.lua' end
package.path = '?.lua;rq9m.lua'
local ok, value = pcall(require, 'rq9m')
release_print('rq9m: ' .. tostring(ok) .. ' ' .. tostring(value))
)lua");
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/src/board.lua", "BOARD_RUNS = (BOARD_RUNS or 0) + 1\nreturn {}\n"));
    ASSERT_TRUE(writeFile(bundle + "/src/rq9/tools.lua", "return 'tools'\n"));
    for (const char* name : {"rq9/tools/luacheck", "rq9/tools/luacompat", "rq9/luacsv"})
        ASSERT_TRUE(writeFile(bundle + "/src/" + name + ".lua", std::string("return '") + name + "'\n"));
    ASSERT_TRUE(writeFile(bundle + "/rq9m.lua", "return 'the rq9m module'\n"));
    ProgramRun run({bundle, "--headless", "--frames", "3"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    for (const char* line : {
             "[LUA-print] rq9.tools.luacheck loads rq9/tools/luacheck\n",
             "[LUA-print] rq9.tools.luacompat loads rq9/tools/luacompat\n",
             "[LUA-print] rq9.luacsv loads rq9/luacsv\n",
             "[LUA-print] rq9.tools loads tools\n",
             "[LUA-print] ./board is the same module, board ran 1 time(s)\n",
             "[LUA-print] rq9m: true the rq9m module\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // Names without a written ending are not told of one; those with one, once each.
    for (const char* name : {"rq9.tools.luacheck", "rq9.tools.luacompat", "rq9.luacsv", "./board"})
        EXPECT_EQ(out.find(std::string("require \"") + name + "\":"), std::string::npos) << name << out;
    for (const char* name : {"board.lua", "rq9.tools.lua"}) {
        const std::string told = std::string("require \"") + name + "\": a module is named without its file's ending";
        EXPECT_NE(out.find(told), std::string::npos) << name << out;
        EXPECT_EQ(out.find(told), out.rfind(told)) << name << out;
    }
}

// The one-key require hands the name on as a tail call: a traceback through it reads as one
// through the interpreter's own require, with no frame of its own.
TEST(ModuleNames, ATracebackThroughRequireHasNoFrameOfItsOwn)
{
    const std::string bundle = writeBundle("module_names_traceback", R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
scene:scheduleUpdateWithPriorityLua(function()
  scene:unscheduleUpdate()
  require "bad.lua"
end, 0)
)lua");
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/src/bad.lua", "local t = nil\nreturn t.x\n"));
    ProgramRun run({bundle, "--headless", "--frames", "5"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 3) << run.output();
    EXPECT_NE(run.output().find("stack traceback:\n"
                                "\t[string \"src/bad.lua\"]:2: in main chunk\n"
                                "\t[C]: in function 'require'\n"
                                "\t[string \"src/main.lua\"]:6: in function <[string \"src/main.lua\"]:4>\n"),
              std::string::npos)
        << run.output();
}

} // namespace module_names
