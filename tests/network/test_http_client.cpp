// The HTTP client against a loopback peer: methods, bodies, headers, redirects,
// answer codes, unreachable peers, time-outs, callbacks and TLS verification.
#include "PeerProcess.h"

#include "talp/network/HttpBounds.h"
#include "talp/network/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace talp;
using namespace talp::network;

namespace {

// What a callback copies out of a response. The copies stay readable once the client has dropped
// request and response, which the reference counts checked further down show happens with the
// delivery. The starting code of 0 differs from both an HTTP code and the -1 the client gives when
// a transfer brought no answer.
struct Result
{
    bool delivered = false;
    bool succeeded = false;
    long code = 0;
    std::string data;
    std::string header;
    std::string error;
    HttpClient* client = nullptr;
};

// Copies by iterators, so the length comes from the vector and zero bytes inside a body are kept.
// The pointer is dereferenced unchecked and must not be null.
std::string str(const std::vector<char>* v)
{
    return std::string(v->begin(), v->end());
}

// One peer process and one log serve all tests of the suite, and HttpClient::getInstance() is
// shared as well. A test that changes a client setting has to put it back, and a test that
// searches the log needs a path no other test requests.
class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logPath = new std::string(testFile("http_peer.log"));
        // The log has to go before the peer starts: UnknownTypeSucceedsWithoutATransfer demands
        // that a path is absent from the whole log, so lines left by an earlier run could fail it.
        std::remove(logPath->c_str());
        peer = new PeerProcess("http_peer.py", {"--log", *logPath});
    }
    static void TearDownTestSuite()
    {
        delete peer;
        delete logPath;
    }
    // A fatal failure in SetUp keeps the test body from running, so a peer that did not start is
    // reported here and not as a series of failed requests.
    void SetUp() override { ASSERT_GT(peer->port, 0); }

    // The caller owns the one reference that comes from new and gives it up with release() after
    // sendNow. With an empty body setRequestData is not called at all, so the tests of empty
    // bodies cover a request whose data was never set.
    static HttpRequest* makeRequest(HttpRequest::Type type, const std::string& url, const std::string& body = "",
                                    const std::vector<std::string>& headers = {})
    {
        auto* request = new HttpRequest();
        request->setRequestType(type);
        request->setUrl(url);
        if (!body.empty()) request->setRequestData(body.data(), body.size());
        request->setHeaders(headers);
        return request;
    }

    // Sends one request and runs frames until its callback ran.
    static Result run(HttpRequest* request)
    {
        // The callback writes into this local by reference, which is why the wait below comes
        // before the return.
        Result r;
        request->setResponseCallback([&r](HttpClient* client, HttpResponse* response) {
            r.delivered = true;
            r.client = client;
            r.succeeded = response->isSucceed();
            r.code = response->getResponseCode();
            r.data = str(response->getResponseData());
            r.header = str(response->getResponseHeader());
            r.error = response->getErrorBuffer();
        });
        HttpClient::getInstance()->sendNow(request);
        // Gives up the reference from new while the transfer is still under way; the client holds
        // one of its own until the delivery is over.
        request->release();
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value and so compile
        // only in functions returning void.
        EXPECT_TRUE(pumpUntil([&] { return r.delivered; }, 15000));
        return r;
    }

    // Shorthand for the suite's shared peer over plain HTTP; tests with a peer of their own build
    // the URL themselves and use the overload above.
    static Result run(HttpRequest::Type type, const std::string& path, const std::string& body = "",
                      const std::vector<std::string>& headers = {})
    {
        return run(makeRequest(type, peer->url("http", path), body, headers));
    }

    static PeerProcess* peer;
    static std::string* logPath;
};

PeerProcess* HttpClientTest::peer = nullptr;
std::string* HttpClientTest::logPath = nullptr;

