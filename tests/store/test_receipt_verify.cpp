// Receipt checks of purchased transactions against loopback verification peers:
// endpoints, request bodies, answer statuses, transport failures and TLS trust.
#include "StoreTestSupport.h"

#include "talp/extra/store/StorePlatform.h"

#include <rapidjson/document.h>

using namespace talp;
using namespace talp::extra;

// Defined in base64_for_test.cpp and declared by hand here, so both signatures must change
// together or the link fails. It returns 0 and leaves the output untouched when decoding yields no
// bytes, which is why an empty result counts as failure.
int base64DecodeForTest(const std::string& text, std::string* out);

namespace {

// One request as the peer logged it, with the body still as raw text that each test parses itself.
struct LoggedRequest
{
    std::string path;
    std::string contentType;
    std::string body;
};

// Both peers live for the whole suite while the logs are cleared before each test, so a log read
// in a test holds that test's requests alone.
class ReceiptVerifyTest : public StoreTest
{
protected:
    static void SetUpTestSuite()
    {
        // The log paths come first because they are passed to the peers as arguments. testFile
        // puts the process id in the name, so cases run in parallel processes do not share a log.
        logPath = new std::string(testFile("receipt_peer.log"));
        tlsLogPath = new std::string(testFile("receipt_peer_tls.log"));
        plain = new ReceiptPeer({"--log", *logPath});
        const std::string fixtures = std::string(TALP_FIXTURES_DIR) + "/network/";
        // The same script with a certificate and key. HttpsChecksTheCertificate names this very
        // certificate file as its authority, so the two paths must stay in step.
        tls = new ReceiptPeer(
            {"--log", *tlsLogPath, "--cert", fixtures + "loopback-cert.pem", "--key", fixtures + "loopback-key.pem"});
    }
    static void TearDownTestSuite()
    {
        delete plain;
        delete tls;
        delete logPath;
        delete tlsLogPath;
    }
    void SetUp() override
    {
        StoreTest::SetUp();
        // The port is parsed from the peer's first output line and is 0 if that holds no number. A
        // fatal failure in SetUp keeps the test body from running, so a dead peer shows up here
        // and not as a wrong verification status.
        ASSERT_GT(plain->port, 0);
        ASSERT_GT(tls->port, 0);
        // The peers keep running while their logs are deleted, so they have to create the file
        // again at the next request. Until then readFile yields an empty string and logged() an
        // empty list.
        std::remove(logPath->c_str());
        std::remove(tlsLogPath->c_str());
    }

