// The WebSocket client against a loopback peer: handshake, text and binary
// messages, fragmentation both ways, ping, closes from either side, failures.
#include "PeerProcess.h"

#include "talp/network/WebSocket.h"
#include "talp/platform/FileUtils.h"
#include "tests/support/RerunCase.h"
#include "tests/support/SilentPeer.h"
#include "tests/support/TestAuthority.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace talp;
using talp::network::WebSocket;

namespace {

struct Event
{
    explicit Event(std::string k, std::string b = "") : kind(std::move(k)), bytes(std::move(b)) {}
    std::string kind;
    std::string bytes;
    bool binary = false;
    bool terminated = false;
};

class RecordingDelegate : public WebSocket::Delegate
{
public:
    void onOpen(WebSocket*) override { events.emplace_back("open"); }
    void onMessage(WebSocket*, const WebSocket::MessageData& data) override
    {
        Event e("message");
        if (data.len) e.bytes.assign(data.bytes, size_t(data.len));
        e.binary = data.isBinary;
        e.terminated = !data.isBinary && data.bytes && data.bytes[data.len] == '\0';
        events.push_back(e);
    }
    void onClose(WebSocket*) override { events.emplace_back("close"); }
    void onError(WebSocket* ws, const WebSocket::ErrorCode& error) override
    {
        events.emplace_back("error", std::to_string(int(error)));
        errorTexts.push_back(ws->getErrorText());
    }

    int count(const std::string& kind) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == kind;
        return n;
    }
    std::vector<Event> messages() const
    {
        std::vector<Event> out;
        for (const auto& e : events)
            if (e.kind == "message") out.push_back(e);
        return out;
    }

    std::vector<Event> events;
    std::vector<std::string> errorTexts;
};

class WebSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logPath = testFile("ws_peer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                           ".log");
        std::remove(logPath.c_str());
        peer = std::make_unique<PeerProcess>("ws_peer.py", std::vector<std::string>{"--log", logPath});
        ASSERT_GT(peer->port, 0);
    }

    bool open(WebSocket& ws, RecordingDelegate& d, const std::string& path = "/",
              const std::vector<std::string>* protocols = nullptr)
    {
        EXPECT_TRUE(ws.init(d, peer->url("ws", path), protocols));
        return pumpUntil([&] { return !d.events.empty(); }) && d.events[0].kind == "open";
    }
    bool waitForLog(const std::string& text)
    {
        return pumpUntil([&] { return readFile(logPath).find(text) != std::string::npos; });
    }
    std::string log() { return readFile(logPath); }

    std::string logPath;
    std::unique_ptr<PeerProcess> peer;
};

TEST_F(WebSocketTest, HandshakeCarriesPathHostOriginAndProtocols)
{
    RecordingDelegate d;
    WebSocket ws;
    std::vector<std::string> protocols{"chat", "superchat"};
    ASSERT_TRUE(open(ws, d, "/a/b?c", &protocols));
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::OPEN);
    const std::string host = "127.0.0.1:" + std::to_string(peer->port);
    EXPECT_NE(
        log().find("handshake path=/a/b?c host=" + host + " origin=http://" + host + " protocol=chat, superchat\n"),
        std::string::npos)
        << log();

    RecordingDelegate d2;
    WebSocket plain;
    ASSERT_TRUE(plain.init(d2, "ws://127.0.0.1:" + std::to_string(peer->port)));
    ASSERT_TRUE(pumpUntil([&] { return d2.count("open") == 1; }));
    EXPECT_NE(log().find("handshake path=/ host=" + host + " origin=http://" + host + " protocol=default-protocol\n"),
              std::string::npos)
        << log();
}