TEST_F(HttpClientTest, GetDeliversBodyHeadersAndCodeOnTheMainThread)
{
    const auto mainThread = std::this_thread::get_id();
    std::thread::id deliveredOn;
    // The peer echoes header names in lower case, so "X-Test: abc" is looked for as
    // "header:x-test=abc" below.
    auto* request =
        makeRequest(HttpRequest::Type::GET, peer->url("http", "/echo/get"), "", {"X-Test: abc", "Accept: text/plain"});
    Result r;
    request->setResponseCallback([&](HttpClient* client, HttpResponse* response) {
        // Taken inside the callback, since only there does the current thread tell where the
        // client delivers.
        deliveredOn = std::this_thread::get_id();
        r.delivered = true;
        r.client = client;
        r.succeeded = response->isSucceed();
        r.code = response->getResponseCode();
        r.data = str(response->getResponseData());
        r.header = str(response->getResponseHeader());
    });
    HttpClient::getInstance()->sendNow(request);
    request->release();
    ASSERT_TRUE(pumpUntil([&] { return r.delivered; }));
    EXPECT_EQ(deliveredOn, mainThread);
    EXPECT_EQ(r.client, HttpClient::getInstance());
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.code, 200);
    EXPECT_NE(r.data.find("method=GET\n"), std::string::npos);
    EXPECT_NE(r.data.find("header:x-test=abc\n"), std::string::npos);
    EXPECT_NE(r.data.find("header:accept=text/plain\n"), std::string::npos);
    // The raw header bytes hold the status line and every header line.
    EXPECT_EQ(r.header.rfind("HTTP/1.0 200", 0), 0u) << r.header;
    EXPECT_NE(r.header.find("X-Peer: echo\r\n"), std::string::npos);
}

