// The run ends while engine threads still work for the main thread: twenty WebSockets that
// receive all the time, downloads and HTTP requests that have not finished, requests that fail
// and log on their threads, or voice conversions. Their late deliveries must find no freed
// scheduler, their late lines no callback log being stopped; the exit status is that of a
// normal end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

// Twenty sockets in ping-pong with the echo peer, each answer sent again at once.
const char* const kSockets = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local sockets, opened, received, told = {}, 0, 0, false
for i = 1, 20 do
  local s = tp.WebSocket:create(WS .. '/')
  s:registerScriptHandler(function() opened = opened + 1 s:sendString('echo:' .. i) end, 0)
  s:registerScriptHandler(function() received = received + 1 s:sendString('echo:' .. i) end, 1)
  sockets[i] = s
end
scene:scheduleUpdateWithPriorityLua(function()
  if told or opened < 20 or received < 400 then return end
  told = true
  release_print('receiving: ' .. opened .. ' open')
  if END_BY_SCRIPT then tp.Director:getInstance():endToLua() end
end, 0)
)";

// An update whose one asset stalls half-way, and twenty slow HTTP requests.
const char* const kTransfers = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local ex = tp.AssetsManagerEx:create(ROOT .. 'app/project.manifest', ROOT .. 'storage/')
ex:retain()
local downloading = false
local l = tp.EventListenerAssetsManagerEx:create(ex, function(e)
  if e:getEventCode() == 3 then ex:update() end
  -- The whole update's progress, once the asset's first bytes are in.
  if e:getEventCode() == 5 and e:getAssetId() == '' and e:getMessage() == '' then downloading = true end
end)
tp.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(l, 1)
ex:checkUpdate()
for i = 1, 10 do
  local x = tp.XMLHttpRequest:new()
  x:retain()
  x:open('GET', HTTP .. '/slow?ms=20000')
  x:send()
  tp.HTTPRequest:createWithUrl(function() end, HTTP .. '/slow?ms=20000', tp.kTPHTTPRequestMethodGET):start()
end
local told = false
scene:scheduleUpdateWithPriorityLua(function()
  if told or not downloading then return end
  told = true
  release_print('busy: the asset is downloading')
  if END_BY_SCRIPT then tp.Director:getInstance():endToLua() end
end, 0)
)";

// Twenty requests to a port nobody listens on, each failure starting the next: the workers log
// their error lines all the time, also while the run ends and the callback lines stop.
const char* const kFailures = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local failed, due, told = 0, 20, false
scene:scheduleUpdateWithPriorityLua(function()
  -- The next requests start in the next frame, not inside the failure's delivery.
  for i = 1, due do
    tp.HTTPRequest:createWithUrl(function()
      failed = failed + 1
      due = due + 1
    end, REFUSED, tp.kTPHTTPRequestMethodGET):start()
  end
  due = 0
  if told or failed < 200 then return end
  told = true
  release_print('failing: 200 requests failed')
  if END_BY_SCRIPT then tp.Director:getInstance():endToLua() end
end, 0)
)";

// Twenty voice conversions of a minute of speech each, on threads of their own that post
// their answers to the main thread when done.
const char* const kConversions = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local call = LuaObjcBridge.callStaticMethod
for i = 1, 20 do
  assert(call('voice', 'call', {type = 'convert2amr:', inPath = ROOT .. 'talk.wav',
    outPath = ROOT .. 'out/' .. i .. '.amr', callback = function(ok) release_print('converted ' .. i) end}))
end
release_print('converting: 20 started')
if END_BY_SCRIPT then tp.Director:getInstance():endToLua() end
)";

