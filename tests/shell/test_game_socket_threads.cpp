// A game socket whose connection gets one of its two threads and not the other (a thread limit
// reached between them): the connect fails with its line, the script hears -1, and the next
// connection works as any other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "tests/gamenet/LoopbackPeer.h"

using namespace shell_test;

namespace {

const char* const kRefusedThreadScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local second
function net_socket_event(t, h, g, data, len)
  if t == 0 and data then
    release_print('second heard ' .. data)
    second:close()
    tp.Director:getInstance():endToLua()
  end
end
local first = zqSocket:create(1, 2)
release_print('first connect ' .. first:connect('127.0.0.1', PORT))
second = zqSocket:create(1, 2)
release_print('second connect ' .. second:connect('127.0.0.1', PORT))
)";

std::string refusalLittleEndian(uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i));
    return s;
}

// A game frame (command 23) whose game header is zeros, then the payload.
std::string refusalGameFrame(const std::string& payload)
{
    const std::string data = std::string(12, '\0') + payload;
    return std::string("\x44\xFF\x44\xFF", 4) + char(9) + char(23) + refusalLittleEndian(uint32_t(data.size()), 2) +
           refusalLittleEndian(1, 4) + data;
}

TEST(GameSocketThreads, AConnectionThatGetsOnlyOneOfItsThreadsFailsAndTheNextOneWorks)
{
    const struct
    {
        const char* what;
        const char* nth; // the refused start after the connect
    } cases[] = {
        {"the sender's thread refused", "1"},
        {"the receiver's thread refused, the sender's started", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPeer server;
        const std::string bundle =
            writeBundle("game_socket_threads", "PORT = " + std::to_string(server.port) + "\n" + kRefusedThreadScript);
        ASSERT_FALSE(bundle.empty());
        const char* asan = std::getenv("ASAN_OPTIONS");
        ProgramRun run({bundle, "--headless", "--frames", "100000"},
                       {"DISPLAY=", std::string("LD_PRELOAD=") + TALP_THREAD_REFUSAL_SHIM,
                        std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0",
                        "TALP_REFUSE_THREAD_PORT=" + std::to_string(server.port),
                        std::string("TALP_REFUSE_THREAD_NTH=") + c.nth});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForLine("second connect", std::chrono::seconds(240))) << run.output();
        const std::string out = run.output();
        EXPECT_NE(out.find("first connect -1"), std::string::npos) << out;
        EXPECT_NE(out.find("zqSocket: cannot connect to 127.0.0.1:" + std::to_string(server.port) +
                           ", no thread for the socket"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("second connect 0"), std::string::npos) << out;
        // The refused connection reached the server's queue too; the working one is the second.
        ASSERT_TRUE(server.accept(60000)) << run.output();
        server.closeConnection();
        ASSERT_TRUE(server.accept(60000) && server.write(refusalGameFrame("after the refusal"))) << run.output();
        EXPECT_TRUE(run.waitForLine("second heard after the refusal", std::chrono::seconds(60))) << run.output();
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    }
}

} // namespace
