// A game that replaces a big scene built from Lua with an empty one gets its memory back with
// the frame that replaced it, though its script allocates nothing after: the script runtime's
// heap falls back near the start's (the dead userdata collected, the tables sized for them
// rebuilt), and so does the process's resident size (the runtime's pages handed back with the
// rest of the scene).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ProgramRun.h"

using namespace shell_test;

namespace scene_swap_memory {

// Frame 3 notes the start and builds the big scene, frame 5 notes its size and replaces it,
// frames 6 and 8 note what is left (collectgarbage's count in KiB, the resident size in
// KiB), and the script then ends the run. Between the notes the script makes no garbage of
// its own beyond its few note strings.
const char* const kSwapBundle = R"lua(
local director = tp.Director:getInstance()
local function resident()
  local f = io.open('/proc/self/statm')
  local _, pages = f:read('*n', '*n')
  f:close()
  return pages * 4
end
local notes = {}
local function note(name)
  notes[#notes + 1] = string.format('%s %.0f %.0f', name, collectgarbage('count'), resident())
end
director:runWithScene(tp.Scene:create())
local frames, big = 0, nil
director:getScheduler():scheduleScriptFunc(function()
  frames = frames + 1
  if frames == 3 then
    note('start')
    big = tp.Scene:create()
    for i = 1, 50000 do
      local s = tp.Sprite:create()
      s:setTextureRect({ x = 0, y = 0, width = 4, height = 4 })
      s:setPosition((i * 7) % 960, (i * 13) % 640)
      big:addChild(s)
    end
    director:replaceScene(big)
  elseif frames == 5 then
    note('big')
    director:replaceScene(tp.Scene:create())
    big = nil
  elseif frames == 6 then
    note('after')
  elseif frames == 8 then
    note('later')
    release_print('swap: ' .. table.concat(notes, ' '))
    director:endToLua()
  end
end, 0, false)
)lua";

struct Note
{
    double luaKiB = 0, residentKiB = 0;
};

bool readNote(const std::string& out, const std::string& name, Note* note)
{
    const size_t at = out.find(" " + name + " ");
    return at != std::string::npos &&
           std::sscanf(out.c_str() + at + name.size() + 2, "%lf %lf", &note->luaKiB, &note->residentKiB) == 2;
}

TEST(SceneSwapMemory, AReplacedBigScenesMemoryComesBackWithItsFrame)
{
    const std::string bundle = writeBundle("scene_swap_memory", kSwapBundle);
    ASSERT_FALSE(bundle.empty());
    // No frame count: the script ends the run once its notes are made.
    ProgramRun run({bundle, "--headless"}, withoutLeakCheck({}));
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(300)), 0) << run.output();
    const std::string out = run.output();
    Note start, big, after, later;
    ASSERT_TRUE(readNote(out, "start", &start) && readNote(out, "big", &big) && readNote(out, "after", &after) &&
                readNote(out, "later", &later))
        << out;
    const double luaGrowth = big.luaKiB - start.luaKiB;
    const double residentGrowth = big.residentKiB - start.residentKiB;
    // The scene's 50,000 userdata and their table entries, its sprites and their drawing.
    ASSERT_GT(luaGrowth, 4 * 1024.0) << out;
    ASSERT_GT(residentGrowth, 32 * 1024.0) << out;
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  "Lua KiB start %.0f, big %.0f, after %.0f, later %.0f; resident KiB start %.0f, big %.0f, after "
                  "%.0f, later %.0f",
                  start.luaKiB, big.luaKiB, after.luaKiB, later.luaKiB, start.residentKiB, big.residentKiB,
                  after.residentKiB, later.residentKiB);
    // Generous: a tenth of the growth left over, in the frame right after the replacement.
    EXPECT_LT(after.luaKiB - start.luaKiB, luaGrowth / 10) << figures;
    EXPECT_LT(later.luaKiB - start.luaKiB, luaGrowth / 10) << figures;
    EXPECT_LT(after.residentKiB - start.residentKiB, residentGrowth / 4) << figures;
    EXPECT_LT(later.residentKiB - start.residentKiB, residentGrowth / 4) << figures;
}

} // namespace scene_swap_memory