TEST_F(WebSocketTest, TextAndBinaryMessagesTravelMaskedBothWays)
{
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(open(ws, d));
    ws.send("echo:hello");
    const unsigned char bin[] = {0, 1, 2, 255, 0};
    ws.send(bin, sizeof(bin));
    ws.send(bin, 0);
    ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 3; }));

    auto m = d.messages();
    EXPECT_EQ(m[0].bytes, "echo:hello");
    EXPECT_FALSE(m[0].binary);
    EXPECT_TRUE(m[0].terminated);
    EXPECT_EQ(m[1].bytes, std::string(reinterpret_cast<const char*>(bin), sizeof(bin)));
    EXPECT_TRUE(m[1].binary);
    EXPECT_EQ(m[2].bytes, "");
    EXPECT_TRUE(m[2].binary);

    const std::string l = log();
    EXPECT_NE(l.find("frame opcode=1 fin=1 len=10 masked=1\n"), std::string::npos) << l;
    EXPECT_NE(l.find("frame opcode=2 fin=1 len=5 masked=1\n"), std::string::npos);
    EXPECT_NE(l.find("frame opcode=2 fin=1 len=0 masked=1\n"), std::string::npos);
    EXPECT_EQ(l.find("masked=0"), std::string::npos);
}

TEST_F(WebSocketTest, LongMessagesGoOutInFragmentsOf65536)
{
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(open(ws, d));
    const std::string text = "echo:" + std::string(70000 - 5, 'x');
    ws.send(text);
    const std::vector<unsigned char> exact(65536, 7);
    ws.send(exact.data(), unsigned(exact.size()));
    ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 2; }));

    auto m = d.messages();
    EXPECT_EQ(m[0].bytes, text);
    EXPECT_EQ(m[1].bytes, std::string(exact.begin(), exact.end()));
    const std::string l = log();
    const size_t first = l.find("frame opcode=1 fin=0 len=65536 masked=1\n");
    const size_t second = l.find("frame opcode=0 fin=1 len=4464 masked=1\nmessage text len=70000\n");
    EXPECT_NE(first, std::string::npos) << l;
    EXPECT_NE(second, std::string::npos) << l;
    EXPECT_LT(first, second);
    EXPECT_NE(l.find("frame opcode=2 fin=1 len=65536 masked=1\nmessage binary len=65536\n"), std::string::npos);
}

TEST_F(WebSocketTest, IncomingFragmentsAreDeliveredOnceAndPingsAnswered)
{
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(open(ws, d));
    ws.send("fragmented");
    ws.send("big:200000");
    ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 2; }));
    pumpFor(100);

    auto m = d.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].bytes, "part1-part2-part3");
    EXPECT_FALSE(m[0].binary);
    EXPECT_TRUE(m[0].terminated);
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    EXPECT_TRUE(m[1].binary);
    EXPECT_EQ(m[1].bytes.size(), big.size());
    EXPECT_TRUE(m[1].bytes == big);
    EXPECT_TRUE(waitForLog("pong hello\n"));
}

// Against the hostile peer: a message past the engine's bound, however its frames claim or
// carry it, and a text that is not UTF-8 are refused: the delegate hears the error with its text,
// then the close, and the peer gets the close code; a message at the bound and UTF-8 cut
// between fragments arrive.
TEST_F(WebSocketTest, MessagesPastTheBoundOrNotUtf8AreRefusedAndTold)
{
    const std::string hostileLog = testFile("hostile_ws_peer.log");
    PeerProcess hostile("hostile_peer.py", {"--log", hostileLog});
    const int wsPort = std::atoi(hostile.firstLine.substr(hostile.firstLine.find(' ') + 1).c_str());
    ASSERT_GT(wsPort, 0) << hostile.firstLine;
    const std::string tooBig = "WebSocket: a message from 127.0.0.1 is larger than the bound of 16 MiB (16777216 "
                               "bytes); closed with 1009";
    const std::string notText = "WebSocket: a text message from 127.0.0.1 is not UTF-8; closed with 1007";
    const int64_t bound = WebSocket::kMaxMessageBytes;
    struct Case
    {
        std::string path;
        std::string error; // the error code, empty for a message delivered
        std::string text;
        int closeCode;
    };
    const std::vector<Case> cases = {
        {"/claim", "2", tooBig, 1009},
        {"/fragments/300", "2", tooBig, 1009},
        {"/binary/" + std::to_string(bound + 1), "2", tooBig, 1009},
        {"/badutf8", "3", notText, 1007},
        {"/binary/" + std::to_string(bound), "", "", 0},
        {"/utf8", "", "", 0},
    };
    for (const Case& c : cases) {
        std::remove(hostileLog.c_str());
        RecordingDelegate d;
        WebSocket ws;
        ASSERT_TRUE(ws.init(d, "ws://127.0.0.1:" + std::to_string(wsPort) + c.path));
        if (c.error.empty()) {
            ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 1; }, 30000)) << c.path;
            const Event m = d.messages()[0];
            if (c.path == "/utf8") {
                EXPECT_EQ(m.bytes, "h\xc3\xa9llo \xe2\x82\xac");
                EXPECT_FALSE(m.binary);
            } else {
                EXPECT_EQ(int64_t(m.bytes.size()), bound);
            }
            EXPECT_EQ(d.count("error"), 0) << c.path;
            EXPECT_EQ(ws.getReadyState(), WebSocket::State::OPEN) << c.path;
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return d.count("close") == 1; }, 30000)) << c.path;
        pumpFor(100);
        ASSERT_EQ(d.events.size(), 3u) << c.path;
        EXPECT_EQ(d.events[0].kind, "open") << c.path;
        EXPECT_EQ(d.events[1].kind, "error") << c.path;
        EXPECT_EQ(d.events[1].bytes, c.error) << c.path;
        EXPECT_EQ(d.events[2].kind, "close") << c.path;
        EXPECT_EQ(d.errorTexts, std::vector<std::string>{c.text}) << c.path;
        EXPECT_EQ(d.count("message"), 0) << c.path;
        EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED) << c.path;
        EXPECT_TRUE(pumpUntil([&] { return readFile(hostileLog).find("close ") != std::string::npos; })) << c.path;
        EXPECT_EQ(readFile(hostileLog).substr(0, 10), "close " + std::to_string(c.closeCode)) << c.path;
    }
}

