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