TEST_F(HttpClientTest, EachMethodReachesThePeerWithItsBody)
{
    struct Case
    {
        HttpRequest::Type type;
        const char* method;
        const char* body;
        const char* length;
    };
    // The lengths are the byte counts of the bodies: "payload=1&x=2" has 9 + 1 + 3 = 13, "put
    // body" has 8.
    const Case cases[] = {
        {HttpRequest::Type::GET, "GET", "", "length=0"},
        {HttpRequest::Type::POST, "POST", "payload=1&x=2", "length=13"},
        {HttpRequest::Type::PUT, "PUT", "put body", "length=8"},
        {HttpRequest::Type::DELETE, "DELETE", "", "length=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        Result r = run(c.type, "/echo/m", c.body);
        EXPECT_TRUE(r.succeeded);
        EXPECT_EQ(r.code, 200);
        EXPECT_NE(r.data.find(std::string("method=") + c.method + "\n"), std::string::npos) << r.data;
        // The line end belongs to the search: without it "length=8" would also match a length of
        // 80.
        EXPECT_NE(r.data.find(std::string(c.length) + "\n"), std::string::npos) << r.data;
        // With an empty body this only shows that the body line is there; that nothing follows it
        // is told by the length=0 checked above.
        EXPECT_NE(r.data.find(std::string("\nbody=") + c.body), std::string::npos);
    }
}

TEST_F(HttpClientTest, EmptyPostAndPutSendAZeroLengthBody)
{
    for (auto type : {HttpRequest::Type::POST, HttpRequest::Type::PUT}) {
        Result r = run(type, "/echo/empty");
        EXPECT_TRUE(r.succeeded);
        // Looks for the header by its full name, because a peer could also count a body of 0 bytes
        // when no Content-Length was sent.
        EXPECT_NE(r.data.find("header:content-length=0\n"), std::string::npos) << r.data;
        EXPECT_NE(r.data.find("length=0\n"), std::string::npos);
    }
}

TEST_F(HttpClientTest, GetAndDeleteFollowRedirectsPostAndPutDoNot)
{
    Result get = run(HttpRequest::Type::GET, "/redirect");
    EXPECT_TRUE(get.succeeded);
    EXPECT_NE(get.data.find("path=/echo/redirected"), std::string::npos);

    Result del = run(HttpRequest::Type::DELETE, "/redirect");
    EXPECT_TRUE(del.succeeded);
    // Method and path are matched as neighbouring lines, so the request that arrived at the
    // redirect's target must itself be a DELETE and not one turned into a GET.
    EXPECT_NE(del.data.find("method=DELETE\npath=/echo/redirected"), std::string::npos) << del.data;

    for (auto type : {HttpRequest::Type::POST, HttpRequest::Type::PUT}) {
        Result r = run(type, "/redirect", "data");
        EXPECT_FALSE(r.succeeded);
        // The redirect itself is the answer here. The transfer went through, so the code is the
        // peer's 302 and not -1, and the error text stays empty; only the success flag is false.
        EXPECT_EQ(r.code, 302);
        EXPECT_EQ(r.error, "");
    }
}

TEST_F(HttpClientTest, NonSuccessCodesAreFailuresWithAnEmptyErrorText)
{
    // 300 is the first code above the 2xx range and must already fail, while 204 below must still
    // succeed.
    for (int code : {404, 500, 418, 300}) {
        SCOPED_TRACE(code);
        Result r = run(HttpRequest::Type::GET, "/status/" + std::to_string(code));
        EXPECT_FALSE(r.succeeded);
        EXPECT_EQ(r.code, code);
        EXPECT_EQ(r.error, "");
        // The body of a failed answer is still handed over, for example "status 404".
        EXPECT_EQ(r.data, "status " + std::to_string(code));
    }
    Result ok = run(HttpRequest::Type::GET, "/status/204");
    EXPECT_TRUE(ok.succeeded);
    EXPECT_EQ(ok.code, 204);
}

TEST_F(HttpClientTest, UnreachablePeerGivesCodeMinusOneAndLibcurlsText)
{
    // A port that was just free on the loopback address: nobody listens there.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the system pick a free one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    // Reads back the port that bind picked. It is in network byte order, hence the ntohs when the
    // URL is built.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Closed before the request goes out, so that the port has no socket behind it when the client
    // connects.
    close(fd);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/echo";

    Result r = run(makeRequest(HttpRequest::Type::GET, url));
    EXPECT_FALSE(r.succeeded);
    // -1 stands for a transfer without an HTTP answer. Unlike a 404, it comes with an error text.
    EXPECT_EQ(r.code, -1);
    EXPECT_FALSE(r.error.empty());
}

TEST_F(HttpClientTest, WholeTransferTimeOutEndsASlowAnswer)
{
    HttpClient* client = HttpClient::getInstance();
    // These are the client's defaults, and they hold here only if earlier tests left the shared
    // client unchanged.
    EXPECT_EQ(client->getTimeoutForConnect(), 30);
    EXPECT_EQ(client->getTimeoutForRead(), 60);
    client->setTimeoutForRead(1);
    Result r = run(HttpRequest::Type::GET, "/slow?ms=4000");
    // Put back before the expectations, so that later tests on the same client do not inherit the
    // short limit.
    client->setTimeoutForRead(60);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.code, -1);
    // Leaves out the first letter so that "Timed out" and "timed out" both match.
    EXPECT_NE(r.error.find("imed out"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, UnknownTypeSucceedsWithoutATransfer)
{
    const std::string before = readFile(*logPath);
    Result r = run(HttpRequest::Type::UNKNOWN, "/echo/unknown");
    EXPECT_TRUE(r.succeeded);
    // Success together with -1 is particular to this type: nothing failed, but no answer was
    // received either.
    EXPECT_EQ(r.code, -1);
    EXPECT_TRUE(r.data.empty());
    // A request the peer always logs proves the log is current.
    run(HttpRequest::Type::GET, "/echo/after-unknown");
    const std::string after = readFile(*logPath);
    // Searches the whole log, not just what was added. The path of the request that follows,
    // "/echo/after-unknown", does not contain "/echo/unknown" and so cannot match by accident.
    EXPECT_EQ(after.find("/echo/unknown"), std::string::npos);
    EXPECT_NE(after.find("/echo/after-unknown"), std::string::npos);
}

// Target for selector callbacks. Being a Ref, it lets the tests read from its count whether a
// request still holds it.
class Receiver : public Ref
{
public:
    void onResponse(HttpClient* client, HttpResponse* response)
    {
        ++calls;
        lastClient = client;
        code = response->getResponseCode();
        // Reads the tag through the response, so the request has to be alive while the callback
        // runs.
        tag = response->getHttpRequest()->getTag();
    }
    int calls = 0;
    HttpClient* lastClient = nullptr;
    long code = 0;
    std::string tag;
};

TEST_F(HttpClientTest, SelectorCallbackRetainsItsTargetUntilTheRequestGoes)
{
    auto* target = new Receiver();
    auto* request = makeRequest(HttpRequest::Type::GET, peer->url("http", "/echo/selector"));
    request->setTag("sel");
    request->setResponseCallback(target, httpresponse_selector(Receiver::onResponse));
    // One reference from new and one taken by setResponseCallback.
    EXPECT_EQ(target->getReferenceCount(), 2u);
    HttpClient::getInstance()->sendNow(request);
    request->release();
    ASSERT_TRUE(pumpUntil([&] { return target->calls > 0; }));
    EXPECT_EQ(target->calls, 1);
    EXPECT_EQ(target->lastClient, HttpClient::getInstance());
    EXPECT_EQ(target->code, 200);
    EXPECT_EQ(target->tag, "sel");
    // The delivery dropped the last references to request and response.
    EXPECT_EQ(target->getReferenceCount(), 1u);
    // Gives back the test's own reference, the last one, so the target must not be touched after
    // this line.
    target->release();
}

TEST_F(HttpClientTest, FunctionCallbackWinsOverSelectorAndRequestLivesThroughDelivery)
{
    auto* target = new Receiver();
    auto* request = makeRequest(HttpRequest::Type::GET, peer->url("http", "/echo/both"));
    // An extra reference, so that the request can still be examined after the client has let go of
    // it. It is returned by the second release() below.
    request->retain();
    request->setResponseCallback(target, httpresponse_selector(Receiver::onResponse));
    int functionCalls = 0;
    unsigned int countInCallback = 0;
    // Set on top of the selector without clearing it: the request now carries both, and only the
    // function may be called.
    request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
        ++functionCalls;
        countInCallback = response->getHttpRequest()->getReferenceCount();
    });
    HttpClient::getInstance()->sendNow(request);
    request->release();
    ASSERT_TRUE(pumpUntil([&] { return functionCalls > 0; }));
    EXPECT_EQ(target->calls, 0);
    // Ours, the client's and the response's.
    EXPECT_EQ(countInCallback, 3u);
    // The client's and the response's references are gone, so of the three counted in the callback
    // only the test's remains.
    EXPECT_EQ(request->getReferenceCount(), 1u);
    request->release();
    // Releasing the request for the last time also released the target it had retained, although
    // its selector was never called.
    EXPECT_EQ(target->getReferenceCount(), 1u);
    target->release();
}

