// libcurl, with the TLS, SSH, LDAP and RTMP libraries it needs, is opened by the program only
// when a bundle first makes an HTTP request: a bundle that makes none runs without them in its
// memory map, and one that asks a loopback peer gets its answer with libcurl mapped after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

// Reports on the watched libraries and calls the case's onFrame(n) every frame.
const std::string kReportCurlMaps = mapsReporter({"libcurl.so.4", "libssh2", "librtmp", "libldap"}) + R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  onFrame(frames)
end, 0)
)";

struct CurlCase
{
    const char* name;
    // Defines onFrame(n) and reports; HTTP is the loopback peer's address.
    const char* script;
    // The lines the run must print, in this order.
    std::vector<std::string> lines;
};

void PrintTo(const CurlCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kAbsent = "libcurl.so.4=absent libssh2=absent librtmp=absent libldap=absent";
const char* const kLoaded = "libcurl.so.4=loaded libssh2=loaded librtmp=loaded libldap=loaded";

const CurlCase kCurlCases[] = {
    {"no_request",
     // A request object that is opened but never sent asks for nothing.
     "local x = tp.XMLHttpRequest:new()\n"
     "x:open('GET', HTTP .. '/status/200')\n"
     "function onFrame(n)\n"
     "  if n == 3 then report('after three frames') tp.Director:getInstance():endToLua() end\n"
     "end\n",
     {std::string("maps after three frames: ") + kAbsent}},
    {"request",
     "function onFrame(n)\n"
     "  if n ~= 1 then return end\n"
     "  report('before the request')\n"
     "  local x = tp.XMLHttpRequest:new()\n"
     "  x:retain()\n"
     "  x:open('GET', HTTP .. '/status/200')\n"
     "  x:registerScriptHandler(function()\n"
     "    release_print('answer ' .. x.status .. ' ' .. x.responseText)\n"
     "    report('after the answer')\n"
     "    tp.Director:getInstance():endToLua()\n"
     "  end)\n"
     "  x:send()\n"
     "end\n",
     {std::string("maps before the request: ") + kAbsent, "answer 200 status 200",
      std::string("maps after the answer: ") + kLoaded}},
};

class LazyCurlTest : public testing::TestWithParam<CurlCase>
{
};

TEST_P(LazyCurlTest, LibcurlLoadsWithTheFirstRequest)
{
    const CurlCase& c = GetParam();
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/network/http_peer.py", {});
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0);
    const std::string script = "HTTP = 'http://127.0.0.1:" + std::to_string(port) + "'\n" + c.script + kReportCurlMaps;
    const std::string bundle = writeBundle(std::string("curl_") + c.name, script);
    ASSERT_FALSE(bundle.empty());
    // The frame count bounds the run; the script ends it once it has what it waited for.
    ProgramRun run({bundle, "--headless", "--frames", "1200"}, {"DISPLAY="});
    ASSERT_TRUE(run.started());
    for (const std::string& line : c.lines)
        EXPECT_TRUE(run.waitForLine(line, std::chrono::seconds(30))) << line << "\n" << run.output();
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_EQ(out.find("CurlApi:"), std::string::npos) << out;
    EXPECT_EQ(out.find("terminate called"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Bundles, LazyCurlTest, testing::ValuesIn(kCurlCases),
                         [](const testing::TestParamInfo<CurlCase>& info) { return std::string(info.param.name); });

} // namespace