    // A catalogue whose endpoints are the plain loopback peer, plain HTTP allowed.
    std::string settings(const std::string& verify) const
    {
        // The argument is spliced in unescaped and must be a complete JSON value. "gems" has no
        // purchase entry and so takes the default successful outcome, while "noreceipt" succeeds
        // with an empty receipt.
        return R"({"products": [{"productIdentifier": "gems"}, {"productIdentifier": "noreceipt"}],
                   "purchases": {"noreceipt": {"receipt": ""}},
                   "restorable": [{"productIdentifier": "gems", "transactionIdentifier": "old.1"}],
                   "receiptVerify": )" +
               verify + "}";
    }
    std::string plainVerify() const
    {
        // Different paths let the log tell which endpoint was chosen. The 10 second timeout stays
        // below the 15 seconds buy() waits, so a check that times out can still be reported within
        // the wait.
        return R"({"productionUrl": ")" + plain->url("http", "/production") + R"(", "sandboxUrl": ")" +
               plain->url("http", "/sandbox") + R"(", "allowPlainHttp": true, "timeoutSeconds": 10})";
    }

    // Buys the product and answers the transaction table the listener got (empty on time-out).
    ValueMap buy(int mode, bool sandbox, const char* serverUrl, const char* product = "gems")
    {
        Store* store = Store::sharedStore();
        store->postInitWithTransactionListener(kListener);
        store->setReceiptVerifyMode(mode, sandbox);
        store->setReceiptVerifyServerUrl(serverUrl);
        store->loadProducts({product}, 21);
        if (!pumpUntil([&] { return !eventsFor(21).empty(); })) return {};
        // Listener events pile up over several purchases in one test, so the wait is for growth
        // and not for a fixed count. On a third purchase this is 2, the wait ends at 3 events and
        // transactionAt(2) is returned.
        const size_t before = eventsFor(kListener).size();
        if (!store->purchase(product, "player")) return {};
        if (!pumpUntil([&] { return eventsFor(kListener).size() > before; }, 15000)) return {};
        // Extra frames after the first event give a duplicate report time to arrive, which the
        // exact count below would catch.
        pumpFor(30);
        EXPECT_EQ(eventsFor(kListener).size(), before + 1);
        EXPECT_TRUE(eventsFor(kListener).back().onMainThread);
        return transactionAt(before);
    }

    // Expects one JSON object per line. A line that fails to parse leaves the document null and is
    // skipped, so callers that need every request compare the count as well.
    static std::vector<LoggedRequest> logged(const std::string& path)
    {
        std::vector<LoggedRequest> out;
        std::stringstream lines(readFile(path));
        std::string line;
        while (std::getline(lines, line)) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            if (!d.IsObject()) continue;
            out.push_back({d["path"].GetString(), d["content_type"].GetString(), d["body"].GetString()});
        }
        return out;
    }

    // Static because SetUpTestSuite runs without a fixture object, and pointers so that the peers
    // start there and not during static initialization.
    static std::string* logPath;
    static std::string* tlsLogPath;
    static ReceiptPeer* plain;
    static ReceiptPeer* tls;
};

std::string* ReceiptVerifyTest::logPath = nullptr;
std::string* ReceiptVerifyTest::tlsLogPath = nullptr;
ReceiptPeer* ReceiptVerifyTest::plain = nullptr;
ReceiptPeer* ReceiptVerifyTest::tls = nullptr;

// A number from the server is passed through, as 7 is for /status7, while the negative codes are
// set on the client: -2 for an answer that cannot be used, -3 for an HTTP error and -4 for an
// answer about another product.
TEST_F(ReceiptVerifyTest, ServerAnswersDecideTheReportedStatus)
{
    struct Case
    {
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"/ok", 0},     {"/otherproduct", -4}, {"/status7", 7},   {"/notjson", -2},
        {"/empty", -2}, {"/array", -2},        {"/nostatus", -2}, {"/http500", -3},
    };
    useSettings(settings(plainVerify()));
    for (const auto& c : cases) {
        const std::string url = plain->url("http", c.path);
        const ValueMap t = buy(2, false, url.c_str());
        ASSERT_FALSE(t.empty()) << c.path;
        EXPECT_EQ(t.at("state").asString(), "purchased") << c.path;
        EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), c.status) << c.path;
        EXPECT_EQ(t.at("receiptVerifyMode").asInt(), 2) << c.path;
        // Verified or not, the purchase stays kept until scripts finish it.
        EXPECT_NE(Store::sharedStore()->getTransaction(t.at("transactionIdentifier").asString()), nullptr);
    }
    auto requests = logged(*logPath);
    // Eight cases must leave exactly eight requests, so a retry after /http500 or a bad answer
    // would fail here.
    ASSERT_EQ(requests.size(), sizeof(cases) / sizeof(cases[0]));
    for (const auto& r : requests) {
        EXPECT_EQ(r.contentType, "application/json");
        rapidjson::Document body;
        body.Parse(r.body.c_str());
        ASSERT_TRUE(body.IsObject());
        EXPECT_TRUE(body["receipt-data"].IsString());
        ASSERT_TRUE(body.HasMember("receipt-issandbox"));
        // The flag travels as the string "false" and not as a JSON boolean, and servers reading
        // the body depend on that type.
        EXPECT_STREQ(body["receipt-issandbox"].GetString(), "false");
    }
}

