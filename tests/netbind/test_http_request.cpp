// The script HTTP request class against the loopback peer: user-agent overrides,
// bodies (form values, multipart forms and binary data), answers, failures, cancel and a second start.
#include "NetBindSupport.h"

#include "talp/extra/HTTPRequest.h"
#include "talp/network/HttpBounds.h"
#include "talp/scripting/lua-bindings/extra/LuaExtraListeners.h"

#include <sys/stat.h>

#include <fstream>

using netbind_test::NetScriptTest;
using talp::extra::HTTPRequest;

namespace {

// Drives HTTPRequest from creation to its outcome against local peers and checks what went out and
// what came back. A test creates a request, retains it, starts it and then runs the scheduler
// until the expected number of outcomes has been counted; only then does it read the answer, and
// it releases the request at the end. The Recorder may serve several requests at once, so tests
// wait on the sum of successes and errors and check the split afterwards. The peer's /echo path
// returns the method, headers and body it received, which is how the sent side is seen.
struct Recorder : talp::extra::HTTPRequestDelegate
{
    void onRequestDone(HTTPRequest*) override { ++done; }
    void onRequestError(HTTPRequest*) override { ++errors; }
    int done = 0;
    int errors = 0;
};

class HttpRequestTest : public NetScriptTest
{
protected:
    // Steps the scheduler by hand on the test's thread until the condition holds. The condition is
    // tested before the deadline, so one that is already true returns at once without an update. A
    // timeout returns false rather than failing, so callers wrap the call in ASSERT_TRUE.
    bool waitFor(const std::function<bool()>& cond, int ms = 30000)
    {
        auto* scheduler = talp::Director::getInstance()->getScheduler();
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            scheduler->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Takes everything after the first "body=" of an echoed answer, zero bytes included. A missing
    // marker and an empty body both give an empty string, so the callers compare with text that is
    // not empty.
    std::string body(HTTPRequest* r)
    {
        std::string text = r->getResponseString();
        size_t p = text.find("body=");
        return p == std::string::npos ? "" : text.substr(p + 5);
    }
};

TEST_F(HttpRequestTest, UserAgentOverridesFileAndHostLookup)
{
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-ua.txt";
    {
        std::ofstream f(path, std::ios::binary);
        // One line for each parsing case: blanks around the key and before the value, a comment
        // holding an equals sign, an empty key, an empty value, a CRLF ending, a value of blanks
        // only, an indented comment and a line without an equals sign. Binary mode keeps the line
        // endings exactly as written.
        f << "  \t example-host   =   Agent/1.0\n# comment=x\n=skipped\nempty=\ncr=Agent/2\r\nthree=   \n"
             "  #also=comment\nno equals\n";
    }
    EXPECT_TRUE(HTTPRequest::loadHttpUserAgentOverrides(path.c_str()));
    // A load that fails returns false and leaves the earlier entries in place, as the lookups
    // after it show.
    EXPECT_FALSE(HTTPRequest::loadHttpUserAgentOverrides(""));
    EXPECT_FALSE(HTTPRequest::loadHttpUserAgentOverrides("/no/such/file"));
    EXPECT_EQ(HTTPRequest::userAgentOverride("example-host"), "Agent/1.0");
    // Lines are split at the newline only, so the carriage return stays part of the value.
    EXPECT_EQ(HTTPRequest::userAgentOverride("cr"), "Agent/2\r");
    // Blanks before a value are dropped, as for example-host, but a value made up of blanks alone
    // is kept.
    EXPECT_EQ(HTTPRequest::userAgentOverride("three"), "   ");
    // An empty answer does not tell a host listed with an empty value from one that is not listed.
    EXPECT_EQ(HTTPRequest::userAgentOverride("empty"), "");
    EXPECT_EQ(HTTPRequest::userAgentOverride("# comment"), "");
    EXPECT_EQ(HTTPRequest::userAgentOverride("#also"), "");
    // The host comes without scheme, port, path or query; a URL without a scheme has none.
    EXPECT_EQ(HTTPRequest::hostOfUrl("https://h:8443/p?q"), "h");
    EXPECT_EQ(HTTPRequest::hostOfUrl("http://a.b/c"), "a.b");
    EXPECT_EQ(HTTPRequest::hostOfUrl("no-scheme/x"), "");
    std::remove(path.c_str());

    // The agent goes out on the wire for a listed host: 127.0.0.1 here.
    {
        std::ofstream f(path);
        f << "127.0.0.1=Peer-Agent/3\n";
    }
    ASSERT_TRUE(HTTPRequest::loadHttpUserAgentOverrides(path.c_str()));
    // The entries were taken in by the load, so the file is no longer needed when the request
    // starts.
    std::remove(path.c_str());
    Recorder rec;
    HTTPRequest* r = HTTPRequest::createWithUrl(&rec, peer->http("/echo").c_str(), 0);
    // Held so that the answer can still be read after the outcome has been delivered; paired with
    // the release at the end.
    r->retain();
    ASSERT_TRUE(r->start());
    ASSERT_TRUE(waitFor([&] { return rec.done + rec.errors > 0; }));
    EXPECT_NE(r->getResponseString().find("header:user-agent=Peer-Agent/3"), std::string::npos)
        << r->getResponseString();
    // Even after the transfer, a URL given only to createWithUrl does not come back from
    // getRequestUrl.
    EXPECT_EQ(r->getRequestUrl(), "");
    r->release();
}

TEST_F(HttpRequestTest, BodiesGoOutWhole)
{
    Recorder rec;
    HTTPRequest* form = HTTPRequest::createWithUrl(&rec, peer->http("/echo").c_str(), 1);
    form->addPOSTValue("b", "2");
    form->addPOSTValue("a", "x y");
    HTTPRequest* data = HTTPRequest::createWithUrl(&rec, peer->http("/echo").c_str(), 1);
    const char bytes[] = {'a', 0, 'b', 0, 'c'};
    // The length is passed because the data holds zero bytes; measured as a C string it would end
    // after the first letter.
    data->setPOSTData(bytes, sizeof(bytes));
    HTTPRequest* put = HTTPRequest::createWithUrl(&rec, peer->http("/echo").c_str(), 2);
    put->setPOSTData("put-body");
    put->addRequestHeader("X-Extra: 7");
    for (HTTPRequest* r : {form, data, put}) {
        r->retain();
        ASSERT_TRUE(r->start());
    }
    // The three run at the same time and may end in any order, so the total is awaited first and
    // the check for no errors follows.
    ASSERT_TRUE(waitFor([&] { return rec.done + rec.errors == 3; }));
    EXPECT_EQ(rec.done, 3);
    // Values go out ordered by name, not in the order added, each followed by an ampersand, the
    // last one too; the space becomes %20.
    EXPECT_EQ(body(form), "a=x%20y&b=2&");
    EXPECT_EQ(body(data), std::string(bytes, sizeof(bytes)));
    EXPECT_NE(put->getResponseString().find("method=PUT"), std::string::npos);
    EXPECT_NE(put->getResponseString().find("header:x-extra=7"), std::string::npos);
    EXPECT_EQ(body(put), "put-body");
    EXPECT_EQ(form->getResponseStatusCode(), 200);
    EXPECT_EQ(form->getState(), talp::extra::kTPHTTPRequestStateCompleted);
    EXPECT_NE(form->getResponseHeadersString().find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    for (HTTPRequest* r : {form, data, put})
        r->release();
}

TEST_F(HttpRequestTest, FormPartsGoOutAsOneMultipartBody)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid());
    const std::string text = dir + "-note.txt";
    const std::string blob = dir + "-blob.bin";
    // The explicit length of 7 keeps the zero byte, at which a plain literal would end. The tail,
    // a line break and two dashes, looks like the start of a boundary line, so the content has to
    // pass through untouched.
    const std::string blobBytes("a\0b\r\n--", 7);
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the form uses it.
    std::ofstream(text, std::ios::binary) << "file text";
    std::ofstream(blob, std::ios::binary) << blobBytes;
    Recorder rec;
    HTTPRequest* r = HTTPRequest::createWithUrl(&rec, peer->http("/echo").c_str(), 1);
    r->addFormContents("plain", "value");
    r->addFormFile("upload", text.c_str(), "text/x-note");
    // No type given: the default one names the bytes.
    r->addFormFile("raw", blob.c_str(), nullptr);
    // Null contents still make a part, with an empty body.
    r->addFormContents("empty", nullptr);
    r->retain();
    ASSERT_TRUE(r->start());
    ASSERT_TRUE(waitFor([&] { return rec.done + rec.errors == 1; }));
    std::remove(text.c_str());
    std::remove(blob.c_str());
    ASSERT_EQ(rec.done, 1);
    const std::string answer = r->getResponseString();
    const std::string mark = "header:content-type=multipart/form-data; boundary=";
    const size_t at = answer.find(mark);
    ASSERT_NE(at, std::string::npos) << answer;
    // The boundary is the rest of the header line: from the end of the mark up to the line break.
    const std::string boundary = answer.substr(at + mark.size(), answer.find('\n', at) - at - mark.size());
    ASSERT_FALSE(boundary.empty());
    std::string got = body(r);
    // The boundary is not known in advance, so each occurrence becomes "B" to allow a comparison
    // with fixed text. The search goes on one past the match, just behind the single letter put
    // there.
    for (size_t p = got.find(boundary); p != std::string::npos; p = got.find(boundary, p + 1))
        got.replace(p, boundary.size(), "B");
    const std::string textName = text.substr(text.rfind('/') + 1);
    const std::string blobName = blob.substr(blob.rfind('/') + 1);
    // Parts keep the order in which they were added, unlike the form values, and a file part names
    // only the last component of its path.
    EXPECT_EQ(got, "--B\r\nContent-Disposition: form-data; name=\"plain\"\r\n\r\nvalue\r\n"
                   "--B\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"" +
                       textName +
                       "\"\r\nContent-Type: text/x-note\r\n\r\nfile text\r\n"
                       "--B\r\nContent-Disposition: form-data; name=\"raw\"; filename=\"" +
                       blobName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + blobBytes +
                       "\r\n"
                       "--B\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n"
                       "--B--\r\n");
    r->release();
    pumpFor(50);
}

TEST_F(HttpRequestTest, AnswersFailuresCancelAndSecondStart)
{
    Recorder rec;
    HTTPRequest* missing = HTTPRequest::createWithUrl(&rec, peer->http("/status/404").c_str(), 0);
    HTTPRequest* broken = HTTPRequest::createWithUrl(&rec, peer->http("/short").c_str(), 0);
    // The start is accepted, but the file scheme ends in a failure: a request must not read local
    // files.
    HTTPRequest* file = HTTPRequest::createWithUrl(&rec, "file:///etc/hostname", 0);
    for (HTTPRequest* r : {missing, broken, file}) {
        r->retain();
        ASSERT_TRUE(r->start());
    }
    // One handle carries one transfer.
    EXPECT_FALSE(missing->start());
    ASSERT_TRUE(waitFor([&] { return rec.done + rec.errors == 3; }));
    // The 404 is the one success: an answer with an error status is still a completed transfer.
    // The other two are errors.
    EXPECT_EQ(rec.done, 1);
    EXPECT_EQ(rec.errors, 2);
    EXPECT_EQ(missing->getState(), talp::extra::kTPHTTPRequestStateCompleted);
    EXPECT_EQ(missing->getResponseStatusCode(), 404);
    EXPECT_EQ(missing->getResponseString(), "status 404");
    EXPECT_EQ(broken->getState(), talp::extra::kTPHTTPRequestStateFailed);
    EXPECT_NE(broken->getErrorCode(), 0);
    EXPECT_FALSE(broken->getErrorMessage().empty());
    EXPECT_EQ(file->getState(), talp::extra::kTPHTTPRequestStateFailed);
    // Completion does not make the request startable again.
    EXPECT_FALSE(missing->start());

    const std::string out = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-saved";
    // The return value is the number of bytes written, 10 for "status 404", and 0 when the file
    // cannot be opened.
    EXPECT_EQ(missing->saveResponseData(out.c_str()), 10);
    EXPECT_EQ(missing->saveResponseData("/no/such/dir/x"), 0);
    std::remove(out.c_str());

    HTTPRequest* idle = HTTPRequest::createWithUrl(&rec, peer->http("/echo").c_str(), 0);
    // Cancelling before any start is final: the state changes at once and a later start is
    // refused. This request was never retained, so it is missing from the releases below.
    idle->cancel();
    EXPECT_EQ(idle->getState(), talp::extra::kTPHTTPRequestStateCancelled);
    EXPECT_FALSE(idle->start());
    for (HTTPRequest* r : {missing, broken, file})
        r->release();
    pumpFor(50);
}

// Against the hostile peer: a body that inflates (or simply runs) past the engine's bound, and
// redirects past its bound, fail naming the bound and keep nothing of the body; at each bound
// the answer completes.
TEST_F(HttpRequestTest, BodiesAndRedirectsPastTheBoundsFailNamingThem)
{
    PythonPeer hostile(std::string(TALP_SOURCE_DIR) + "/tests/network/hostile_peer.py", {});
    const std::string base = "http://127.0.0.1:" + std::to_string(std::atoi(hostile.firstLine.c_str()));
    ASSERT_NE(base.back(), ':') << hostile.firstLine;
    // 64 * 1024 * 1024 = 67108864; the message has to give both forms.
    const std::string bodyBound = "the response body is larger than the bound of 64 MiB (67108864 bytes)";
    const std::string redirectBound = "more than 10 redirects, the bound of redirects followed";
    const int64_t bound = talp::network::kMaxResponseBodyBytes;
    struct Case
    {
        std::string path;
        int encoding;
        int state;
        int64_t length;
        std::string message;
    };
    using namespace talp::extra;
    const int failed = kTPHTTPRequestStateFailed, completed = kTPHTTPRequestStateCompleted;
    // The cases sit on both sides of each bound, and the bounds are inclusive: 64 MiB after
    // inflating completes while one plain byte more fails, and 10 redirects complete while 11
    // fail. The compressed cases show that the inflated size is what counts.
    const std::vector<Case> cases = {
        {"/bomb/1024", kTPHTTPRequestAcceptEncodingGzip, failed, 0, bodyBound},
        {"/bomb/1024?enc=deflate", kTPHTTPRequestAcceptEncodingDeflate, failed, 0, bodyBound},
        {"/bomb/64", kTPHTTPRequestAcceptEncodingGzip, completed, bound, ""},
        {"/plain/" + std::to_string(bound + 1), kTPHTTPRequestAcceptEncodingIdentity, failed, 0, bodyBound},
        {"/loop", kTPHTTPRequestAcceptEncodingIdentity, failed, 0, redirectBound},
        {"/hops/11", kTPHTTPRequestAcceptEncodingIdentity, failed, 0, redirectBound},
        {"/hops/10", kTPHTTPRequestAcceptEncodingIdentity, completed, 7, ""},
    };
    Recorder rec;
    std::vector<HTTPRequest*> requests;
    // All requests are started before the wait, and are stored in the order of the cases so that
    // the checks can pair them by index.
    for (const Case& c : cases) {
        HTTPRequest* r = HTTPRequest::createWithUrl(&rec, (base + c.path).c_str(), 0);
        r->retain();
        r->setAcceptEncoding(c.encoding);
        ASSERT_TRUE(r->start());
        requests.push_back(r);
    }
    ASSERT_TRUE(waitFor([&] { return rec.done + rec.errors == int(cases.size()); }, 60000));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        HTTPRequest* r = requests[i];
        EXPECT_EQ(r->getState(), c.state) << c.path;
        EXPECT_EQ(r->getResponseDataLength(), c.length) << c.path;
        EXPECT_EQ(r->getErrorMessage(), c.message) << c.path;
        if (c.state == failed) {
            EXPECT_NE(r->getErrorCode(), 0) << c.path;
            // Nothing of what came before the bound is saved as if it were the answer.
            const std::string out = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-bounded";
            // A refused body still creates the file but leaves it empty, so the zero returned here
            // goes with a file that exists, unlike the zero for a folder that does not.
            EXPECT_EQ(r->saveResponseData(out.c_str()), 0) << c.path;
            struct stat st;
            EXPECT_TRUE(stat(out.c_str(), &st) == 0 && st.st_size == 0) << c.path;
            std::remove(out.c_str());
        }
        r->release();
    }
    pumpFor(50);
}

