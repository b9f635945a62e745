// A scene change while a transition runs, for every transition kind the bindings offer, under
// the program: replaced by a scene or by another transition, popped, a scene pushed over it and
// popped again, finished by the script. The transition's own actions (on both scenes, its proxies
// and pictures) call back into it: once it is left they stop, the scene asked for runs, and every
// scene's enters and exits pair up, collecting garbage every frame.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace scene_change_mid_transition {

// Steps the script's coroutine `run` once a frame; an error it raises is told and ends the program.
const char* const kEachFrame = R"lua(
local done = false
director:getScheduler():scheduleScriptFunc(function()
  if done then return end
  local ok, message = pcall(run)
  if not ok then
    done = true
    release_print('raised ' .. tostring(message))
    director:endToLua()
  end
end, 0, false)
)lua";

// For each kind: a base scene, a transition to s1 made and run (pushed in the pop mode), and
// three frames later the change of the mode; the checks come once the scene asked for runs,
// fourteen frames on at the earliest (every transition of 0.1 s has ended by then at 60 frames a
// second). A loaded machine draws fewer frames a second, each one longer: the checks wait for
// the state, at most 134 frames, rather than for a count of frames.
const char* const kScript = R"lua(
local director = tp.Director:getInstance()
-- Every transition kind the bindings offer, with the arguments its create needs.
local kinds = {
  {'TransitionScene', plain = true}, {'TransitionSceneOriented', 0, plain = true}, {'TransitionRotoZoom'},
  {'TransitionJumpZoom'}, {'TransitionMoveInL'}, {'TransitionMoveInR'}, {'TransitionMoveInT'},
  {'TransitionMoveInB'}, {'TransitionSlideInL'}, {'TransitionSlideInR'}, {'TransitionSlideInB'},
  {'TransitionSlideInT'}, {'TransitionShrinkGrow'}, {'TransitionFlipX'}, {'TransitionFlipY'},
  {'TransitionFlipAngular'}, {'TransitionZoomFlipX'}, {'TransitionZoomFlipY'}, {'TransitionZoomFlipAngular'},
  {'TransitionFade'}, {'TransitionCrossFade'}, {'TransitionTurnOffTiles'}, {'TransitionSplitCols'},
  {'TransitionSplitRows'}, {'TransitionFadeTR'}, {'TransitionFadeBL'}, {'TransitionFadeUp'},
  {'TransitionFadeDown'}, {'TransitionPageTurn', false}, {'TransitionPageTurn', true},
  {'TransitionProgress'}, {'TransitionProgressRadialCCW'}, {'TransitionProgressRadialCW'},
  {'TransitionProgressHorizontal'}, {'TransitionProgressVertical'}, {'TransitionProgressInOut'},
  {'TransitionProgressOutIn'},
}
-- Each scene counts its own events.
local counts = {}
local function watched(name)
  local s = tp.Scene:create()
  s:addChild(tp.LayerColor:create({r = 200, g = 0, b = 0, a = 255}, 64, 64))
  local c = {}
  s:registerScriptHandler(function(event) c[event] = (c[event] or 0) + 1 end)
  counts[name] = c
  return s
end
local wrong = 0
local function check(what, ok)
  if not ok then
    wrong = wrong + 1
    release_print('wrong: ' .. what)
  end
end
local function frames(n)
  for i = 1, n do
    collectgarbage()
    coroutine.yield()
  end
end
-- Frames until the scene runs, fourteen at least and 134 at most.
local function settle(scene)
  frames(14)
  for i = 1, 120 do
    if director:getRunningScene() == scene then return end
    frames(1)
  end
