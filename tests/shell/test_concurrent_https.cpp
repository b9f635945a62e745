// A bundle sends twenty HTTPS requests at once (XMLHttpRequest and HTTPRequest) to a
// self-signed loopback peer, which must all be refused, and twenty to a peer whose
// certificate a test authority issued, which must all be answered; ten rounds each, while
// CPU hogs keep the machine busy, as the handshakes' certificate loading raced. And secure
// WebSockets connect while textures load in the background, and the run ends under them; one
// opens while others wait on a peer that never answers TLS.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/SilentPeer.h"

using namespace shell_test;

namespace {

const char* const kRoundsScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local ROUNDS, AT_ONCE = 10, 20
local round, phase, pending, refused, answered = 0, 'untrusted', 0, 0, 0
local held = {}
local function settle(ok)
  if ok then answered = answered + 1 else refused = refused + 1 end
  pending = pending - 1
end
local function launch(base)
  pending, refused, answered = AT_ONCE, 0, 0
  for i = 1, AT_ONCE / 2 do
    local x = tp.XMLHttpRequest:new()
    x:retain()
    x:open('GET', base .. '/status/200')
    x:registerScriptHandler(function()
      settle(x.status == 200)
      x:release()
    end)
    x:send()
  end
  for i = 1, AT_ONCE / 2 do
    local r = tp.HTTPRequest:createWithUrl(function(ev)
      if ev.name == 'completed' then settle(ev.request:getResponseStatusCode() == 200)
      elseif ev.name ~= 'progress' then settle(false) end
    end, base .. '/status/200', tp.kTPHTTPRequestMethodGET)
    held[#held + 1] = r
    r:start()
  end
end
scene:scheduleUpdateWithPriorityLua(function()
  if pending > 0 then return end
  if round > 0 then
    release_print(string.format('round %d %s: %d refused, %d answered', round, phase, refused, answered))
  end
  if phase == 'untrusted' and round > 0 then
    phase = 'trusted'
    launch(TRUSTED)
    return
  end
  held = {}
  if round == ROUNDS then
    tp.Director:getInstance():endToLua()
    pending = 1
    return
  end
  round = round + 1
  phase = 'untrusted'
  launch(UNTRUSTED)
end, 0)
)";

// Eight secure sockets in ping-pong with the echo peer, each made while the script asks for
// textures by name (the path cache grows on the main thread as the workers start); once all
// are open and busy, more textures are asked for and the run ends in that frame.
const char* const kSecureSocketsScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local cache = tp.Director:getInstance():getTextureCache()
local SOCKETS = 8
local sockets, opened, received, loaded, told = {}, 0, 0, 0, false
local function load(name)
  cache:addImageAsync(name, function(t) if t then loaded = loaded + 1 end end)
end
for i = 1, SOCKETS do
  local s = tp.WebSocket:create(WSS .. '/')
  s:registerScriptHandler(function() opened = opened + 1 s:sendString('echo:' .. i) end, 0)
  s:registerScriptHandler(function() received = received + 1 s:sendString('echo:' .. i) end, 1)
  sockets[i] = s
  for j = 1, 4 do load('tex/' .. ((i - 1) * 4 + j) .. '.png') end
end
scene:scheduleUpdateWithPriorityLua(function()
  if told or opened < SOCKETS or received < 10 * SOCKETS or loaded < 4 * SOCKETS then return end
  told = true
  release_print(string.format('busy: %d open, %d textures', opened, loaded))
  for k = 4 * SOCKETS + 1, 8 * SOCKETS do load('tex/' .. k .. '.png') end
  tp.Director:getInstance():endToLua()
end, 0)
)";

// Three sockets to a peer that never answers TLS (a chat server that hangs); once the test
// has their connections, one to the echo peer (the lobby), told as it is made and as it opens.
const char* const kSilentPeerScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
-- Held by a global: sockets the script no longer reaches may be collected, and closed.
stalled = {}
local lobby
for i = 1, 3 do
  local s = tp.WebSocket:create(SILENT .. '/chat')
  s:registerScriptHandler(function() release_print('chat ' .. i .. ' closed') end, 2)
  s:registerScriptHandler(function() release_print('chat ' .. i .. ' failed') end, 3)
  stalled[i] = s
