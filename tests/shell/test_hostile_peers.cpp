// A bundle meets a hostile peer on 127.0.0.1: HTTP bodies that inflate or run past the engine's
// body bound, redirects that never end, and WebSocket messages too large for the engine's
// message bound or text that is not UTF-8. Each time the script hears of it with the bound
// named, the peer sees the connection ended as the rule says, the program's peak resident
// memory stays far below what the peer offered, and the game goes on to a request answered.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_PROGRAM 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_PROGRAM 1
#endif
#endif

using namespace shell_test;

namespace {

// What a sanitized program keeps resident besides: the quarantine of freed blocks (256 MiB) and
// the shadow of what it touched.
#ifdef SANITIZED_PROGRAM
constexpr long kSanitizerMiB = 350;
#else
constexpr long kSanitizerMiB = 0;
#endif

// The engine's bounds as the README gives them (talp/network/HttpBounds.h, WebSocket.h).
const char* const kBodyBound = "the response body is larger than the bound of 64 MiB (67108864 bytes)";
const char* const kRedirectBound = "more than 10 redirects, the bound of redirects followed";

// Runs the cases of CASES one after another, each with its own HTTPRequest (cases[i][3] is the
// accepted encoding) or XMLHttpRequest, printing what the script heard; then a request that is
// answered, and the end.
const char* const kHttpScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local i, busy, held, ending = 0, false, nil, nil
local function heard(text)
  release_print(text)
  busy = false
end
local function request(name, url, encoding)
  held = tp.HTTPRequest:createWithUrl(function(ev)
    if ev.name == 'progress' then return end
    local r = ev.request
    heard(string.format('case %s: %s length %d: %s', name, ev.name, r:getResponseDataLength(), r:getErrorMessage()))
  end, url, tp.kTPHTTPRequestMethodGET)
  if encoding then held:setAcceptEncoding(encoding) end
  held:start()
end
local function xhr(name, url)
  local x = tp.XMLHttpRequest:new()
  x:retain()
  x:open('GET', url)
  x:registerScriptHandler(function()
    heard(string.format('case %s: xhr state %d status %d', name, x.readyState, x.status))
    x:release()
  end)
  x:send()
end
scene:scheduleUpdateWithPriorityLua(function()
  -- A few frames after the last answer: the request lets go of itself the frame after its event.
  if ending then
    ending = ending + 1
    if ending == 5 then tp.Director:getInstance():endToLua() end
    return
  end
  if busy then return end
  i = i + 1
  local c = CASES[i]
  if c == nil then
    busy = true
    held = tp.HTTPRequest:createWithUrl(function(ev)
      if ev.name == 'progress' then return end
      release_print('after: ' .. ev.name .. ' ' .. ev.request:getResponseString())
      ending = 0
    end, HTTP .. '/hops/0', tp.kTPHTTPRequestMethodGET)
    held:start()
    return
  end
  busy = true
  if c[2] == 'xhr' then xhr(c[1], HTTP .. c[3]) else request(c[1], HTTP .. c[3], c[4]) end
end, 0)
)";