TEST_F(WebSocketTest, MessagesSentBeforeOpenAreDropped)
{
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(ws.init(d, peer->url("ws", "/early")));
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CONNECTING);
    ws.send("echo:too-early");
    ASSERT_TRUE(pumpUntil([&] { return d.count("open") == 1; }));
    ws.send("echo:on-time");
    ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 1; }));
    pumpFor(100);
    ASSERT_EQ(d.messages().size(), 1u);
    EXPECT_EQ(d.messages()[0].bytes, "echo:on-time");
    EXPECT_EQ(log().find("len=14"), std::string::npos);
}

TEST_F(WebSocketTest, ClientCloseReportsOnceAtOnce)
{
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(open(ws, d));
    ws.close();
    EXPECT_EQ(d.count("close"), 1);
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
    ws.close();
    pumpFor(200);
    EXPECT_EQ(d.count("close"), 1);
    EXPECT_EQ(d.count("error"), 0);
    ws.send("echo:after-close");
    pumpFor(100);
    EXPECT_TRUE(d.messages().empty());
}

TEST_F(WebSocketTest, ServerCloseReportsOnce)
{
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(open(ws, d));
    ws.send("close");
    ASSERT_TRUE(pumpUntil([&] { return d.count("close") == 1; }));
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
    ws.close();
    pumpFor(200);
    EXPECT_EQ(d.count("close"), 1);
    EXPECT_EQ(d.count("error"), 0);
}

TEST_F(WebSocketTest, RefusedConnectionReportsErrorThenClose)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);

    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(ws.init(d, "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x"));
    ASSERT_TRUE(pumpUntil([&] { return d.count("close") == 1; }));
    pumpFor(100);
    ASSERT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.events[0].kind, "error");
    EXPECT_EQ(d.events[0].bytes, "1");
    EXPECT_EQ(d.events[1].kind, "close");
    EXPECT_EQ(ws.getReadyState(), WebSocket::State::CLOSED);
}

TEST_F(WebSocketTest, DestroyedSocketGetsNoLateDeliveries)
{
    RecordingDelegate d;
    {
        WebSocket ws;
        ASSERT_TRUE(ws.init(d, peer->url("ws", "/gone")));
        // Opened on the worker; its delivery is still queued for the main thread.
        for (int i = 0; i < 400 && ws.getReadyState() != WebSocket::State::OPEN; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ws.getReadyState(), WebSocket::State::OPEN);
    }
    pumpFor(200);
    EXPECT_TRUE(d.events.empty());
}