end
scene:scheduleUpdateWithPriorityLua(function()
  if lobby then return end
  local go = io.open(GO)
  if not go then return end
  go:close()
  lobby = tp.WebSocket:create(WSS .. '/lobby')
  lobby:registerScriptHandler(function()
    release_print('lobby open')
    lobby:sendString('echo:hello')
  end, 0)
  lobby:registerScriptHandler(function(text)
    release_print('lobby says ' .. text)
    tp.Director:getInstance():endToLua()
  end, 1)
  release_print('lobby made')
end, 0)
)";

// One red pixel.
const unsigned char kPixelPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                   0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
                                   0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
                                   0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A test authority, and a certificate for 127.0.0.1 that it issued.
bool makeAuthority(const std::string& dir)
{
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    return writeFile(dir + "/san.cnf", "subjectAltName=IP:127.0.0.1\n") &&
           run("openssl req -x509" + ec + " -days 2 -subj /CN=TestAuthority -keyout " + dir + "/ca.key -out " + dir +
               "/ca.pem") &&
           run("openssl req" + ec + " -subj /CN=127.0.0.1 -keyout " + dir + "/peer.key -out " + dir + "/peer.csr") &&
           run("openssl x509 -req -days 2 -in " + dir + "/peer.csr -CA " + dir + "/ca.pem -CAkey " + dir +
               "/ca.key -CAcreateserial -extfile " + dir + "/san.cnf -out " + dir + "/peer.pem");
}

size_t lineCount(const std::string& path)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

// Spinning children that keep every core busy until the hog is destroyed.
class CpuHog
{
public:
    explicit CpuHog(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Bounded: a hog left behind by a killed test ends by itself.
                alarm(300);
                for (volatile unsigned long n = 0;; n = n + 1) {
                }
            }
            if (pid > 0) _pids.push_back(pid);
        }
    }
    ~CpuHog()
    {
        for (pid_t pid : _pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> _pids;
};

TEST(ConcurrentHttps, UntrustedPeersAreRefusedAndTrustedOnesAnsweredInEveryRound)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/https-" + std::to_string(getpid());
    // Made first, so gone last: after the peers that log into the folder have stopped.
    RemovedAtEnd removed{dir};
    ASSERT_TRUE(writeFile(dir + "/untrusted.log", "") && writeFile(dir + "/trusted.log", ""));
    ASSERT_TRUE(makeAuthority(dir));
    const std::string peerScript = std::string(TALP_SOURCE_DIR) + "/tests/network/http_peer.py";
    const std::string fixtures = std::string(TALP_SOURCE_DIR) + "/tests/fixtures/network";
    PythonPeer untrusted(peerScript, {"--cert", fixtures + "/loopback-cert.pem", "--key",
                                      fixtures + "/loopback-key.pem", "--log", dir + "/untrusted.log"});
    PythonPeer trusted(peerScript,
                       {"--cert", dir + "/peer.pem", "--key", dir + "/peer.key", "--log", dir + "/trusted.log"});
    const int untrustedPort = std::atoi(untrusted.firstLine.c_str());
    const int trustedPort = std::atoi(trusted.firstLine.c_str());
    ASSERT_GT(untrustedPort, 0);
    ASSERT_GT(trustedPort, 0);

    const std::string script = "UNTRUSTED = 'https://127.0.0.1:" + std::to_string(untrustedPort) + "'\n" +
                               "TRUSTED = 'https://127.0.0.1:" + std::to_string(trustedPort) + "'\n" + kRoundsScript;
    const std::string bundle = writeBundle("concurrent_https", script);
    ASSERT_FALSE(bundle.empty());

    // One hog per core this test may run on, at least two and at most six: every core stays
    // busy, and on a two-core machine the other tests running beside this one are not starved.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int coreCount = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 6;
    CpuHog hog(std::clamp(coreCount, 2, 6));
    // The engine's default store is OpenSSL's, which this names: the test authority alone.
    ProgramRun program({bundle, "--headless", "--frames", "100000"}, {"DISPLAY=", "SSL_CERT_FILE=" + dir + "/ca.pem"});
    ASSERT_TRUE(program.started());
    for (int round = 1; round <= 10; ++round) {
        const std::string r = "round " + std::to_string(round);
        EXPECT_TRUE(program.waitForLine(r + " untrusted: 20 refused, 0 answered", std::chrono::seconds(60)))
            << program.output();
        EXPECT_TRUE(program.waitForLine(r + " trusted: 0 refused, 20 answered", std::chrono::seconds(60)))
            << program.output();
    }
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    const std::string out = program.output();
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    // No refused handshake got as far as a request; every trusted one did.
    EXPECT_EQ(lineCount(dir + "/untrusted.log"), 0u);
    EXPECT_EQ(lineCount(dir + "/trusted.log"), 200u);
}

