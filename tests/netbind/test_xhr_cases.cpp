// tp.XMLHttpRequest from scripts against the loopback peer: counts and properties,
// ready state and status for answered and failed exchanges, response types, request
// and response headers, methods and bodies, abort.
#include "NetBindSupport.h"

using netbind_test::NetScriptTest;

namespace {

// Pairs a piece of script with the text it must yield. Through run that text is the error message,
// empty on success; through eval it is the printed value.
struct Case
{
    const char* code;
    const char* expected;
};

// Retains x, so each caller must release it once. prepare runs after open and before send: open
// may choose a response type from the path, so a type set by prepare wins. The nil check on body
// lets send be called with no argument at all.
const char* kFetch = R"LUA(
-- Sends one exchange; x.done counts handler calls, x.seen records the state then.
function fetch(method, path, prepare, body)
  local x = tp.XMLHttpRequest:new()
  x:retain()
  x.calls = 0
  x:open(method, HTTP .. path)
  if prepare then prepare(x) end
  x:registerScriptHandler(function(arg)
    x.calls = x.calls + 1
    x.seen = string.format('%d %d', x.readyState, x.status)
    x.arg = arg
  end)
  if body ~= nil then x:send(body) else x:send() end
  return x
end
)LUA";

// Each case gets fetch defined anew before its body runs. An error in that chunk is a fatal
// failure in SetUp, so the case stops there.
class XhrTest : public NetScriptTest
{
protected:
    void SetUp() override
    {
        NetScriptTest::SetUp();
        ASSERT_EQ(run(kFetch), "");
    }
};