// The process's search paths as they were, put back when it goes: a later case (or the same run
// again) starts without the bundle a case added.
struct SearchPathsBack
{
    std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    ~SearchPathsBack() { FileUtils::getInstance()->setSearchPaths(paths); }
};

// A bundle folder (its path ends in "/") whose "wssca.pem", the secure sockets' authorities, is
// cert's text.
std::string trustingBundle(const std::string& name, const std::string& cert)
{
    const std::string bundle = testFile(name) + "/";
    FileUtils::getInstance()->createDirectory(bundle);
    std::ofstream(bundle + "wssca.pem", std::ios::binary) << readFile(cert);
    return bundle;
}

TEST_F(WebSocketTest, SecureConnectionTrustsOnlyTheBundledAuthorities)
{
    const std::string cert = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    const std::string key = std::string(TALP_FIXTURES_DIR) + "/network/loopback-key.pem";
    const std::string tlsLog = testFile("ws_peer_tls.log");
    std::remove(tlsLog.c_str());
    PeerProcess tls("ws_peer.py", {"--log", tlsLog, "--cert", cert, "--key", key});
    ASSERT_GT(tls.port, 0);

    {
        // Nothing named "wssca.pem" on the search paths yet.
        RecordingDelegate d;
        WebSocket ws;
        ASSERT_TRUE(ws.init(d, tls.url("wss", "/secure")));
        ASSERT_TRUE(pumpUntil([&] { return d.count("close") == 1; }, 15000));
        EXPECT_EQ(d.count("open"), 0);
        EXPECT_EQ(d.count("error"), 1);
    }

    const std::string bundle = trustingBundle("ws_bundle", cert);
    SearchPathsBack searchPathsBack;
    FileUtils::getInstance()->addSearchPath(bundle);
    RecordingDelegate d;
    WebSocket ws;
    ASSERT_TRUE(ws.init(d, tls.url("wss", "/secure")));
    ASSERT_TRUE(pumpUntil([&] { return !d.events.empty(); }, 15000));
    ASSERT_EQ(d.events[0].kind, "open");
    ws.send("echo:secret");
    ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 1; }));
    EXPECT_EQ(d.messages()[0].bytes, "echo:secret");
    EXPECT_NE(readFile(tlsLog).find("handshake path=/secure host=127.0.0.1:" + std::to_string(tls.port)),
              std::string::npos);
    ws.close();
    EXPECT_EQ(d.count("close"), 1);

    // A peer whose certificate another authority issued is refused, by a context made once the
    // library's TLS is set up as by the first.
    const std::string other = testFile("ws_other_authority");
    std::filesystem::remove_all(other);
    std::filesystem::create_directories(other);
    ASSERT_TRUE(test_authority::make(other, "Other"));
    PeerProcess untrusted(
        "ws_peer.py", {"--log", "/dev/null", "--cert", other + "/Other-peer.pem", "--key", other + "/Other-peer.key"});
    ASSERT_GT(untrusted.port, 0);
    RecordingDelegate refused;
    WebSocket wsRefused;
    ASSERT_TRUE(wsRefused.init(refused, untrusted.url("wss", "/secure")));
    ASSERT_TRUE(pumpUntil([&] { return refused.count("close") == 1; }, 15000));
    EXPECT_EQ(refused.count("open"), 0);
    EXPECT_EQ(refused.count("error"), 1);
    std::filesystem::remove_all(other);
}

// Each secure socket's authorities are found before its worker starts: the path cache is the
// main thread's, which keeps resolving names (as a texture loading in the background does)
// while the workers connect. The thread sanitizer's run of this case reports nothing. The
// contexts are made while other sockets' handshakes go on, which the library's TLS set-up, run
// for each, would break: the bounds are those of a loaded machine under the sanitizer.
TEST_F(WebSocketTest, SecureSocketsConnectWhileTheMainThreadResolvesNames)
{
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Under the leak checker the TLS library's contexts of sockets whose workers are still
    // ending as the process exits are told as leaks: the case runs again in a process of its
    // own with every check but that one (the sanitizer stage runs it so).
    if (!std::getenv("TALP_WSS_NAMES_ALONE")) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string output;
        EXPECT_TRUE(talp_test::rerunCurrentCase("TALP_WSS_NAMES_ALONE=1 ASAN_OPTIONS='" +
                                                    std::string(asan ? asan : "") + ":detect_leaks=0'",
                                                testFile("ws_names_alone.log"), &output))
            << output;
        return;
    }