TEST_F(HttpClientTest, NullRequestIsIgnoredAndParallelRequestsAllArrive)
{
    HttpClient::getInstance()->sendNow(nullptr);
    std::vector<std::string> tags;
    // All six are sent before the first frame is pumped, so they are under way together while the
    // peer delays each answer.
    for (int i = 0; i < 6; ++i) {
        auto* request = makeRequest(HttpRequest::Type::GET, peer->url("http", "/slow?ms=300"));
        request->setTag("t" + std::to_string(i));
        request->setResponseCallback([&tags](HttpClient*, HttpResponse* response) {
            // Only successes are recorded, so one failed request keeps the count below 6 and the
            // wait fails.
            if (response->isSucceed()) tags.push_back(response->getHttpRequest()->getTag());
        });
        HttpClient::getInstance()->sendNow(request);
        request->release();
    }
    ASSERT_TRUE(pumpUntil([&] { return tags.size() == 6; }));
    // The order of arrival is left open; sorting makes the comparison about which requests
    // arrived, each exactly once.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5"}));
}

// Against the hostile peer: a body past the engine's bound and redirects past its bound fail,
// named in the error text, with nothing of the body kept; at each bound the answer arrives.
TEST_F(HttpClientTest, BodyAndRedirectBoundsEndTheTransferNamingTheBound)
{
    const std::string hostileLog = testFile("hostile_peer.log");
    std::remove(hostileLog.c_str());
    PeerProcess hostile("hostile_peer.py", {"--log", hostileLog});
    ASSERT_GT(hostile.port, 0);
    // 64 * 1024 * 1024 = 67108864. The figure is written out in the text, so a change of
    // kMaxResponseBodyBytes needs a change here too.
    const std::string bodyBound = "the response body is larger than the bound of 64 MiB (67108864 bytes)";
    const std::string redirectBound = "more than 10 redirects, the bound of redirects followed";
    const int64_t bound = kMaxResponseBodyBytes;
    struct Case
    {
        HttpRequest::Type type;
        std::string path;
        bool succeeded;
        size_t length;
        std::string error;
    };
    // The bounds are tried from both sides: exactly the bound in bytes arrives whole and one byte
    // more leaves nothing, 10 redirects are followed and an 11th ends the transfer.
    const std::vector<Case> cases = {
        {HttpRequest::Type::GET, "/plain/" + std::to_string(bound), true, size_t(bound), ""},
        {HttpRequest::Type::GET, "/plain/" + std::to_string(bound + 1), false, 0, bodyBound},
        {HttpRequest::Type::POST, "/plain/" + std::to_string(bound + 1), false, 0, bodyBound},
        // Not decoded here: the compressed bytes are the body.
        {HttpRequest::Type::GET, "/bomb/1024", true, 1061908, ""},
        {HttpRequest::Type::GET, "/hops/10", true, 7, ""},
        {HttpRequest::Type::GET, "/hops/11", false, 0, redirectBound},
        {HttpRequest::Type::GET, "/loop", false, 0, redirectBound},
        {HttpRequest::Type::DELETE, "/loop", false, 0, redirectBound},
    };
    for (const Case& c : cases) {
        const Result r = run(makeRequest(c.type, hostile.url("http", c.path)));
        EXPECT_TRUE(r.delivered) << c.path;
        EXPECT_EQ(r.succeeded, c.succeeded) << c.path << ": " << r.error;
        EXPECT_EQ(r.data.size(), c.length) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
        if (!c.succeeded) {
            EXPECT_EQ(r.code, -1) << c.path;
        }
    }
    // The first request and ten redirects, for each of the loops and of the hops.
    const std::string seen = readFile(hostileLog);
    // Counts the logged plain-HTTP requests whose path begins with the given text. A line end in
    // the argument makes it match the whole path, while "/hops/" gathers the requests of both hop
    // cases.
    auto requests = [&seen](const std::string& path) {
        int n = 0;
        for (size_t at = seen.find("http " + path); at != std::string::npos; at = seen.find("http " + path, at + 1))
            ++n;
        return n;
    };
    // Two cases, GET and DELETE, with 1 + 10 requests each make 22. Likewise /hops/10 and /hops/11
    // each stop after 11 requests, the first because it has arrived, the second because of the
    // bound.
    EXPECT_EQ(requests("/loop\n"), 22) << seen;
    EXPECT_EQ(requests("/hops/"), 22) << seen;
}