TEST_F(HttpRequestTest, SettersAfterStartLeaveTheRunningTransferAlone)
{
    // The transfer thread owns the handle, the body and the headers once started.
    Recorder rec;
    const std::string url = peer->http("/echo");
    HTTPRequest* r = HTTPRequest::createWithUrl(&rec, url.c_str(), 1);
    r->setPOSTData("early");
    const std::string before = r->getRequestUrl();
    r->retain();
    ASSERT_TRUE(r->start());
    // Each late value would show if it got through: the other URL as a 404 status, the header in
    // the echo, and the values, data or form part in place of "early".
    r->setRequestUrl(peer->http("/status/404").c_str());
    r->addRequestHeader("X-Late: 1");
    r->addPOSTValue("late", "1");
    r->setPOSTData("late");
    r->addFormContents("late", "1");
    r->setCookieString("late=1");
    r->setAcceptEncoding(talp::extra::kTPHTTPRequestAcceptEncodingGzip);
    r->setTimeout(1);
    ASSERT_TRUE(waitFor([&] { return rec.done + rec.errors == 1; }));
    EXPECT_EQ(rec.done, 1);
    EXPECT_EQ(r->getRequestUrl(), before);
    EXPECT_EQ(r->getResponseStatusCode(), 200);
    EXPECT_EQ(body(r), "early");
    EXPECT_EQ(r->getResponseString().find("x-late"), std::string::npos);
    // The setter stays without effect after the transfer has ended, too.
    r->setRequestUrl(url.c_str());
    EXPECT_EQ(r->getRequestUrl(), before);
    r->release();
    pumpFor(50);
}