#endif
#endif
    const std::string cert = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    const std::string key = std::string(TALP_FIXTURES_DIR) + "/network/loopback-key.pem";
    PeerProcess tls("ws_peer.py", {"--log", "/dev/null", "--cert", cert, "--key", key});
    ASSERT_GT(tls.port, 0);

    const std::string bundle = trustingBundle("ws_names", cert);
    FileUtils* files = FileUtils::getInstance();
    ASSERT_TRUE(files->createDirectory(bundle + "tex/"));
    constexpr int kSockets = 6, kNamesEach = 50;
    for (int i = 0; i < kSockets * kNamesEach; ++i)
        std::ofstream(bundle + "tex/" + std::to_string(i) + ".png") << "x";
    SearchPathsBack searchPathsBack;
    files->addSearchPath(bundle);

    RecordingDelegate d[kSockets];
    WebSocket ws[kSockets];
    int resolved = 0;
    for (int i = 0; i < kSockets; ++i) {
        ASSERT_TRUE(ws[i].init(d[i], tls.url("wss", "/names")));
        // New names go into the cache while the workers start.
        for (int n = 0; n < kNamesEach; ++n)
            resolved += files->fullPathForFilename("tex/" + std::to_string(i * kNamesEach + n) + ".png")[0] == '/';
    }
    EXPECT_EQ(resolved, kSockets * kNamesEach);
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (auto& one : d)
                if (one.events.empty()) return false;
            return true;
        },
        120000));
    for (int i = 0; i < kSockets; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(d[i].events[0].kind, "open");
        ws[i].send("echo:" + std::to_string(i));
    }
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (auto& one : d)
                if (one.messages().empty()) return false;
            return true;
        },
        120000));
    for (int i = 0; i < kSockets; ++i)
        EXPECT_EQ(d[i].messages()[0].bytes, "echo:" + std::to_string(i));
}

// A peer that takes TCP connections and never says a word of TLS (a chat server that hangs)
// holds its sockets in their handshakes until the library gives up on them; another secure
// socket, to a peer that answers, opens meanwhile as if they were not there, within a bound
// far below the library's handshake time-out.
TEST_F(WebSocketTest, ASecureSocketOpensWhileOthersWaitOnAPeerThatNeverAnswersTls)
{
    const std::string cert = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    const std::string key = std::string(TALP_FIXTURES_DIR) + "/network/loopback-key.pem";
    PeerProcess tls("ws_peer.py", {"--log", "/dev/null", "--cert", cert, "--key", key});
    ASSERT_GT(tls.port, 0);
    const std::string bundle = trustingBundle("ws_silent", cert);
    SearchPathsBack searchPathsBack;
    FileUtils::getInstance()->addSearchPath(bundle);

    SilentPeer silent;
    ASSERT_GT(silent.port, 0);
    const std::string silentUrl = "wss://127.0.0.1:" + std::to_string(silent.port) + "/silent";

    constexpr int kStalled = 3;
    RecordingDelegate stalledEvents[kStalled];
    WebSocket stalled[kStalled];
    for (int i = 0; i < kStalled; ++i) {
        ASSERT_TRUE(stalled[i].init(stalledEvents[i], silentUrl));
        // Its connection taken: its handshake is under way, and stays so.
        ASSERT_TRUE(silent.take(15000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    RecordingDelegate d;
    WebSocket ws;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ws.init(d, tls.url("wss", "/answers")));
    ASSERT_TRUE(pumpUntil([&] { return !d.events.empty(); }, 15000));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(d.events[0].kind, "open");
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ws.send("echo:through");
    ASSERT_TRUE(pumpUntil([&] { return d.messages().size() == 1; }));
    EXPECT_EQ(d.messages()[0].bytes, "echo:through");
    // The stalled ones are still waiting, none of them told anything yet.
    for (int i = 0; i < kStalled; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(stalledEvents[i].events.empty());
        EXPECT_EQ(stalled[i].getReadyState(), WebSocket::State::CONNECTING);
    }
    ws.close();
}

} // namespace