TEST(HttpClientTls, PeerCertificateIsVerifiedAgainstTheConfiguredAuthorities)
{
    // Serves two roles: the peer presents it as its certificate, and the client is later given the
    // same file as its authorities. That works because it is self-signed.
    const std::string cert = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    const std::string key = std::string(TALP_FIXTURES_DIR) + "/network/loopback-key.pem";
    PeerProcess tls("http_peer.py", {"--cert", cert, "--key", key});
    ASSERT_GT(tls.port, 0);
    HttpClient* client = HttpClient::getInstance();
    auto send = [&] {
        Result r;
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(tls.url("https", "/echo/tls"));
        request->setResponseCallback([&r](HttpClient*, HttpResponse* response) {
            r.delivered = true;
            r.succeeded = response->isSucceed();
            r.code = response->getResponseCode();
            r.error = response->getErrorBuffer();
        });
        client->sendNow(request);
        request->release();
        EXPECT_TRUE(pumpUntil([&] { return r.delivered; }, 15000));
        return r;
    };

    // The self-signed peer is not in the system's store.
    client->setSSLVerification("");
    Result untrusted = send();
    EXPECT_FALSE(untrusted.succeeded);
    EXPECT_EQ(untrusted.code, -1);
    EXPECT_FALSE(untrusted.error.empty());

    client->setSSLVerification(cert);
    EXPECT_EQ(client->getSSLVerification(), cert);
    Result trusted = send();
    // Back to the system's store before the results are checked, as the client outlives this test.
    client->setSSLVerification("");
    EXPECT_TRUE(trusted.succeeded) << trusted.error;
    EXPECT_EQ(trusted.code, 200);
}

} // namespace

namespace {

// Transfers share TLS sessions only with those that trust the same authorities: a session
// made under the peer's own certificate is not resumed by a transfer that does not trust it.
TEST(HttpClientTls, TrustIsNeverCarriedOverToTransfersWithOtherAuthorities)
{
    const std::string cert = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    const std::string key = std::string(TALP_FIXTURES_DIR) + "/network/loopback-key.pem";
    // One peer for all steps, so that a session made in an early step is one that a later step
    // could try to resume.
    PeerProcess tls("http_peer.py", {"--cert", cert, "--key", key});
    ASSERT_GT(tls.port, 0);
    HttpClient* client = HttpClient::getInstance();
    auto send = [&] {
        Result r;
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(tls.url("https", "/echo/tls"));
        request->setResponseCallback([&r](HttpClient*, HttpResponse* response) {
            r.delivered = true;
            r.succeeded = response->isSucceed();
            r.code = response->getResponseCode();
            r.error = response->getErrorBuffer();
        });
        client->sendNow(request);
        request->release();
        EXPECT_TRUE(pumpUntil([&] { return r.delivered; }, 15000));
        return r;
    };
    // The order matters. The first two steps make a session and give it a chance to be reused; the
    // next two, with the system's store and with a file that does not exist, must fail in spite of
    // it; the last shows that those failures did not spoil the trust in the certificate.
    const struct
    {
        std::string caFile;
        bool succeeds;
    } steps[] = {
        {cert, true}, {cert, true},
        {"", false},  {std::string(TALP_TEST_BINARY_DIR) + "/no-such-authorities.pem", false},
        {cert, true},
    };
    for (const auto& step : steps) {
        client->setSSLVerification(step.caFile);
        const Result r = send();
        EXPECT_EQ(r.succeeded, step.succeeds) << step.caFile << ": " << r.error;
        // A refused certificate ends the transfer before an HTTP answer, hence -1.
        EXPECT_EQ(r.code, step.succeeds ? 200 : -1) << step.caFile;
        if (!step.succeeds) {
            EXPECT_FALSE(r.error.empty()) << step.caFile;
        }
    }
    client->setSSLVerification("");
}

} // namespace