// One socket a case, one after another: what its handlers heard, then a socket that works.
const char* const kSocketScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local i, busy, sockets = 0, false, {}
scene:scheduleUpdateWithPriorityLua(function()
  if busy then return end
  i = i + 1
  local path = PATHS[i]
  busy = true
  if path == nil then
    local s = tp.WebSocket:create(WS .. '/text/5')
    s:registerScriptHandler(function(text)
      release_print('after: message ' .. text)
      tp.Director:getInstance():endToLua()
    end, 1)
    sockets[#sockets + 1] = s
    return
  end
  local s = tp.WebSocket:create(WS .. path)
  local said = {}
  s:registerScriptHandler(function() said[#said + 1] = 'open' end, 0)
  s:registerScriptHandler(function(m) said[#said + 1] = 'message ' .. #m end, 1)
  s:registerScriptHandler(function(text) said[#said + 1] = 'error (' .. text .. ')' end, 3)
  s:registerScriptHandler(function()
    said[#said + 1] = 'close'
    release_print('case ' .. path .. ': ' .. table.concat(said, ', ') .. '; state ' .. s:getReadyState())
    busy = false
  end, 2)
  sockets[#sockets + 1] = s
end, 0)
)";

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class HostilePeerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        peer = std::make_unique<PythonPeer>(std::string(TALP_SOURCE_DIR) + "/tests/network/hostile_peer.py",
                                            std::vector<std::string>{"--log", log});
        std::istringstream ports(peer->firstLine);
        ports >> httpPort >> wsPort;
        ASSERT_GT(httpPort, 0) << peer->firstLine;
        ASSERT_GT(wsPort, 0) << peer->firstLine;
    }
    void TearDown() override { peer.reset(); }

    // Runs the bundle to its end; its output, and the peak resident memory in MiB.
    std::string run(const std::string& name, const std::string& script, long* peakMiB)
    {
        const std::string prelude = "HTTP = 'http://127.0.0.1:" + std::to_string(httpPort) +
                                    "'\nWS = 'ws://127.0.0.1:" + std::to_string(wsPort) + "'\n";
        const std::string bundle = writeBundle(name, prelude + script);
        EXPECT_FALSE(bundle.empty());
        ProgramRun program({bundle, "--headless", "--frames", "100000"}, {"DISPLAY="});
        EXPECT_TRUE(program.started());
        EXPECT_TRUE(program.waitForLine("after: ", std::chrono::seconds(180))) << program.output();
        EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
        *peakMiB = program.peakKiB() / 1024;
        return program.output();
    }

    RemovedAtEnd logFile{folderOf("hostile_peer") + ".log"};
    std::string log = logFile.path;
    std::unique_ptr<PythonPeer> peer;
    int httpPort = 0;
    int wsPort = 0;
};

// A gigabyte of zeros in a megabyte of gzip or deflate, and 96 MiB sent plainly: each request
// fails naming the body bound, holds nothing of the body, and memory stays bounded.
TEST_F(HostilePeerRun, BodiesPastTheBoundFailNamingIt)
{
    const std::string cases = R"(CASES = {
  { 'gzip bomb', 'request', '/bomb/1024', tp.kTPHTTPRequestAcceptEncodingGzip },
  { 'deflate bomb', 'request', '/bomb/1024?enc=deflate', tp.kTPHTTPRequestAcceptEncodingDeflate },
  { 'plain body', 'request', '/plain/100663296' },
  { 'xhr body', 'xhr', '/plain/100663296' },
  { 'body at the bound', 'request', '/plain/67108864' },
}
)";
    long peakMiB = 0;
    const std::string out = run("hostile_bodies", cases + kHttpScript, &peakMiB);
    const std::string bound = kBodyBound;
    for (const char* name : {"gzip bomb", "deflate bomb", "plain body"})
        EXPECT_NE(out.find(std::string("case ") + name + ": failed length 0: " + bound), std::string::npos)
            << name << "\n"
            << out;
    EXPECT_NE(out.find("case body at the bound: completed length 67108864: "), std::string::npos) << out;
    // The XMLHttpRequest hears the end of its exchange; its error line names the bound.
    EXPECT_NE(out.find("case xhr body: xhr state 4 status 0"), std::string::npos) << out;
    EXPECT_NE(out.find("XMLHttpRequest: GET http://127.0.0.1:" + std::to_string(httpPort) +
                       "/plain/100663296 failed: " + bound),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("HTTPRequest: http://127.0.0.1:" + std::to_string(httpPort) + "/bomb/1024 failed: " + bound),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("after: completed arrived"), std::string::npos) << out;
    // A gigabyte held would be over 1,000 MiB; the bound's 64 MiB, twice while a buffer grows,
    // and the program's own.
    EXPECT_LT(peakMiB, 450 + kSanitizerMiB) << out;
}

// A server that redirects to itself, and one that redirects exactly as often as the bound
// allows: the first fails naming the bound after a bounded number of requests, for the script
// request and for XMLHttpRequest alike; the second arrives.
TEST_F(HostilePeerRun, RedirectsPastTheBoundFailNamingIt)
{
    const std::string cases = R"(CASES = {
  { 'loop', 'request', '/loop' },
  { 'xhr loop', 'xhr', '/loop' },
  { 'ten hops', 'request', '/hops/10' },
  { 'eleven hops', 'request', '/hops/11' },
}
)";
    long peakMiB = 0;
    const std::string out = run("hostile_redirects", cases + kHttpScript, &peakMiB);
    const std::string bound = kRedirectBound;
    EXPECT_NE(out.find("case loop: failed length 0: " + bound), std::string::npos) << out;
    EXPECT_NE(out.find("case eleven hops: failed length 0: " + bound), std::string::npos) << out;
    EXPECT_NE(out.find("case ten hops: completed length 7: "), std::string::npos) << out;
    EXPECT_NE(out.find("case xhr loop: xhr state 4 status 0"), std::string::npos) << out;
    EXPECT_NE(out.find("XMLHttpRequest: GET http://127.0.0.1:" + std::to_string(httpPort) + "/loop failed: " + bound),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("after: completed arrived"), std::string::npos) << out;
    // The first request and ten redirects, for each of the two.
    EXPECT_EQ(countOf(readAll(log), "http /loop\n"), 22) << readAll(log);
}

// A frame claiming 2^62 bytes, 300 MiB in 1 MiB fragments, and a text frame of ff fe 41: the
// error handler hears the bound or the rule with the close code, then the close handler; the
// peer gets that close code; memory stays bounded; a socket made afterwards works.
TEST_F(HostilePeerRun, RefusedSocketMessagesAreTold)
{
    long peakMiB = 0;
    const std::string out =
        run("hostile_sockets", "PATHS = { '/claim', '/fragments/300', '/badutf8' }\n" + std::string(kSocketScript),
            &peakMiB);
    const std::string tooBig = "error (WebSocket: a message from 127.0.0.1 is larger than the bound of 16 MiB "
                               "(16777216 bytes); closed with 1009), close; state 3";
    EXPECT_NE(out.find("case /claim: open, " + tooBig), std::string::npos) << out;
    EXPECT_NE(out.find("case /fragments/300: open, " + tooBig), std::string::npos) << out;
    EXPECT_NE(out.find("case /badutf8: open, error (WebSocket: a text message from 127.0.0.1 is not UTF-8; closed "
                       "with 1007), close; state 3"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("after: message aaaaa"), std::string::npos) << out;
    const std::string seen = readAll(log);
    EXPECT_EQ(countOf(seen, "close 1009 "), 2) << seen;
    EXPECT_EQ(countOf(seen, "close 1007 "), 1) << seen;
    // 300 MiB held would show; the bound is 16 MiB.
    EXPECT_LT(peakMiB, 300 + kSanitizerMiB) << out;
}

} // namespace