// In mode 1 the sandbox flag alone picks the endpoint. The three purchases run in a known order,
// so the log must read sandbox, production, sandbox.
TEST_F(ReceiptVerifyTest, DeviceModeUsesTheSandboxOrProductionEndpoint)
{
    useSettings(settings(plainVerify()));
    ValueMap t = buy(1, true, nullptr);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), 0);
    t = buy(1, false, nullptr);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), 0);
    // Server mode without a usable URL behaves as device mode.
    t = buy(2, true, "");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), 0);

    auto requests = logged(*logPath);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/sandbox");
    EXPECT_EQ(requests[1].path, "/production");
    EXPECT_EQ(requests[2].path, "/sandbox");
    for (const auto& r : requests) {
        rapidjson::Document body;
        body.Parse(r.body.c_str());
        ASSERT_TRUE(body.IsObject());
        // Device mode sends the receipt by itself; the receipt-issandbox member belongs to the
        // server mode body.
        EXPECT_EQ(body.MemberCount(), 1u);
        EXPECT_TRUE(body.HasMember("receipt-data"));
    }
}

TEST_F(ReceiptVerifyTest, ReceiptIsSentAsStandardBase64)
{
    useSettings(settings(plainVerify()));
    const ValueMap t = buy(2, true, plain->url("http", "/ok").c_str());
    ASSERT_FALSE(t.empty());
    auto requests = logged(*logPath);
    ASSERT_EQ(requests.size(), 1u);
    rapidjson::Document body;
    body.Parse(requests[0].body.c_str());
    EXPECT_STREQ(body["receipt-issandbox"].GetString(), "true");
    const std::string sent = body["receipt-data"].GetString();
    // Some encoders wrap long output into lines. The receipt must be one unbroken string, padded
    // to a multiple of four characters.
    EXPECT_EQ(sent.find('\n'), std::string::npos);
    EXPECT_EQ(sent.size() % 4, 0u);
    std::string bytes;
    ASSERT_TRUE(base64DecodeForTest(sent, &bytes));
    // Compares with the receipt in the listener's event, so what the server checks and what the
    // script sees are the same bytes.
    EXPECT_EQ(bytes, t.at("receipt").asString());
}

TEST_F(ReceiptVerifyTest, ReceiptEncodingMatchesTheStandardVector)
{
    // RFC 4648's "foobar", then bytes whose encoding takes the '+' and '/' of the standard alphabet.
    useSettings(R"({"products": [{"productIdentifier": "vector"}],
                    "purchases": {"vector": {"receipt": "foobar?>>???"}},
                    "receiptVerify": )" +
                plainVerify() + "}");
    const ValueMap t = buy(2, false, plain->url("http", "/ok").c_str(), "vector");
    ASSERT_FALSE(t.empty());
    auto requests = logged(*logPath);
    ASSERT_EQ(requests.size(), 1u);
    rapidjson::Document body;
    body.Parse(requests[0].body.c_str());
    ASSERT_TRUE(body.IsObject() && body.HasMember("receipt-data"));
    EXPECT_STREQ(body["receipt-data"].GetString(), "Zm9vYmFyPz4+Pz8/");
}

// An empty receipt ends the check with -5 before any request, yet the purchase is still reported.
// The event then lacks the receipt key altogether, so a script has to test for it.
TEST_F(ReceiptVerifyTest, UnencodableReceiptIsReportedCompletedWithoutARequest)
{
    useSettings(settings(plainVerify()));
    const ValueMap t = buy(1, false, nullptr, "noreceipt");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), -5);
    EXPECT_EQ(t.count("receipt"), 0u);
    EXPECT_TRUE(logged(*logPath).empty());
}