TEST_F(XhrTest, CountsAndPropertiesWithoutExchange)
{
    const Case cases[] = {
        {"tp.XMLHttpRequest:new(1)", "XMLHttpRequest has wrong number of arguments: 1, was expecting 0"},
        {"local x = tp.XMLHttpRequest:new() x:open('GET')",
         "'open' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2"},
        {"local x = tp.XMLHttpRequest:new() x:setRequestHeader('a')",
         "'setRequestHeader' function of XMLHttpRequest wrong number of arguments: 1, was expecting 2"},
        {"local x = tp.XMLHttpRequest:new() x:getAllResponseHeaders(1)",
         "'getAllResponseHeaders' function of XMLHttpRequest wrong number of arguments: 1, was expecting 0"},
        {"local x = tp.XMLHttpRequest:new() x:getResponseHeader()",
         "'getResponseHeader' function of XMLHttpRequest wrong number of arguments: 0, was expecting 1"},
        {"local x = tp.XMLHttpRequest:new() x:registerScriptHandler()",
         "'registerScriptHandler' function of XMLHttpRequest wrong number of arguments: 0, was expecting 1"},
        {"local x = tp.XMLHttpRequest:new() x:unregisterScriptHandler(1)",
         "'unregisterScriptHandler' function of XMLHttpRequest wrong number of arguments: 1, was expecting 0"},
        {"local x = tp.XMLHttpRequest:new() x:setRequestHeader('X-A', 'a\\r\\nX-B: b')",
         "'setRequestHeader' function of XMLHttpRequest: a header may not hold CR, LF or NUL"},
        {"tp.XMLHttpRequest.open(nil, 'GET', 'x')", "invalid 'self' in function 'open'"},
    };
    // Whole messages are compared, counts included. The object before the colon is not counted:
    // x:open('GET') passes two Lua values and is reported as 1.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.expected) << c.code;

    // x is a global because the rows below all work on this one object.
    ASSERT_EQ(run("x = tp.XMLHttpRequest:new()"), "");
    // The rows must keep their order, as each starts from what the earlier ones left. open with a
    // .json address moves the state from 0 to 1 and the response type from 0 to 4; abort in the
    // last row brings the state back to 0. Odd values are bent, not refused: 1.9 is cut to 1, a
    // timeout of -3 becomes 0, nil reads back as false, and 1e20 stops at 2147483647, which prints
    // as 2.14748e+09.
    const Case props[] = {
        {"{x.readyState, x.status, x.statusText, x.responseType, x.timeout, x.withCredentials}",
         "{0, 0, \"\", 0, 0, true}"},
        {"(function() x:open('GET', 'http://h/a.json') return {x.readyState, x.responseType} end)()", "{1, 4}"},
        {"(function() x.responseType = 0 return x.responseType end)()", "0"},
        {"(function() x.responseType = 1.9 x.timeout = -3 x.withCredentials = nil"
         " return {x.responseType, x.timeout, x.withCredentials} end)()",
         "{1, 0, false}"},
        {"(function() x.responseType = 1e20 return x.responseType end)()", "2.14748e+09"},
        {"(function() x.responseType = 1 return x.response end)()", "nil"},
        {"x:getResponseHeader('Content-Type')", "nil"},
        {"x:getAllResponseHeaders()", "\"\""},
        {"(function() x:abort() return x.readyState end)()", "0"},
    };
    for (const Case& c : props)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

TEST_F(XhrTest, EveryAnsweredStatusEndsDone)
{
    ASSERT_EQ(
        run("xs = {} for _, c in ipairs({200, 204, 404, 500}) do xs[#xs + 1] = fetch('GET', '/status/' .. c) end"), "");
    // The sum would also reach 4 if one handler ran twice, so frames go on for a while and the
    // rows below then check that each object counted exactly one call.
    ASSERT_TRUE(pumpUntil("xs[1].calls + xs[2].calls + xs[3].calls + xs[4].calls == 4"));
    pumpFor(50);
    // An error status still ends in state 4 with its body readable. Header values keep the space
    // after the colon and the closing carriage return, which prints as \13.
    const Case cases[] = {
        {"{xs[1].calls, xs[1].seen, xs[1].statusText, xs[1].responseText, xs[1].arg}",
         "{1, \"4 200\", \"200 OK\", \"status 200\", \"\"}"},
        {"{xs[2].calls, xs[2].seen, xs[2].statusText, xs[2].responseText}", "{1, \"4 204\", \"204 No Content\", \"\"}"},
        {"{xs[3].calls, xs[3].seen, xs[3].statusText, xs[3].responseText}",
         "{1, \"4 404\", \"404 Not Found\", \"status 404\"}"},
        {"{xs[4].calls, xs[4].seen, xs[4].responseText}", "{1, \"4 500\", \"status 500\"}"},
        {"xs[3]:getResponseHeader('content-type')", "\" text/plain\\13\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
    // Balances the retain in fetch.
    run("for _, x in ipairs(xs) do x:release() end");
}

TEST_F(XhrTest, BrokenAndRefusedTransfersSetTheErrorState)
{
    // /short hangs up mid-body; file:// is not a scheme the client speaks.
    ASSERT_EQ(run("a = fetch('GET', '/short', function(x) x.responseType = 4 end)"
                  " b = tp.XMLHttpRequest:new() b:retain() b.calls = 0 b:open('GET', 'file:///etc/passwd')"
                  " b:registerScriptHandler(function() b.calls = b.calls + 1 end) b:send()"),
              "");
    ASSERT_TRUE(pumpUntil("a.calls == 1 and b.calls == 1"));
    // Three expressions print as two values, because a.response is nil and ends the table. The
    // state is 4 while the status is 0, and the half body is not handed out.
    EXPECT_EQ(eval("{a.seen, a.statusText, a.response}"), "{\"4 0\", \"\"}");
    EXPECT_EQ(eval("{b.readyState, b.status, b.responseText}"), "{4, 0, \"\"}");
    run("a:release() b:release()");
}

TEST_F(XhrTest, ResponseTypesDeliverTheBody)
{
    // before is read in the chunk that sends, ahead of any pumped frame, so it shows what a script
    // sees while the exchange is still open.
    ASSERT_EQ(run("bin = fetch('GET', '/bytes', function(x) x.responseType = 1 end)"
                  " before = bin.response"
                  " txt = fetch('GET', '/bytes')"
                  " json = fetch('GET', '/multi/x.json')"),
              "");
    EXPECT_EQ(eval("before"), "nil");
    // No type was set for json: the 4 comes from the .json ending of its path. This and the next
    // check must stay ahead of the pumping.
    EXPECT_EQ(eval("json.responseType"), "4");
    EXPECT_EQ(eval("json.response"), "nil");
    ASSERT_TRUE(pumpUntil("bin.calls == 1 and txt.calls == 1 and json.calls == 1"));
    // The peer's bytes count up from 0, so Lua index i holds i - 1: t[2] is 1 and t[256] is 255.
    // Type 1 gives a table of numbers, the default a string that keeps its zero byte. X-Time shows
    // that colons inside a header value survive.
    const Case cases[] = {
        {"(function() local t = bin.response return {#t, t[1], t[2], t[256]} end)()", "{256, 0, 1, 255}"},
        {"{#txt.responseText, txt.responseText:byte(1), txt.responseText:byte(256), #txt.response}",
         "{256, 0, 255, 256}"},
        {"{json.response, json:getResponseHeader('X-Time')}", "{\"{}\", \" 12:34:56\\13\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
    run("bin:release() txt:release() json:release()");
}

TEST_F(XhrTest, MethodsBodiesAndHeaders)
{
    // The doubled backslash leaves \0 for Lua to read, so the posted body is three bytes long.
    ASSERT_EQ(run("post = fetch('Post', '/echo', function(x) x:setRequestHeader('X-A', 1) x:setRequestHeader('X-A', 2)"
                  " end, 'a\\0b')"
                  " get = fetch('GET', '/echo', nil, 'zz')"
                  " patch = fetch('patch', '/echo', nil, 'pp')"
                  " head = fetch('head', '/status/200')"),
              "");
    ASSERT_TRUE(pumpUntil("post.calls + get.calls + patch.calls + head.calls == 4"));
    // Method names arrive in capitals however the script wrote them, and setting X-A twice joins
    // the values to "1,2". The body given to GET is dropped, hence length 0, while PATCH sends its
    // two bytes. The full header text adds a space after the colon to the one the value already
    // has, so two stand before echo.
    const Case cases[] = {
        {"post.seen", "\"4 200\""},
        {"post.responseText:match('method=(%u+)')", "\"POST\""},
        {"post.responseText:match('length=(%d+)')", "\"3\""},
        {"post.responseText:match('body=(.*)$')", "\"a\\0b\""},
        {"post.responseText:match('header:x%-a=([^\\n]*)')", "\"1,2\""},
        {"get.responseText:match('length=(%d+)')", "\"0\""},
        {"patch.responseText:match('method=(%u+)') .. ' ' .. patch.responseText:match('length=(%d+)')", "\"PATCH 2\""},
        {"{head.seen, head.responseText}", "{\"4 200\", \"\"}"},
        {"post:getResponseHeader('x-peer')", "\" echo\\13\""},
        {"post:getAllResponseHeaders():match('X%-Peer:[^\\n]*\\n')", "\"X-Peer:  echo\\13\\\n\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;
    run("post:release() get:release() patch:release() head:release()");
}

TEST_F(XhrTest, TheLastStatusLineOfTheAnswerCounts)
{
    // The peer's "100 Continue" comes first; the text keeps what follows the code, as the
    // other status cases show.
    ASSERT_EQ(run("late = fetch('GET', '/interim')"), "");
    ASSERT_TRUE(pumpUntil("late.calls == 1"));
    // Had the first status line counted, seen would be "4 100".
    EXPECT_EQ(eval("{late.seen, late.statusText, late.responseText}"), "{\"4 200\", \"200 OK\", \"after\"}");
    run("late:release()");
}

TEST_F(XhrTest, AbortedExchangeCallsNothingAndIsReleased)
{
    // No frame is pumped between send and abort. Registering a string as y's handler raises no
    // error, and y's exchange must still run to its end.
    ASSERT_EQ(run("aborted = 0 x = fetch('GET', '/status/200', function(x)"
                  " x:registerScriptHandler(function() aborted = aborted + 1 end) end) x:abort() x:release()"
                  " z = fetch('GET', '/short') z:abort()"
                  " y = tp.XMLHttpRequest:new() y:retain() y:open('GET', HTTP .. '/status/200')"
                  " y:registerScriptHandler('not a function') y:send()"),
              "");
    // x is now held by its exchange alone: the completion must come, call nothing and free it.
    drainPool();
    // y has no handler that could count calls, so its state is polled instead.
    ASSERT_TRUE(pumpUntil("y.readyState == 4"));
    pumpFor(100);
    EXPECT_EQ(eval("y.status"), "200");
    // y's exchange, sent after x's, has ended: x's would have called by now.
    EXPECT_EQ(eval("aborted"), "0") << "the aborted exchange called its handler";
    // A transfer that broke off after its abort is silent too.
    EXPECT_EQ(eval("{z.calls, z.readyState}"), "{0, 0}") << "the aborted broken transfer called its handler";
    // x was released in the first chunk, right after its abort, so only y and z are left to give
    // up.
    run("y:release() z:release()");
}

} // namespace