TEST_F(HttpRequestTest, ScriptListenerHearsProgressThenTheOutcome)
{
    // The script keeps the event names in order of arrival, and the checks below read that list.
    ASSERT_EQ(run("names = {} function listen(e) names[#names + 1] = e.name"
                  " if e.name == 'progress' then assert(type(e.total) == 'number') end end"),
              "");
    // The function is pushed only to be stored under an integer handler; the pop leaves the Lua
    // stack as it was.
    lua_getglobal(L, "listen");
    int handler = sbindfix_store_function(L, -1);
    lua_pop(L, 1);
    HTTPRequest* r = HTTPRequest::createWithUrl(luaRequestListener(handler), peer->http("/status/500").c_str(), 0);
    r->retain();
    ASSERT_TRUE(r->start());
    // With no event yet the list is empty, names[0] is nil and the comparison is simply false, so
    // the wait can begin before the first event.
    ASSERT_TRUE(pumpUntil("names[#names] == 'completed'"));
    // Keeps pumping so that an event arriving after the outcome would become the last name and
    // fail the next check.
    pumpFor(50);
    EXPECT_EQ(text("names[#names]"), "completed");
    // Progress events come only while the transfer runs, so a quick one may have none.
    EXPECT_EQ(text("(function() for i = 1, #names - 1 do if names[i] ~= 'progress' then return false end end"
                   " return true end)()"),
              "true");
    // A server error status reaches the script as "completed", just as the 404 does for the
    // delegate.
    EXPECT_EQ(r->getResponseStatusCode(), 500);
    r->release();
}

} // namespace
