// The loopback peer of these tests (peer.py: HTTP and WebSocket) and a Lua fixture
// with the network module registered and a bounded main-thread pump.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/support/PythonPeer.h"

#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace netbind_test {

// Starts a Python peer process and hands its addresses to the tests. One Peer serves a whole
// suite: it is made before the first test and deleted after the last, and each SetUp publishes its
// base URLs to Lua as the globals HTTP and WS.
class Peer : public PythonPeer
{
public:
    Peer() : PythonPeer(std::string(NETBIND_TEST_DIR) + "/peer.py", {})
    {
        // The peer's first line carries the HTTP port, then the WebSocket port. A number that
        // cannot be read leaves its port at 0, which SetUp's assertions catch before a script
        // runs.
        std::sscanf(firstLine.c_str(), "%d %d", &httpPort, &wsPort);
    }
    std::string http(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(httpPort) + path; }
    std::string ws(const std::string& path) const { return "ws://127.0.0.1:" + std::to_string(wsPort) + path; }

    int httpPort = 0;
    int wsPort = 0;
};

class NetScriptTest : public luaengine_test::LuaEngineTest
{
protected:
    static void SetUpTestSuite() { peer = new Peer(); }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_GT(peer->httpPort, 0);
        ASSERT_GT(peer->wsPort, 0);
        ASSERT_EQ(run("HTTP = '" + peer->http("") + "' WS = '" + peer->ws("") + "'"), "");
    }

    static Peer* peer;
};

inline Peer* NetScriptTest::peer = nullptr;

} // namespace netbind_test
