// A bundle makes a hundred HTTPS requests in one frame (XMLHttpRequest and HTTPRequest, half
// each) to a loopback peer whose certificate a test authority issued: each ends with exactly one
// answer, and none with an error or a second event.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestAuthority.h"

using namespace shell_test;

namespace {

// Indexes 1 to 50 are XMLHttpRequests and 51 to 100 HTTPRequests, and both kinds report through
// settle. Only the first event of an index raises ended, so answered plus errors equals ended, and
// a repeat raises twice alone. The update callback starts counting quiet frames once ended reaches
// 100 and prints at exactly the 30th, so the report comes once. BASE is a global the test puts in
// front of this text.
const char* const kBurstScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local AT_ONCE = 100
local answered, errors, twice, ended, quietFrames = 0, 0, 0, 0, 0
local seen, held = {}, {}
local function settle(i, ok)
  if seen[i] then twice = twice + 1 return end
  seen[i] = true
  ended = ended + 1
  if ok then answered = answered + 1 else errors = errors + 1 end
end
for i = 1, AT_ONCE / 2 do
  local x = tp.XMLHttpRequest:new()
  x:retain()
  x:open('GET', BASE .. '/status/200')
  x:registerScriptHandler(function()
    settle(i, x.status == 200)
    x:release()
  end)
  x:send()
end
for i = AT_ONCE / 2 + 1, AT_ONCE do
  local r = tp.HTTPRequest:createWithUrl(function(ev)
    if ev.name == 'progress' then return end
    settle(i, ev.name == 'completed' and ev.request:getResponseStatusCode() == 200)
  end, BASE .. '/status/200', tp.kTPHTTPRequestMethodGET)
  held[#held + 1] = r
  r:start()
end
scene:scheduleUpdateWithPriorityLua(function()
  if ended < AT_ONCE then return end
  -- A while longer: an event heard twice would come now.
  quietFrames = quietFrames + 1
  if quietFrames == 30 then
    release_print(string.format('burst: %d answered, %d errors, %d twice', answered, errors, twice))
    held = {}
    tp.Director:getInstance():endToLua()
  end
end, 0)
)";

TEST(ConcurrentHttps, AHundredRequestsAtOnceEachEndWithOneAnswer)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/https-burst-" + std::to_string(getpid());
    // Declared ahead of the peer and the program, so it is destroyed after both and the
    // certificate files outlast them.
    RemovedAtEnd removed{dir};
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(test_authority::make(dir, "Burst"));
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/network/http_peer.py",
                    {"--cert", dir + "/Burst-peer.pem", "--key", dir + "/Burst-peer.key"});
    // The peer's first line is its port; atoi turns an empty or non-numeric line into 0, which the
    // next check rejects.
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    const std::string bundle =
        writeBundle("https_burst", "BASE = 'https://127.0.0.1:" + std::to_string(port) + "'\n" + kBurstScript);
    ASSERT_FALSE(bundle.empty());

    // The engine's default store is OpenSSL's, which this names: the test authority alone.
    ProgramRun program({bundle, "--headless", "--frames", "100000"},
                       {"DISPLAY=", "SSL_CERT_FILE=" + dir + "/Burst-ca.pem"});
    ASSERT_TRUE(program.started());
    // An EXPECT, so that after a wrong count or a timeout the exit status and output are still
    // checked.
    EXPECT_TRUE(program.waitForLine("burst: 100 answered, 0 errors, 0 twice", std::chrono::seconds(240)))
        << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    // Taken after the exit, so that it also holds what is printed during shutdown, such as a
    // sanitizer's leak report.
    const std::string out = program.output();
    EXPECT_EQ(out.find("failed:"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

} // namespace
