// The loopback peer of these tests (peer.py: HTTP and WebSocket) and a Lua fixture
// with the network module registered and a bounded main-thread pump.
#pragma once

#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/modules/LuaNetworkModule.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace netbind_test {

class Peer
{
public:
    Peer()
    {
        int out[2];
        if (pipe(out) != 0) return;
        const std::string path = std::string(NETBIND_TEST_DIR) + "/peer.py";
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/usr/bin/python3", "/usr/bin/python3", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char c[64];
            ssize_t n = read(out[0], c, sizeof(c));
            if (n <= 0) break;
            line.append(c, size_t(n));
        }
        close(out[0]);
        std::sscanf(line.c_str(), "%d %d", &httpPort, &wsPort);
    }
    ~Peer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string http(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(httpPort) + path;
    }
    std::string ws(const std::string& path) const { return "ws://127.0.0.1:" + std::to_string(wsPort) + path; }

    pid_t pid = -1;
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
        openNetworkBindings(L);
        ASSERT_EQ(run("HTTP = '" + peer->http("") + "' WS = '" + peer->ws("") + "'"), "");
    }

    // Runs main-thread frames until the script expression is true or the time is up.
    bool pumpUntil(const std::string& expr, int timeoutMs = 5000)
    {
        auto* scheduler = talp::Director::getInstance()->getScheduler();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            scheduler->update(1.0f / 60);
            if (text(expr) == "true") return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void pumpFor(int ms)
    {
        pumpUntil("false", ms);
    }

    static Peer* peer;
};

inline Peer* NetScriptTest::peer = nullptr;

} // namespace netbind_test
