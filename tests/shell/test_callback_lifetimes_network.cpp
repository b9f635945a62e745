// The network objects' script handlers drop the last reference to their own object and collect
// garbage inside the handler (a reconnect after an error, a request forgotten once answered),
// against peers on 127.0.0.1 and a port that refuses; the run then goes on for frames and
// collections, and ends with no sanitizer report and nothing leaked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tests/gamenet/LoopbackPeer.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/RefusingPort.h"

using namespace shell_test;

namespace {

using talp::test::RefusingPort;

// Each case reports once its object has been gone for ten frames: what its handlers heard.
const char* const kHandlersScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local frame, open, waiting = 0, 0, {}
local function collect() collectgarbage() collectgarbage() end
-- text: a string, or a function giving it when the case reports (what came after the drop too).
local function report(name, text)
  waiting[#waiting + 1] = {at = frame, name = name, text = text}
end
local kinds = {[0] = 'open', 'message', 'close', 'error'}

-- One socket whose handler of kind dropKind drops it and collects; the open handler sends first.
local function socketCase(name, url, dropKind, first)
  open = open + 1
  local s = tp.WebSocket:create(url)
  local heard = {}
  for kind = 0, 3 do
    s:registerScriptHandler(function()
      heard[#heard + 1] = kinds[kind]
      if kind == 0 and first and s then s:sendString(first) end
      if kind == dropKind and s then
        s = nil
        collect()
        report(name, function() return 'heard ' .. table.concat(heard, ' ') end)
      end
    end, kind)
  end
end
socketCase('ws error', DOWN_WS, 3)
socketCase('ws open', LIVE_WS, 0)
socketCase('ws message', LIVE_WS, 1, 'echo:one')
socketCase('ws close', LIVE_WS, 2, 'close')

-- A game's reconnect: each error handler drops its socket and makes the next one.
local rounds = 0
local function reconnect()
  local s = tp.WebSocket:create(DOWN_WS)
  s:registerScriptHandler(function()
    rounds = rounds + 1
    s = nil
    collect()
    if rounds < 5 then reconnect() else report('ws reconnect', rounds .. ' errors') end
  end, 3)
end
open = open + 1
reconnect()

local function xhrCase(name, url)
  open = open + 1
  local x = tp.XMLHttpRequest:new()
  x:retain()
  x:open('GET', url)
  x:registerScriptHandler(function()
    local status = x.status
    x:release()
    x = nil
    collect()
    report(name, 'status ' .. status)
  end)
  x:send()
end
xhrCase('xhr', HTTP .. '/status/200')
xhrCase('xhr down', DOWN_HTTP .. '/status/200')

local function requestCase(name, url)
  open = open + 1
  local r
  r = tp.HTTPRequest:createWithUrl(function(ev)
    if ev.name == 'progress' or not r then return end
    local code = ev.request:getResponseStatusCode()
    r = nil
    collect()
    report(name, ev.name .. ' ' .. code)
  end, url, tp.kTPHTTPRequestMethodGET)
  r:start()
end
requestCase('http request', HTTP .. '/status/200')
requestCase('http request down', DOWN_HTTP .. '/status/200')

-- The downloader's error for a version file that cannot be read, reported after the check
-- returned: the script keeps no reference to the manager, as a game that only waits for the answer.
local function assetsCase(name, versionUrl)
  open = open + 1
  local errors = {}
  local am = tp.AssetsManager:create(HTTP .. '/package.zip', versionUrl, tp.FileUtils:getInstance():getWritablePath(),
    function(code) errors[#errors + 1] = code collect() end, function() end, function() end)
  am:checkUpdate()
  am = nil
  collect()
  report(name, function() return 'errors ' .. table.concat(errors, ' ') end)
end
assetsCase('assets manager down', DOWN_HTTP .. '/version')
assetsCase('assets manager missing', HTTP .. '/status/404')

scene:scheduleUpdateWithPriorityLua(function()
  frame = frame + 1
  collect()
  for i = #waiting, 1, -1 do
    if frame >= waiting[i].at + 10 then
      local w = waiting[i]
      release_print('case ' .. w.name .. ': ' .. (type(w.text) == 'function' and w.text() or w.text))
      table.remove(waiting, i)
      open = open - 1
    end
  end
  if open == 0 then
    open = -1
    release_print('network cases done')
    tp.Director:getInstance():endToLua()
  end
end, 0)
)";

TEST(CallbackLifetimesNetwork, HandlersThatDropAndCollectTheirOwnObjectLeaveItAliveUntilTheyReturn)
{
    RefusingPort down;
    PythonPeer ws(std::string(TALP_SOURCE_DIR) + "/tests/network/ws_peer.py", {"--log", "/dev/null"});
    PythonPeer http(std::string(TALP_SOURCE_DIR) + "/tests/network/http_peer.py", {});
    const int wsPort = std::atoi(ws.firstLine.c_str());
    const int httpPort = std::atoi(http.firstLine.c_str());
    ASSERT_GT(wsPort, 0);
    ASSERT_GT(httpPort, 0);
    ASSERT_GT(down.port, 0);
    const std::string at = "127.0.0.1:";
    const std::string script = "LIVE_WS = 'ws://" + at + std::to_string(wsPort) + "/'\n" + "DOWN_WS = 'ws://" + at +
                               std::to_string(down.port) + "/'\n" + "HTTP = 'http://" + at + std::to_string(httpPort) +
                               "'\n" + "DOWN_HTTP = 'http://" + at + std::to_string(down.port) + "'\n" +
                               kHandlersScript;
    const std::string bundle = writeBundle("callback_lifetimes_network", script);
    ASSERT_FALSE(bundle.empty());

    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    // Start-up on a loaded machine, more under the sanitizer; the cases themselves take frames.
    ASSERT_TRUE(run.waitForLine("network cases done", std::chrono::seconds(240))) << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    std::vector<std::string> cases;
    for (const std::string& line : run.lines())
        if (line.find("case ") != std::string::npos) cases.push_back(line.substr(line.find("case ")));
    std::sort(cases.begin(), cases.end());
    // A socket collected in its error handler is gone before the close that follows the error.
    const std::vector<std::string> expected = {
        "case assets manager down: errors 1",
        "case assets manager missing: errors 1",
        "case http request down: failed 0",
        "case http request: completed 200",
        "case ws close: heard open close",
        "case ws error: heard error",
        "case ws message: heard open message",
        "case ws open: heard open",
        "case ws reconnect: 5 errors",
        "case xhr down: status 0",
        "case xhr: status 200",
    };
    EXPECT_EQ(cases, expected) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    // The requests that failed say so in a line each, with what they asked for.
    const std::string refused = "http://" + at + std::to_string(down.port) + "/status/200 failed: ";
    EXPECT_NE(out.find("XMLHttpRequest: GET " + refused), std::string::npos) << out;
    EXPECT_NE(out.find("HTTPRequest: " + refused), std::string::npos) << out;
}

std::string littleEndian(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

// A game frame (command 23) with a game header of recog and the payload.
std::string gameFrame(int32_t recog, const std::string& payload)
{
    const std::string data = littleEndian(uint32_t(recog), 4) + std::string(8, '\0') + payload;
    return std::string("\x44\xFF\x44\xFF", 4) + char(9) + char(23) + littleEndian(uint32_t(data.size()), 2) +
           littleEndian(1, 4) + data;
}

// Twenty sockets that never connected and are dropped; one connected socket dropped while
// running, which still hears its server until the server hangs up; and one the script closes
// and drops inside its own event.
const char* const kGameSocketsScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local function collect() collectgarbage() collectgarbage() end
for i = 1, 20 do
  local s = zqSocket:create(1, 2)
  s:connect('127.0.0.1', DOWN)
end
collect()
local phase, frame, endAt = 'dropped', 0, nil
local second
function net_socket_event(t, h, g, data, len)
  release_print('socket event ' .. phase .. ' ' .. t .. (data and (' ' .. data) or ''))
  collect()
  if phase == 'dropped' and t == 3 then
    phase = 'second'
    second = zqSocket:create(1, 2)
    release_print('second connect ' .. second:connect('127.0.0.1', PORT))
  elseif phase == 'second' and t == 0 then
    second:close()
    second = nil
    collect()
    endAt = frame + 10
  end
end
local live = zqSocket:create(1, 2)
release_print('live connect ' .. live:connect('127.0.0.1', PORT))
live = nil
collect()
release_print('live socket dropped')
scene:scheduleUpdateWithPriorityLua(function()
  frame = frame + 1
  collect()
  if endAt and frame >= endAt then
    endAt = nil
    release_print('game sockets done')
    tp.Director:getInstance():endToLua()
  end
end, 0)
)";

TEST(CallbackLifetimesNetwork, GameSocketsTheScriptDropsAreFreedOnceClosed)
{
    RefusingPort down;
    LoopbackPeer server;
    const std::string bundle = writeBundle("callback_lifetimes_game_sockets",
                                           "PORT = " + std::to_string(server.port) +
                                               "\nDOWN = " + std::to_string(down.port) + "\n" + kGameSocketsScript);
    ASSERT_FALSE(bundle.empty());
    // The leak check stays on: every socket the script made is gone by the end.
    ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForLine("live socket dropped", std::chrono::seconds(240))) << run.output();
    // Dropped, the running socket still delivers what its server sends, and its close.
    ASSERT_TRUE(server.accept(60000) && server.write(gameFrame(7, "after drop"))) << run.output();
    ASSERT_TRUE(run.waitForLine("socket event dropped 0 after drop", std::chrono::seconds(60))) << run.output();
    server.closeConnection();
    ASSERT_TRUE(run.waitForLine("socket event dropped 3", std::chrono::seconds(60))) << run.output();
    ASSERT_TRUE(run.waitForLine("second connect 0", std::chrono::seconds(60))) << run.output();
    ASSERT_TRUE(server.accept(60000) && server.write(gameFrame(8, "closed in its event"))) << run.output();
    ASSERT_TRUE(run.waitForLine("socket event second 0 closed in its event", std::chrono::seconds(60))) << run.output();
    ASSERT_TRUE(run.waitForLine("game sockets done", std::chrono::seconds(60))) << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
