// An error raised in any kind of callback the engine makes into scripts (an action's CallFunc, a
// node's update, a scheduler function, an event listener, a node event, a physics contact, a
// widget's data source, an audio finish callback and the network handlers) is reported alike:
// one [LUA ERROR] report with its place, the frames go on, and the run ends with status 3.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "ProgramRun.h"
#include "tests/gamenet/LoopbackPeer.h"
#include "tests/support/RefusingPort.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace callback_errors {

using talp::test::RefusingPort;

// `boom` raises "boom from KIND"; `everyFrame(f)` runs f each frame on a node of its own. The
// case's setup makes the engine call boom back; the run ends ten frames after, or after 600
// frames without it.
const char kPrelude[] = R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:createWithPhysics()
director:runWithScene(scene)
local function boom() called = true error('boom from ' .. KIND) end
local function everyFrame(f)
  local n = tp.Node:create()
  scene:addChild(n)
  n:scheduleUpdateWithPriorityLua(f, 1)
end
local frames, after = 0, 0
local ticker = tp.Node:create()
scene:addChild(ticker)
ticker:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if called then after = after + 1 end
  if after == 10 then release_print('the frames went on') director:endToLua() end
  if frames == 600 and not called then release_print('never called back') director:endToLua() end
end, 0)
)lua";

struct CallbackCase
{
    const char* kind;
    const char* setup; // DOWN is a port that refuses, PORT one that accepts and hangs up
    bool peer;         // the case connects to PORT
};

void PrintTo(const CallbackCase& c, std::ostream* os)
{
    *os << c.kind;
}

const CallbackCase kCases[] = {
    {"action", R"lua(
local n = tp.Node:create()
scene:addChild(n)
n:runAction(tp.Sequence:create(tp.DelayTime:create(0.01), tp.CallFunc:create(boom))))lua",
     false},
    {"update", "everyFrame(boom)", false},
    {"scheduler", "director:getScheduler():scheduleScriptFunc(boom, 0, false)", false},
    {"listener", R"lua(
director:getEventDispatcher():addEventListenerWithFixedPriority(tp.EventListenerCustom:create('boom', boom), 1)
everyFrame(function() director:getEventDispatcher():dispatchEvent(tp.EventCustom:new('boom')) end))lua",
     false},
    {"node_event", R"lua(
everyFrame(function()
  local n = tp.Node:create()
  n:registerScriptHandler(function(event) if event == 'enter' then boom() end end)
  scene:addChild(n)
end))lua",
     false},
    // A ball that starts on the ground: the contact begins at the first step.
    {"physics_contact", R"lua(
local function body(node, physics, x, y)
  physics:setContactTestBitmask(0xFFFFFFFF)
  node:setPhysicsBody(physics)
  node:setPosition(x, y)
  scene:addChild(node)
end
local ground = tp.PhysicsBody:createBox({width = 400, height = 20})
ground:setDynamic(false)
body(tp.Node:create(), ground, 200, 100)
body(tp.Node:create(), tp.PhysicsBody:createCircle(10), 200, 115)
local contacts = tp.EventListenerPhysicsContact:create()
contacts:registerScriptHandler(boom, 53)
scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(contacts, scene))lua",
     false},
    {"table_view", R"lua(
local tb = tp.TableView:create({width = 100, height = 100})
tb:registerScriptHandler(boom, 8)
tb:registerScriptHandler(function() return 20, 100 end, 6)
tb:registerScriptHandler(function() return tp.TableViewCell:new() end, 7)
scene:addChild(tb)
everyFrame(function() tb:reloadData() end))lua",
     false},
    // A file no decoder opens ends before it starts, and its finish callback runs.
    {"audio", R"lua(
local played
everyFrame(function()
  if played then return end
  played = tpexp.AudioEngine:play2d('res/broken.wav')
  tpexp.AudioEngine:setFinishCallback(played, boom)
end))lua",
     false},
    {"xhr", R"lua(
xhr = tp.XMLHttpRequest:new()
xhr:open('GET', 'http://127.0.0.1:' .. DOWN .. '/')
xhr:registerScriptHandler(boom)
xhr:send())lua",
     false},
    {"http_request", R"lua(
request = tp.HTTPRequest:createWithUrl(function(ev) if ev.name ~= 'progress' then boom() end end,
  'http://127.0.0.1:' .. DOWN .. '/', tp.kTPHTTPRequestMethodGET)
request:start())lua",
     false},
    {"websocket", R"lua(
socket = tp.WebSocket:create('ws://127.0.0.1:' .. DOWN .. '/')
socket:registerScriptHandler(boom, 3))lua",
     false},
    {"game_socket", R"lua(
net_socket_event = boom
socket = zqSocket:create(1, 2)
socket:connect('127.0.0.1', PORT))lua",
     true},
};

class CallbackErrors : public testing::TestWithParam<CallbackCase>
{
};

TEST_P(CallbackErrors, AreReportedAndTheRunEndsWithStatus3)
{
    const CallbackCase& c = GetParam();
    RefusingPort down;
    LoopbackPeer peer;
    ASSERT_GT(down.port, 0);
    const std::string mainLua = std::string("KIND = '") + c.kind + "'\nDOWN = " + std::to_string(down.port) +
                                "\nPORT = " + std::to_string(peer.port) + "\n" + kPrelude + c.setup + "\n";
    const std::string bundle = writeBundle(std::string("callback_error_") + c.kind, mainLua);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/broken.wav", "RIFF but not a wave file"));
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY=", "ALSOFT_DRIVERS=null"});
    ASSERT_TRUE(run.started());
    if (c.peer) {
        // Accepted and hung up on: the socket's close reaches the script.
        ASSERT_TRUE(peer.accept(60000)) << run.output();
        peer.closeConnection();
    }
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 3) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find(std::string("[LUA ERROR] [string \"src/main.lua\"]:8: boom from ") + c.kind +
                       "\n  at src/main.lua:8\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("corvane_halder: the bundle's scripts failed (see the log above)"), std::string::npos) << out;
    EXPECT_NE(out.find("[LUA-print] the frames went on"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(, CallbackErrors, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.kind); });

} // namespace callback_errors