end
local root = watched('root')
director:runWithScene(root)
local run = coroutine.wrap(function()
  frames(2)
  for _, kind in ipairs(kinds) do
    local name = kind[1] .. (kind[2] ~= nil and ('(' .. tostring(kind[2]) .. ')') or '')
    local base = watched('base')
    director:replaceScene(base)
    frames(2)
    local s1, s2 = watched('s1')
    local t
    if kind[2] ~= nil then t = tp[kind[1]]:create(0.1, s1, kind[2]) else t = tp[kind[1]]:create(0.1, s1) end
    if mode == 'pop' then director:pushScene(t) else director:replaceScene(t) end
    frames(3)
    local expect, expectName
    s2 = watched('s2')
    if mode == 'replace' then
      director:replaceScene(s2)
      expect, expectName = s2, 's2'
    elseif mode == 'transition' then
      director:replaceScene(tp.TransitionCrossFade:create(0.1, s2))
      expect, expectName = s2, 's2'
    elseif mode == 'pop' then
      director:popScene()
      expect, expectName = base, 'base'
    elseif mode == 'pushpop' then
      director:pushScene(s2)
      frames(3)
      director:popScene()
      expect, expectName = kind.plain and t or s1, not kind.plain and 's1' or nil
    elseif mode == 'finish' then
      if director:getRunningScene() == t then t:finish() end
      expect, expectName = s1, 's1'
    end
    t, s1, s2 = nil, nil, nil
    settle(expect)
    local running = director:getRunningScene()
    check(name .. ' ' .. mode .. ': the running scene', running == expect)
    expect = nil
    if expectName then
      local c = counts[expectName]
      check(name .. ' ' .. mode .. ': ' .. expectName .. ' runs, entered ' .. (c.enter or 0) .. ' exited ' .. (c.exit or 0),
            (c.enter or 0) - (c.exit or 0) == 1)
    end
    for _, scene in ipairs({'base', 's1', 's2'}) do
      local c = counts[scene]
      check(name .. ' ' .. mode .. ': ' .. scene .. ' entered ' .. (c.enter or 0) .. ' exited ' .. (c.exit or 0),
            (c.enter or 0) - (c.exit or 0) <= 1 and (c.exit or 0) <= (c.enter or 0))
    end
    running = nil
  end
  release_print('every kind changed mid-way: ' .. #kinds .. ', wrong: ' .. wrong)
  director:endToLua()
end)
)lua";

const char* const kModes[] = {"replace", "transition", "pop", "pushpop", "finish"};

class SceneChangeMidTransition : public testing::TestWithParam<const char*>
{
};

TEST_P(SceneChangeMidTransition, TheSceneAskedForRunsAndEveryEnterHasItsExit)
{
    const std::string mode = GetParam();
    const std::string bundle =
        writeBundle("mid_transition_" + mode, "local mode = '" + mode + "'\n" + std::string(kScript) + kEachFrame);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(240)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("every kind changed mid-way: 37, wrong: 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("raised "), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(, SceneChangeMidTransition, testing::ValuesIn(kModes),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A finish that comes when the transition no longer decides what runs (it has handed over, or it
// never ran) leaves every scene as it was: the scene under the transition, popped back to, is
// shown, and so is the running scene. The waits are for states, bounded in frames.
const char* const kFinishLateScript = R"lua(
local director = tp.Director:getInstance()
local function scene()
  local s = tp.Scene:create()
  s:addChild(tp.LayerColor:create({r = 200, g = 0, b = 0, a = 255}, 64, 64))
  return s
end
local function waitFor(what, ok)
  for i = 1, 600 do
    if ok() then return end
    coroutine.yield()
  end
  error('never ' .. what)
end
local base = scene()
director:runWithScene(base)
local run = coroutine.wrap(function()
  coroutine.yield()
  local s1 = scene()
  local t = tp.TransitionFade:create(0.1, s1)
  director:pushScene(t)
  -- Finished in every frame it is the running scene: the last of these comes after its
  -- hand-over, in the frame the director has yet to switch to s1.
  waitFor('ran s1', function()
    if director:getRunningScene() == t then t:finish() end
    return director:getRunningScene() == s1
  end)
  t = nil
  for i = 1, 3 do
    collectgarbage()
    coroutine.yield()
  end
  release_print('after a late finish: s1 runs ' .. tostring(director:getRunningScene() == s1))
  director:popScene()
  waitFor('ran the base again', function() return director:getRunningScene() == base end)
  release_print('the base popped back to is shown: ' .. tostring(base:isVisible()))
  local unused = tp.TransitionMoveInL:create(0.1, scene())
  unused:finish()
  for i = 1, 3 do coroutine.yield() end
  release_print('after an unused finish: the base runs ' .. tostring(director:getRunningScene() == base) ..
                ', shown ' .. tostring(base:isVisible()))
  director:endToLua()
end)
)lua";

TEST(TransitionFinishedLate, ItChangesNoSceneAndHidesNone)
{
    const std::string bundle = writeBundle("transition_finished_late", std::string(kFinishLateScript) + kEachFrame);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    const std::string out = run.output();
    for (const char* line : {"after a late finish: s1 runs true", "the base popped back to is shown: true",
                             "after an unused finish: the base runs true, shown true"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("raised "), std::string::npos) << out;
}

} // namespace scene_change_mid_transition