// A minute of 8 kHz mono 16-bit samples: a tone, as the recorder writes them.
std::string toneWav()
{
    const uint32_t samples = 8000 * 60;
    std::string data;
    data.reserve(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>((i % 16 < 8 ? 1 : -1) * 8000);
        data.push_back(static_cast<char>(v & 0xff));
        data.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    auto u16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(8000) +
           u32(16000) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

// A port that was free on the loopback address a moment ago: a connection to it is refused.
int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

struct BusyCase
{
    const char* name;
    const char* script;
    bool endByScript;
    const char* busyLine;
    // The frames of a run its script does not end.
    const char* frames;
};

void PrintTo(const BusyCase& c, std::ostream* os)
{
    *os << c.name;
}

const BusyCase kBusyCases[] = {
    {"sockets_end_to_lua", kSockets, true, "receiving: 20 open", "100000"},
    {"sockets_last_frame", kSockets, false, "receiving: 20 open", "900"},
    {"transfers_end_to_lua", kTransfers, true, "busy: the asset is downloading", "100000"},
    // Ends before the stalled asset's transfer gives up (five seconds without bytes).
    {"transfers_last_frame", kTransfers, false, "busy: the asset is downloading", "240"},
    {"failures_end_to_lua", kFailures, true, "failing: 200 requests failed", "100000"},
    {"conversions_end_to_lua", kConversions, true, "converting: 20 started", "100000"},
    {"conversions_last_frame", kConversions, false, "converting: 20 started", "3"},
};

class BusyExitTest : public testing::TestWithParam<BusyCase>
{
};

TEST_P(BusyExitTest, TheRunEndsNormallyWhileThreadsStillDeliver)
{
    const BusyCase& c = GetParam();
    const std::string root =
        std::string(TALP_TEST_BINARY_DIR) + "/busy-" + c.name + "-" + std::to_string(getpid()) + "/";
    // Made first, so gone last: after the peers that log into the folder have stopped.
    RemovedAtEnd removed{root};
    const std::string network = std::string(TALP_SOURCE_DIR) + "/tests/network/";
    PythonPeer ws(network + "ws_peer.py", {"--log", root + "ws.log"});
    PythonPeer http(network + "http_peer.py", {});
    // The update's files; the asset's request sends half its bytes, then hangs.
    const std::string urls = "\"packageUrl\":\"http://127.0.0.1:PORT/files\",\"remoteManifestUrl\":\"http://"
                             "127.0.0.1:PORT/project.manifest\",\"remoteVersionUrl\":\"http://127.0.0.1:PORT/"
                             "version.manifest\"";
    ASSERT_TRUE(writeFile(root + "talk.wav", toneWav()) && writeFile(root + "out/.keep", ""));
    ASSERT_TRUE(writeFile(root + "server/files/big.bin", std::string(200000, 'b')));
    PythonPeer update(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py",
                      {"--root", root + "server", "--stall", "/files/big.bin", "--log", root + "update.log"});
    const int wsPort = std::atoi(ws.firstLine.c_str());
    const int httpPort = std::atoi(http.firstLine.c_str());
    const int updatePort = std::atoi(update.firstLine.c_str());
    ASSERT_GT(wsPort, 0);
    ASSERT_GT(httpPort, 0);
    ASSERT_GT(updatePort, 0);
    std::string withPort = urls;
    for (size_t p = withPort.find("PORT"); p != std::string::npos; p = withPort.find("PORT"))
        withPort.replace(p, 4, std::to_string(updatePort));
    ASSERT_TRUE(writeFile(root + "app/project.manifest", "{\"version\":\"1\"," + withPort + ",\"assets\":{}}"));
    ASSERT_TRUE(writeFile(root + "server/version.manifest", "{\"version\":\"2\"}"));
    ASSERT_TRUE(
        writeFile(root + "server/project.manifest",
                  "{\"version\":\"2\"," + withPort + ",\"assets\":{\"big.bin\":{\"md5\":\"0\",\"size\":200000}}}"));

    const int refusedPort = freeLoopbackPort();
    ASSERT_GT(refusedPort, 0);
    const std::string script = "WS = 'ws://127.0.0.1:" + std::to_string(wsPort) + "'\n" +
                               "REFUSED = 'http://127.0.0.1:" + std::to_string(refusedPort) + "/'\n" +
                               "HTTP = 'http://127.0.0.1:" + std::to_string(httpPort) + "'\n" + "ROOT = '" + root +
                               "'\n" + "END_BY_SCRIPT = " + (c.endByScript ? "true" : "false") + "\n" + c.script;
    const std::string bundle = writeBundle(std::string("busy_") + c.name, script);
    ASSERT_FALSE(bundle.empty());
    ProgramRun run({bundle, "--headless", "--frames", c.frames}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    // The update's chain takes several frames after a start-up that, on a machine loaded with
    // other builds, alone took over a minute; a passing run waits only as long as it needs.
    EXPECT_TRUE(run.waitForLine(c.busyLine, std::chrono::seconds(300))) << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Runs, BusyExitTest, testing::ValuesIn(kBusyCases),
                         [](const testing::TestParamInfo<BusyCase>& info) { return std::string(info.param.name); });

} // namespace
