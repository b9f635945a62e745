/*
 * Runs Lua chunks against the bound socket, byte stream and helper functions and compares what the
 * scripts see with the native side. Socket events travel from a loopback peer, or from bytes fed
 * in directly, through an update of the socket to the global Lua function net_socket_event.
 * Results come back as Lua globals, which the tests read as text. The Lua state is shared by the
 * cases, so a case that defines a handler or a socket affects later ones until it is removed.
 */
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/lua/lua_zqSocket.h"
#include "game/Classes/zqSocket.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include "../LoopbackPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

// The scripts run in the engine's own Lua state, as in the game.
class GameScripts : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Its stack has the game's classes, as the program's.
        talp::LuaEngine* engine = talp::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        scriptReadyFlag() = true;
    }
    lua_State* state() { return talp::LuaEngine::getInstance()->getLuaStack()->getLuaState(); }
    // Returns an empty string on success, so callers compare with "" to require it. The error
    // value is popped to keep the stack level, and one that is not a string or number is returned
    // as "?".
    std::string run(const std::string& code)
    {
        lua_State* L = state();
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return err;
        }
        return "";
    }
    // A socket its script drops goes with the collection once it is closed or never connected.
    void dropSocket(const char* name)
    {
        lua_State* L = state();
        lua_pushnil(L);
        lua_setglobal(L, name);
        lua_gc(L, LUA_GCCOLLECT, 0);
        // Lua runs the finalizer of a userdata in one collection and frees its memory in a later
        // one, hence the second pass.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    std::string global(const char* name)
    {
        lua_State* L = state();
        lua_getglobal(L, name);
        size_t n = 0;
        // The length is taken along so that strings with zero bytes, such as FRAME, come back
        // whole. Numbers are converted to text; nil, booleans and tables all read as "nil".
        const char* s = lua_tolstring(L, -1, &n);
        std::string v = s ? std::string(s, n) : "nil";
        lua_pop(L, 1);
        return v;
    }
    // Events reach the scripts only while the scheduler is updated, so this keeps updating it
    // until the Lua expression holds or the time runs out. The expression is put in parentheses,
    // so one that contains "or" is still evaluated as a whole.
    bool pump(const char* doneExpr, int timeoutMs = 30000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string check = std::string("DONE = (") + doneExpr + ") and 'y' or 'n'";
        while (std::chrono::steady_clock::now() < end) {
            talp::Director::getInstance()->getScheduler()->update(0.016f);
            run(check);
            if (global("DONE") == "y") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// Takes one socket through connect, send, receive and close. The event type is 1 for the
// connection, 0 for a frame and 3 for the close by the peer.
TEST_F(GameScripts, SocketEventsReachNetSocketEvent)
{
    LoopbackPeer peer;
    ASSERT_EQ(run("EVENTS = {} "
                  "function net_socket_event(t, h, g, data, len) "
                  "  EVENTS[#EVENTS + 1] = {t = t, h = h, g = g, data = data, len = len} end "
                  "S = zqSocket:create(1, 2) "
                  "RC = S:connect('127.0.0.1', " +
                  std::to_string(peer.port) + ")"),
              "");
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(pump("#EVENTS == 1 and EVENTS[1].t == 1"));

    // A game frame built by the scripts' own byte stream travels back to them.
    ASSERT_EQ(run("zqByteStream:startWrite(32) "
                  "zqByteStream:writeUInt(0, 4282711876) zqByteStream:writeByte(4, 0) zqByteStream:writeByte(5, 23) "
                  "zqByteStream:writeShort(6, 20) zqByteStream:writeInt(8, 5) zqByteStream:writeInt(12, -7) "
                  "zqByteStream:writeShort(20, 65535) zqByteStream:writeString(24, '\\228\\189\\160', 7) "
                  "FRAME = zqByteStream:endWrite(32) "
                  "SENT = S:send(FRAME)"),
              "");
    EXPECT_EQ(global("SENT"), "1");
    std::string frame;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // TCP may deliver the 32 bytes in several pieces, so they are gathered until all are there or
    // three seconds have passed.
    while (frame.size() < 32 && std::chrono::steady_clock::now() < end) {
        char buf[64];
        pollfd p{peer.conn, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) {
            ssize_t n = ::recv(peer.conn, buf, sizeof(buf), 0);
            if (n <= 0) break;
            frame.append(buf, size_t(n));
        }
    }
    ASSERT_EQ(frame.size(), 32u);
    EXPECT_TRUE(frame == global("FRAME"));
    // The peer sends the same bytes back, which makes the frame the script wrote the input of the
    // parser under test.
    ASSERT_TRUE(peer.write(frame));
    ASSERT_TRUE(pump("#EVENTS == 2"));
    ASSERT_EQ(run("local e = EVENTS[2] "
                  "zqByteStream:startRead(e.data, e.len) "
                  "R = table.concat({e.t, e.h.sign, e.h.cmd, e.h.dataLength, e.h.dataIndex, e.g.recog, e.g.tag, "
                  "e.len, zqByteStream:readString(0, 7) == '\\228\\189\\160' and 'ok' or 'bad'}, ',')"),
              "");
    // The fields come back signed: 4282711876 reads as -12255420 and 65535 as -1. The length field
    // 20 covers the 12 bytes from recog to the text plus the 8 bytes of data, so e.len is 8.
    EXPECT_EQ(global("R"), "0,-12255420,23,20,5,-7,-1,8,ok");

    peer.closeConnection();
    ASSERT_TRUE(pump("#EVENTS == 3"));
    // The close event has no header, and a send on the closed socket gives -1 instead of raising
    // an error.
    ASSERT_EQ(run("R = tostring(EVENTS[3].t) .. tostring(EVENTS[3].h) .. tostring(S:send('x'))"), "");
    EXPECT_EQ(global("R"), "3nil-1");
    // Closing twice must be harmless. The close comes before dropSocket() because only a closed or
    // never connected socket goes with the collection.
    run("S:close() S:close()");
    dropSocket("S");
}

// The socket that CLOSE() acts on. It must be set before the update that runs the handler and is
// not owned here.
zqSocket* g_closedByScript = nullptr;

// Closes the socket from inside the delivery of one of its own frames, the moment at which the
// remaining frames must be held back.
int closeFromScript(lua_State*)
{
    g_closedByScript->close();
    return 0;
}

// The frames of one receive, several runs' worth, reach net_socket_event in order in one update.
// A script that closes the socket sees no frame after; one that removes its handler drops the
// next frame, and the rest reach the handler it puts back at the next update.
TEST_F(GameScripts, FramesOfAReceiveReachTheScriptUntilItStopsThem)
{
    installZqSocketScriptDelivery();
    std::string stream;
    for (int i = 0; i < 150; ++i) {
        const std::string payload = "p" + std::to_string(i);
        // Builds a 12-byte header, a 12-byte block that starts with recog, and the payload. The
        // length byte counts block and payload: for i = 7 the payload "p7" gives 14. The size is
        // passed to the constructor because the literal contains a zero byte that would otherwise
        // end it.
        std::string f("\x44\xFF\x44\xFF\x00\x17", 6);
        f += char(12 + payload.size());
        f += std::string(5, '\0');
        f += char(i);
        f += std::string(11, '\0');
        stream += f + payload;
    }
    // Lists the expected entries from from up to but not including to: frames(0, 2) gives
    // "0=p0,1=p1".
    const auto frames = [](int from, int to) {
        std::string list;
        for (int i = from; i < to; ++i)
            list += (list.empty() ? "" : ",") + std::to_string(i) + "=p" + std::to_string(i);
        return list;
    };
    // first is what the handler has seen after one update, later the whole list after a second
    // update with a plain handler in place.
    struct Case
    {
        const char* name;
        const char* then; // run by the handler after it noted the frame
        std::string first, later;
    };
    // Closing at frame 70 leaves 0 to 70 and nothing more. Removing the handler at frame 100 loses
    // frame 101, which finds no function, while 102 to 149 wait for the next update.
    const Case cases[] = {
        {"all of them", "", frames(0, 150), frames(0, 150)},
        {"closed at the 70th", "if g.recog == 70 then CLOSE() end", frames(0, 71), frames(0, 71)},
        {"handler removed at the 100th", "if g.recog == 100 then net_socket_event = nil end", frames(0, 101),
         frames(0, 101) + "," + frames(102, 150)},
    };
    lua_register(state(), "CLOSE", closeFromScript);
    for (const Case& c : cases) {
        const std::string handler = std::string("function net_socket_event(t, h, g, data, len) "
                                                "  SEEN[#SEEN + 1] = g.recog .. '=' .. data ") +
                                    c.then + " end";
        ASSERT_EQ(run("SEEN = {} " + handler), "") << c.name;
        zqSocket* socket = zqSocket::create(0, 0);
        g_closedByScript = socket;
        // The bytes are handed in directly, so no connection is needed and all 150 frames are sure
        // to arrive in one piece.
        ASSERT_TRUE(socket->receiveBytes(stream.data(), stream.size())) << c.name;
        socket->update(0);
        ASSERT_EQ(run("R = table.concat(SEEN, ',')"), "");
        EXPECT_EQ(global("R"), c.first) << c.name;
        // The new handler keeps adding to the same SEEN table but has no closing or removing step,
        // so the second update shows just what the socket had kept.
        ASSERT_EQ(run("function net_socket_event(t, h, g, data, len) SEEN[#SEEN + 1] = g.recog .. '=' .. data end"),
                  "");
        socket->update(0);
        ASSERT_EQ(run("R = table.concat(SEEN, ',')"), "");
        EXPECT_EQ(global("R"), c.later) << c.name;
        // No script holds this socket, so the test deletes it itself.
        delete socket;
    }
    run("net_socket_event = nil SEEN = nil CLOSE = nil");
}

TEST_F(GameScripts, SocketArgumentErrors)
{
    EXPECT_NE(run("zqSocket:create(1)").find("zqSocket:create has wrong number of arguments: 1, was expecting 2"),
              std::string::npos);
    EXPECT_NE(run("zqSocket:create('a', 2)").find("invalid arguments in function 'lua_kest_zqSocket_create'"),
              std::string::npos);
    EXPECT_NE(run("S1 = zqSocket:create(1, 2) S1:connect({}, 1)")
                  .find("invalid arguments in function 'lua_kest_zqSocket_connect'"),
              std::string::npos);
    EXPECT_NE(run("zqSocket.send({}, 'x')").find("Invalid 'self' in function 'zqSocket:send'"), std::string::npos);
    // Sending on a socket that never connected is no script error; it returns -1.
    EXPECT_EQ(run("S2 = zqSocket:create(1, 2) R = S2:send('x')"), "");
    EXPECT_EQ(global("R"), "-1");
    dropSocket("S1");
    dropSocket("S2");
}

TEST_F(GameScripts, ByteStreamFromScripts)
{
    EXPECT_EQ(run("zqByteStream:startWrite(8) zqByteStream:writeByte(0, 300) zqByteStream:writeInt(4, -1) "
                  "local s = zqByteStream:endWrite(8) zqByteStream:startRead(s, 8) "
                  "R = zqByteStream:readByte(0) .. ',' .. zqByteStream:readUInt(4) .. ',' .. zqByteStream:readInt(4)"),
              "");
    // A byte keeps the low eight bits, so 300 reads as 300 - 256 = 44. The four bytes of -1 read
    // as 4294967295 when taken as unsigned.
    EXPECT_EQ(global("R"), "44,4294967295,-1");
    EXPECT_NE(
        run("zqByteStream:readInt()").find("zqByteStream:readInt has wrong number of arguments: 0, was expecting 1"),
        std::string::npos);
    EXPECT_NE(run("zqByteStream:readInt({})").find("invalid arguments in function 'zqByteStream:readInt'"),
              std::string::npos);
    EXPECT_NE(run("zqByteStream:endWrite()").find("zqByteStream:endWrite expects 1 argument, got 0"),
              std::string::npos);
    // A length beyond the script's string reads nothing of what follows it.
    EXPECT_EQ(run("zqByteStream:startRead('ab', 100) R = zqByteStream:readByte(2) .. ',' .. zqByteStream:readByte(1)"),
              "");
    // Position 2 lies past the two characters and reads 0 despite the claimed length of 100, while
    // position 1 still gives "b", which is 98.
    EXPECT_EQ(global("R"), "0,98");
}

TEST_F(GameScripts, HelperFunctionsFromScripts)
{
    EXPECT_EQ(run("R = table.concat({zqFunction:band(-1, 255), zqFunction:lshift(1, 32), "
                  "zqFunction:rshift(4294967295, 4), zqFunction:bxor(5, 1), "
                  "zqFunction:getStringLenWithAscii('ab\\228\\189\\160'), "
                  "#zqFunction:u2a('\\228\\189\\160', 3), zqFunction:a2u('\\196\\227', 1) == '' and 'e' or 'x'}, ',')"),
              "");
    // A shift by 32 wraps to a shift by 0, so 1 stays 1, and the right shift treats its value as
    // unsigned. The Chinese character counts as 2 beside the two letters, giving 4, and half of
    // its GBK form converts to the empty string.
    EXPECT_EQ(global("R"), "255,1,268435455,4,4,2,e");
    EXPECT_NE(run("zqFunction:band(1)").find("zqFunction:band has wrong number of arguments: 1, was expecting 2"),
              std::string::npos);
    EXPECT_NE(run("zqFunction:band({}, 1)").find("invalid arguments in function 'lua_kest_zqFunction_band'"),
              std::string::npos);
    // A missing file gives nil for both results and raises no error.
    EXPECT_EQ(run("A, B = zqFunction:getFileData('/nonexistent/file', true) R = tostring(A) .. tostring(B)"), "");
    EXPECT_EQ(global("R"), "nilnil");
    EXPECT_NE(run("zqFunction:unzip({}, 'x', true)").find("string expected"), std::string::npos);
}

} // namespace