// The sockets' workers share nothing unlocked with the main thread (its path cache, its file
// service) and the run ends cleanly while they are busy; the thread sanitizer's run of this
// case has it report nothing.
TEST(ConcurrentHttps, SecureSocketsConnectWhileTexturesLoadAndTheRunEndsUnderThem)
{
    const std::string fixtures = std::string(TALP_SOURCE_DIR) + "/tests/fixtures/network";
    PythonPeer peer(
        std::string(TALP_SOURCE_DIR) + "/tests/network/ws_peer.py",
        {"--log", "/dev/null", "--cert", fixtures + "/loopback-cert.pem", "--key", fixtures + "/loopback-key.pem"});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);

    const std::string bundle =
        writeBundle("secure_sockets_" + std::to_string(getpid()),
                    "WSS = 'wss://127.0.0.1:" + std::to_string(port) + "'\n" + kSecureSocketsScript);
    ASSERT_FALSE(bundle.empty());
    RemovedAtEnd removed{bundle};
    // The socket's authorities are the bundle's "wssca.pem".
    std::ifstream authority(fixtures + "/loopback-cert.pem", std::ios::binary);
    std::stringstream pem;
    pem << authority.rdbuf();
    ASSERT_TRUE(writeFile(bundle + "/wssca.pem", pem.str()));
    const std::string pixel(reinterpret_cast<const char*>(kPixelPng), sizeof kPixelPng);
    for (int i = 1; i <= 64; ++i)
        ASSERT_TRUE(writeFile(bundle + "/tex/" + std::to_string(i) + ".png", pixel));

    // The run ends under the workers: the TLS contexts they still hold are the process's to drop.
    ProgramRun program({bundle, "--headless", "--frames", "100000"}, withoutLeakCheck({"DISPLAY="}));
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.waitForLine("busy: 8 open, 32 textures", std::chrono::seconds(120))) << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    const std::string out = program.output();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
}

// A game whose chat server hangs in its TLS handshake still reaches its lobby server at once:
// the lobby's socket opens well within a second of its making (the library's handshake
// time-out, which the chat sockets wait out, is several), before any chat socket gives up.
TEST(ConcurrentHttps, ASecureSocketOpensWhileOthersWaitOnAPeerThatNeverAnswersTls)
{
    const std::string fixtures = std::string(TALP_SOURCE_DIR) + "/tests/fixtures/network";
    PythonPeer peer(
        std::string(TALP_SOURCE_DIR) + "/tests/network/ws_peer.py",
        {"--log", "/dev/null", "--cert", fixtures + "/loopback-cert.pem", "--key", fixtures + "/loopback-key.pem"});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    SilentPeer silent;
    ASSERT_GT(silent.port, 0);

    const std::string name = "silent_peer_" + std::to_string(getpid());
    const std::string go = std::string(TALP_TEST_BINARY_DIR) + "/" + name + ".go";
    const std::string bundle = writeBundle(name, "SILENT = 'wss://127.0.0.1:" + std::to_string(silent.port) +
                                                     "'\nWSS = 'wss://127.0.0.1:" + std::to_string(port) + "'\nGO = '" +
                                                     go + "'\n" + kSilentPeerScript);
    ASSERT_FALSE(bundle.empty());
    RemovedAtEnd removed{bundle}, removedGo{go};
    std::ifstream authority(fixtures + "/loopback-cert.pem", std::ios::binary);
    std::stringstream pem;
    pem << authority.rdbuf();
    ASSERT_TRUE(writeFile(bundle + "/wssca.pem", pem.str()));

    // The run ends while the chat sockets still wait: their TLS contexts are the process's to drop.
    ProgramRun program({bundle, "--headless", "--frames", "100000"}, withoutLeakCheck({"DISPLAY="}));
    ASSERT_TRUE(program.started());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(silent.take(60000)) << program.output();
    }
    // Their handshakes begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(writeFile(go, ""));
    ASSERT_TRUE(program.waitForLine("lobby made", std::chrono::seconds(60))) << program.output();
    const auto made = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.waitForLine("lobby open", std::chrono::seconds(60))) << program.output();
    const auto took = std::chrono::steady_clock::now() - made;
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
        << program.output();
    EXPECT_TRUE(program.waitForLine("lobby says echo:hello", std::chrono::seconds(60))) << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    const std::string out = program.output();
    // Not one chat socket had given up by then.
    EXPECT_EQ(out.find("chat "), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