TEST_F(ReceiptVerifyTest, RestoredTransactionsAreNeverVerified)
{
    useSettings(settings(plainVerify()));
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    // Verification is switched on here so that the -1 below shows restored transactions skip it;
    // the mode field still reports 1.
    store->setReceiptVerifyMode(1, true);
    store->restore();
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 1; }));
    // Gives a stray request time to reach the peer's log before the log is checked for being
    // empty.
    pumpFor(100);
    EXPECT_EQ(transactionAt(0).at("state").asString(), "restored");
    EXPECT_EQ(transactionAt(0).at("receiptVerifyStatus").asInt(), -1);
    EXPECT_EQ(transactionAt(0).at("receiptVerifyMode").asInt(), 1);
    EXPECT_TRUE(logged(*logPath).empty());
}

TEST_F(ReceiptVerifyTest, PlainHttpIsRefusedUnlessAllowed)
{
    // allowPlainHttp is left out and defaults to false. The empty log shows that the URL is turned
    // down before anything is sent, with the same -3 as a failed request.
    useSettings(settings(R"({"sandboxUrl": ")" + plain->url("http", "/sandbox") + R"("})"));
    const ValueMap t = buy(1, true, nullptr);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), -3);
    EXPECT_TRUE(logged(*logPath).empty());
}

TEST_F(ReceiptVerifyTest, HttpsChecksTheCertificate)
{
    const std::string ca = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    // Trusted through the settings' certificate-authority file.
    useSettings(settings(R"({"sandboxUrl": ")" + tls->url("https", "/sandbox") + R"(", "caFile": ")" + ca + R"("})"));
    ValueMap t = buy(1, true, nullptr);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), 0);
    EXPECT_EQ(logged(*tlsLogPath).size(), 1u);

    // Without it the self-signed peer is not trusted and nothing is sent.
    Store::purgeSharedStore();
    StoreLocalQueue::destroyInstance();
    // The first half logged a request, which would otherwise break the check for an empty log at
    // the end.
    std::remove(tlsLogPath->c_str());
    useSettings(settings(R"({"sandboxUrl": ")" + tls->url("https", "/sandbox") + R"("})"));
    t = buy(1, true, nullptr);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), -3);
    EXPECT_TRUE(logged(*tlsLogPath).empty());
}

TEST_F(ReceiptVerifyTest, UnreachableServerFailsWithRequestFailed)
{
    // These settings allow plain HTTP, so the -3 comes from the failed connection and not from the
    // refusal of the scheme.
    useSettings(settings(plainVerify()));
    // A port that was just free: nothing listens there.
    const ValueMap t = buy(2, false, "http://127.0.0.1:1/verify");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.at("receiptVerifyStatus").asInt(), -3);
}

TEST_F(ReceiptVerifyTest, PurgeWhileACheckRunsDropsTheReportSafely)
{
    useSettings(settings(plainVerify()));
    Store* store = Store::sharedStore();
    store->postInitWithTransactionListener(kListener);
    store->setReceiptVerifyMode(1, true);
    store->loadProducts({"gems"}, 21);
    ASSERT_TRUE(pumpUntil([&] { return !eventsFor(21).empty(); }));
    store->purchase("gems", nullptr);
    // One frame delivers the purchase and starts the check; the store goes before its answer.
    Director::getInstance()->getScheduler()->update(1.0f / 60);
    Store::purgeSharedStore();
    // The logged request proves that the check really was under way, so the missing event below is
    // a dropped report and not a check that never started.
    ASSERT_TRUE(pumpUntil([&] { return !logged(*logPath).empty(); }));
    // Leaves time for the peer's answer to come back after its store is gone.
    pumpFor(300);
    EXPECT_TRUE(eventsFor(kListener).empty());
    // The purchase stays unfinished and is reported again to the next store.
    Store::sharedStore()->setReceiptVerifyMode(0);
    Store::sharedStore()->postInitWithTransactionListener(kListener);
    ASSERT_TRUE(pumpUntil([&] { return eventsFor(kListener).size() == 1; }));
    EXPECT_EQ(transactionAt(0).at("state").asString(), "purchased");
}

} // namespace
