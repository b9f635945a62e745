// tp.WebSocket from scripts against the loopback peer: argument checks, states, text
// and binary messages both ways, close codes, failures; and the network module's
// preloaded LuaSocket modules.
#include "NetBindSupport.h"

using netbind_test::NetScriptTest;

namespace {

struct Case
{
    const char* code;
    const char* expected;
};

const char* kSocket = R"LUA(
-- A socket whose handlers record into ev.
function connect(path)
  local s = tp.WebSocket:create(WS .. (path or '/'))
  local ev = {opened = 0, closed = 0, errors = 0, got = {}}
  s:registerScriptHandler(function() ev.opened = ev.opened + 1 end, 0)
  s:registerScriptHandler(function(m) ev.got[#ev.got + 1] = m end, 1)
  s:registerScriptHandler(function() ev.closed = ev.closed + 1 end, 2)
  s:registerScriptHandler(function() ev.errors = ev.errors + 1 end, 3)
  return s, ev
end
-- What the peer saw on earlier connections, asked over a fresh one.
function askReport()
  report = nil
  local s = tp.WebSocket:create(WS .. '/')
  reporter = s
  s:registerScriptHandler(function() s:sendString('report') end, 0)
  s:registerScriptHandler(function(m) report = m s:close() end, 1)
end
)LUA";

class WebSocketTest : public NetScriptTest
{
protected:
    void SetUp() override
    {
        NetScriptTest::SetUp();
        ASSERT_EQ(run(kSocket), "");
    }
};

TEST_F(WebSocketTest, ArgumentChecksAndNilReceivers)
{
    const Case cases[] = {
        {"tp.WebSocket:create({})", "error in function 'create'."},
        {"tp.WebSocket:create('ws://127.0.0.1:1/', 2)", "error in function 'create'."},
        {"tp.WebSocket:createByAProtocol('ws://127.0.0.1:1/')", "error in function 'createByAProtocol'."},
        {"tp.WebSocket:createByProtocolArray('ws://127.0.0.1:1/', 3)", "error in function 'createByProtocolArray'."},
        {"tp.WebSocket.getReadyState({})", "error in function 'getReadyState'."},
        {"tp.WebSocket.sendString(nil, {})", "error in function 'sendString'."},
        {"tp.WebSocket.close(nil, 1)", "error in function 'close'."},
        {"local s = tp.WebSocket:create('ws://127.0.0.1:1/') s:registerScriptHandler('f', 0)",
         "error in function 'registerScriptHandler'."},
        {"local s = tp.WebSocket:create('ws://127.0.0.1:1/') s:unregisterScriptHandler('x')",
         "error in function 'unregisterScriptHandler'."},
    };
    for (const Case& c : cases) {
        std::string err = run(c.code);
        EXPECT_EQ(err.substr(0, std::string(c.expected).size()), c.expected) << c.code << " -> " << err;
    }
    const Case values[] = {
        {"tp.WebSocket.getReadyState(nil)", "-1"},
        {"(function() tp.WebSocket.close(nil) tp.WebSocket.sendString(nil, 'x') return 'ok' end)()", "\"ok\""},
        {"type(tp.WebSocket.registerScriptHandler)", "\"function\""},
        {"sbind.type(tp.WebSocket:createByProtocolArray(WS .. '/', nil))", "\"tp.WebSocket\""},
    };
    for (const Case& c : values)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
    run("collectgarbage() collectgarbage()");
}

TEST_F(WebSocketTest, TextAndBinaryMessagesBothWays)
{
    // The connection opens on its own thread: only a peer that holds the opening handshake
    // keeps the socket connecting while the script reads its state and sends too early.
    ASSERT_EQ(run("s, ev = connect('/held') state0 = s:getReadyState() s:sendString('too early')"), "");
    EXPECT_EQ(eval("state0"), "0");
    ASSERT_EQ(run("releaser = tp.WebSocket:create(WS .. '/')"
                  " releaser:registerScriptHandler(function() releaser:sendString('release') end, 0)"),
              "");
    ASSERT_TRUE(pumpUntil("ev.opened == 1"));
    EXPECT_EQ(eval("s:getReadyState()"), "1");
    // Plain text, text with a zero byte, and bytes that are not UTF-8 (GBK).
    ASSERT_EQ(run("s:sendString('hello') s:sendString('a\\0b') s:sendString('\\196\\227\\186\\195')"), "");
    ASSERT_TRUE(pumpUntil("#ev.got == 3"));
    const Case cases[] = {
        {"ev.got[1]", "\"hello\""},
        {"ev.got[2]", "{97, 0, 98}"},
        {"ev.got[3]", "{196, 227, 186, 195}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
    ASSERT_EQ(run("s:close() s:close() after = s:getReadyState()"), "");
    EXPECT_EQ(eval("{ev.closed, after}"), "{1, 3}");
    pumpFor(100);
    EXPECT_EQ(eval("{ev.closed, ev.errors}"), "{1, 0}");

    // The peer notes a close once its closing handshake is over, which may come after it
    // answered a newer connection: asked again until the close is there.
    std::string report;
    for (int ask = 0; ask < 50 && report.find("close") == std::string::npos; ++ask) {
        if (ask > 0) pumpFor(100);
        ASSERT_EQ(run("askReport()"), "");
        ASSERT_TRUE(pumpUntil("report ~= nil"));
        report = text("report:match('text 5.*$')");
    }
    // The early message was dropped; the zero-byte and GBK texts went out as binary, so
    // the peer did not close with 1007; the script's close is a normal one.
    EXPECT_EQ(report, "text 5\nbinary 3\nbinary 4\nclose 1000");
}

TEST_F(WebSocketTest, PeerCloseCodesAndFailedConnections)
{
    ASSERT_EQ(run("a, ea = connect() b, eb = connect()"
                  " a:registerScriptHandler(function() a:sendString('close:1000') end, 0)"
                  " b:registerScriptHandler(function() b:sendString('close:4001') end, 0)"),
              "");
    ASSERT_TRUE(pumpUntil("ea.closed == 1 and eb.closed == 1"));
    pumpFor(100);
    EXPECT_EQ(eval("{ea.closed, a:getReadyState(), eb.closed, b:getReadyState(), ea.errors + eb.errors}"),
              "{1, 3, 1, 3, 0}");

    // Nobody listens on port 1: the script hears the error and then the close.
    ASSERT_EQ(run("c, ec = connect() c = nil"), "");
    ASSERT_EQ(run("c, ec = tp.WebSocket:create('ws://127.0.0.1:1/'), {errors = 0, closed = 0}"
                  " c:registerScriptHandler(function() ec.errors = ec.errors + 1 end, 3)"
                  " c:registerScriptHandler(function() ec.closed = ec.closed + 1 end, 2)"),
              "");
    ASSERT_TRUE(pumpUntil("ec.closed == 1"));
    EXPECT_EQ(eval("{ec.errors, ec.closed, c:getReadyState()}"), "{1, 1, 3}");
}

TEST_F(WebSocketTest, CollectedSocketEndsWithoutCallingHandlers)
{
    ASSERT_EQ(run("s, ev = connect()"), "");
    ASSERT_TRUE(pumpUntil("ev.opened == 1"));
    ASSERT_EQ(run("s = nil collectgarbage() collectgarbage()"), "");
    pumpFor(100);
    EXPECT_EQ(eval("{ev.closed, ev.errors}"), "{0, 0}");
}

// A handler that drops the last reference to its own socket and collects (a reconnect after an
// error, a socket let go once it closed): the socket goes once the handler has returned.
TEST_F(WebSocketTest, SocketCollectedInsideItsOwnHandlerGoesAfterTheHandler)
{
    struct DropCase
    {
        const char* name;
        const char* url;
        int kind;
        const char* first; // sent once open
        const char* heard;
    };
    const DropCase cases[] = {
        {"error", "'ws://127.0.0.1:1/'", 3, "", "error"},
        {"open", "WS .. '/'", 0, "", "open"},
        {"message", "WS .. '/'", 1, "hello", "open message"},
        {"close", "WS .. '/'", 2, "close:1000", "open close"},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string setup = std::string("heard, done = {}, false local s = tp.WebSocket:create(") + c.url +
                                  ") local names = {[0] = 'open', 'message', 'close', 'error'} "
                                  "for kind = 0, 3 do s:registerScriptHandler(function() "
                                  "heard[#heard + 1] = names[kind] "
                                  "if kind == 0 and '" +
                                  c.first + "' ~= '' and s then s:sendString('" + c.first +
                                  "') end "
                                  "if kind == " +
                                  std::to_string(c.kind) +
                                  " and s then s = nil collectgarbage() collectgarbage() done = true end "
                                  "end, kind) end";
        ASSERT_EQ(run(setup), "");
        ASSERT_TRUE(pumpUntil("done"));
        pumpFor(100);
        ASSERT_EQ(run("collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(text("table.concat(heard, ' ')"), c.heard);
    }
}

TEST_F(WebSocketTest, NetworkModulePreloadsLuaSocket)
{
    const Case cases[] = {
        {"type(package.preload['socket.core'])", "\"function\""},
        {"type(package.preload['mime.core'])", "\"function\""},
        {"type(package.preload['socket.http'])", "\"function\""},
        {"type(require('socket').tcp)", "\"function\""},
        {"require('mime').b64('ab')", "\"YWI=\""},
        {"require('socket.url').parse('http://h:8/p').port", "\"8\""},
        {"type(tp.XMLHttpRequest.new)", "\"function\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

} // namespace
