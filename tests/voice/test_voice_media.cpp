// Voice rooms over real WebRTC media: the bridge's webrtcbin transports against the
// loopback server's aiortc peer (host candidates on 127.0.0.1, DTLS-SRTP, Opus). The
// microphone is a test tone that must reach the peer; the peer's tone must reach the
// consumer.
#include "BridgeTestSupport.h"

#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <cmath>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>

using voice_test::BridgeTest;
using voice_test::VoiceServer;

namespace {

struct Heard
{
    int frames = 0;
    double rms = 0;
};

// The newest report of what the peer decoded from one producer.
Heard peerHeard(const VoiceServer& server, const std::string& producerId)
{
    Heard h;
    for (const auto& line : server.events("audio")) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        if (d.HasParseError() || producerId != d["producerId"].GetString()) continue;
        h.frames = d["frames"].GetInt();
        h.rms = d["rms"].GetDouble();
    }
    return h;
}

// The speaker of the two-player cases: every playback branch is a udpsink on its own
// source port sending its decoded 48 kHz mono S16LE buffers here, so what each branch
// plays can be told apart and its tone measured.
class Speaker
{
public:
    Speaker()
    {
        _fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        int size = 1 << 20;
        setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        if (bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Speaker() { close(_fd); }
    std::string sink() const
    {
        return "udpsink host=127.0.0.1 port=" + std::to_string(port) + " sync=false async=false";
    }

    // Reads what has arrived; keeps the newest tenth of a second of every branch.
    void drain()
    {
        char buf[65536];
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n;
        while ((n = recvfrom(_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len)) > 0) {
            auto& b = _branches[ntohs(from.sin_port)];
            for (ssize_t i = 0; i + 1 < n; i += 2)
                b.recent.push_back(int16_t(uint8_t(buf[i]) | uint8_t(buf[i + 1]) << 8));
            if (b.recent.size() > kWindow) b.recent.erase(b.recent.begin(), b.recent.end() - kWindow);
            b.samples += n / 2;
            len = sizeof(from);
        }
    }

    // The amplitude of one frequency in a branch's newest window (Goertzel).
    double amplitude(int branch, double freq) const
    {
        auto it = _branches.find(branch);
        if (it == _branches.end() || it->second.recent.size() < kWindow) return 0;
        double k = 2 * std::cos(2 * M_PI * freq / 48000), s1 = 0, s2 = 0;
        for (int16_t x : it->second.recent) {
            double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(kWindow);
    }
    bool silent(int branch) const
    {
        auto it = _branches.find(branch);
        if (it == _branches.end() || it->second.recent.size() < kWindow) return false;
        for (int16_t x : it->second.recent)
            if (x != 0) return false;
        return true;
    }
    // The branch playing this tone (loud, and the other tone faint), or 0.
    int playing(double freq, double other) const
    {
        for (const auto& b : _branches)
            if (amplitude(b.first, freq) > 3000 && amplitude(b.first, other) < 1000) return b.first;
        return 0;
    }
    long long samples(int branch) const
    {
        auto it = _branches.find(branch);
        return it == _branches.end() ? 0 : it->second.samples;
    }
    std::string describe() const
    {
        std::string out;
        for (const auto& b : _branches)
            out += " [port " + std::to_string(b.first) + ": " + std::to_string(b.second.samples) + " samples, 440 Hz " +
                   std::to_string(int(amplitude(b.first, 440))) + ", 1000 Hz " +
                   std::to_string(int(amplitude(b.first, 1000))) + "]";
        return out;
    }

    int port = 0;

private:
    static constexpr size_t kWindow = 4800;
    struct Branch
    {
        std::vector<int16_t> recent;
        long long samples = 0;
    };
    int _fd = -1;
    std::map<int, Branch> _branches;
};

class Media : public BridgeTest
{
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        talp::sfu::MediaSettings::setCaptureSource("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
        talp::sfu::MediaSettings::setPlaybackSink("fakesink sync=false async=false");
    }
    void TearDown() override
    {
        BridgeTest::TearDown();
        talp::sfu::MediaSettings::setCaptureSource("");
        talp::sfu::MediaSettings::setPlaybackSink("");
    }

    // Generous: on a loaded machine ICE, DTLS and the first decoded audio come late.
    bool waitFor(const std::function<bool()>& cond, int timeoutMs = 60000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!cond()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pumpFor(20);
        }
        return true;
    }

    std::string producedId(const VoiceServer& server, size_t index)
    {
        auto p = server.messages("out", "produced");
        return p.size() > index ? field(p[index], "id") : "";
    }
};

TEST_F(Media, TonesBothWaysThenMicOffAndRejoin)
{
    VoiceServer server(logPath("server"), {"--media"});
    ASSERT_GT(server.port, 0);
    initAndLogin(server, "bot-media");
    ASSERT_TRUE(pumpUntilHeard("realtimeVoice"));
    ASSERT_EQ(MediasoupBridge::consumerCount(), 1u);
    std::string botProducer = field(server.messages("in", "consume")[0], "producerId");
    auto consumer = MediasoupBridge::consumer(botProducer);
    ASSERT_NE(consumer, nullptr);

    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'tone'})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd 0 加入房间成功 | realtimeVoice "
                       "bot-peer bot-data | micEnd 0 麦克风已启用");
    std::string mine = producedId(server, 0);
    ASSERT_FALSE(mine.empty());

    // Our tone at the peer, the peer's tone at our consumer.
    EXPECT_TRUE(waitFor([&] { return peerHeard(server, mine).frames >= 30; })) << server.log;
    EXPECT_GT(peerHeard(server, mine).rms, 2000.0);
    EXPECT_TRUE(waitFor([&] { return consumer->decodedSamples() >= 48000 / 2; }));
    EXPECT_GT(consumer->level(), -30.0);
    // Both transports went through ICE and DTLS on the peer's side.
    EXPECT_EQ(server.events("ice").size(), 2u);
    EXPECT_EQ(server.events("dtls").size(), 2u);
    for (const auto& line : server.events("dtls"))
        EXPECT_NE(line.find("\"connected\""), std::string::npos) << line;
    EXPECT_EQ(server.messages("in", "connectTransport").size(), 2u);

    // A disabled consumer track plays silence.
    consumer->track()->setEnabled(false);
    EXPECT_TRUE(waitFor([&] { return consumer->level() <= -159.0; }));
    consumer->track()->setEnabled(true);
    EXPECT_TRUE(waitFor([&] { return consumer->level() > -30.0; }));

    // A paused producer sends silence; resumed, the tone comes back.
    auto producer = MediasoupBridge::producer();
    ASSERT_NE(producer, nullptr);
    producer->pause();
    EXPECT_TRUE(waitFor([&] { return peerHeard(server, mine).rms < 50.0; }));
    producer->resume();
    EXPECT_TRUE(waitFor([&] { return peerHeard(server, mine).rms > 2000.0; }));

    // The microphone off: the peer's receiver ends.
    ASSERT_EQ(run("bridge('mic', {ison = false})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已禁用"));
    EXPECT_TRUE(waitFor([&] { return !server.events("audio-end").empty(); }));

    // On again on the same transport: the released microphone starts again.
    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'tone2'})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    heard();
    std::string second = producedId(server, 1);
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(waitFor([&] { return peerHeard(server, second).frames >= 20; })) << server.log;
    EXPECT_GT(peerHeard(server, second).rms, 2000.0);

    // The socket drops: the bridge rejoins, consumes again and asks for the microphone again.
    sendControl(server, R"({"cmd":"drop"})");
    ASSERT_TRUE(waitServer(server, "in", "joinRoom", 2, 60000));
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用", 60000));
    EXPECT_EQ(heard(), "loginEnd 0 加入房间成功 | realtimeVoice bot-peer bot-data | micEnd 0 麦克风已启用");
    std::string again = producedId(server, 2);
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(waitFor([&] { return peerHeard(server, again).frames >= 20; })) << server.log;
    EXPECT_GT(peerHeard(server, again).rms, 2000.0);
    auto rejoined = MediasoupBridge::consumer(field(server.messages("in", "consume").back(), "producerId"));
    ASSERT_NE(rejoined, nullptr);
    EXPECT_TRUE(waitFor([&] { return rejoined->decodedSamples() >= 48000 / 4; }));

    ASSERT_EQ(run("bridge('logout', {})"), "");
    ASSERT_TRUE(pumpUntilHeard("离开房间成功"));
    EXPECT_TRUE(waitServer(server, "in", "leaveRoom", 1));
}

TEST_F(Media, TwoRemotePlayersOnOneReceiveTransport)
{
    VoiceServer server(logPath("server"), {"--media"});
    initAndLogin(server, "bots2-media");
    ASSERT_TRUE(pumpUntil("#heard >= 5"));
    ASSERT_EQ(MediasoupBridge::consumerCount(), 2u);
    auto consume = server.messages("in", "consume");
    ASSERT_EQ(consume.size(), 2u);
    for (const auto& c : consume) {
        auto consumer = MediasoupBridge::consumer(field(c, "producerId"));
        ASSERT_NE(consumer, nullptr);
        EXPECT_TRUE(waitFor([&] { return consumer->decodedSamples() >= 48000 / 4; })) << field(c, "producerId");
        EXPECT_GT(consumer->level(), -30.0);
    }
    // One transport, connected once.
    EXPECT_EQ(server.messages("in", "connectTransport").size(), 1u);
}

// Two remote players, each with a tone of its own (440 Hz from "bot-peer", in the room first;
// 1000 Hz from "bot-peer-2", who joins later), each played on a branch of its own. A consumer's
// track and its producer's closing silence that player's branch alone, whichever of the two it
// is; the server's streams go on, so only the client silences them.
class TwoPlayers : public Media
{
protected:
    void leaves(int leaving);
};

// leaving: 0 the first player, 1 the second.
void TwoPlayers::leaves(int leaving)
{
    const double tones[2] = {440, 1000};
    Speaker speaker;
    ASSERT_GT(speaker.port, 0);
    talp::sfu::MediaSettings::setPlaybackSink(speaker.sink());
    VoiceServer server(logPath("server"), {"--media"});
    initAndLogin(server, "bot-media");
    ASSERT_TRUE(pumpUntilHeard("realtimeVoice"));
    // The second joins once the first is heard, and its stream comes before its consumer.
    auto first = MediasoupBridge::consumer(field(server.messages("out", "consumed")[0], "producerId"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return first->decodedSamples() >= 48000 / 4; }));
    sendControl(server, R"({"cmd":"bot","peerId":"bot-peer-2","room":"bot-media"})");
    ASSERT_TRUE(pumpUntil("#heard >= 5"));
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd 0 加入房间成功 | realtimeVoice "
                       "bot-peer bot-data | realtimeVoice bot-peer-2 bot-data");
    auto consumed = server.messages("out", "consumed");
    ASSERT_EQ(consumed.size(), 2u);
    ASSERT_EQ(field(consumed[0], "peerId"), "bot-peer");
    ASSERT_EQ(field(consumed[1], "peerId"), "bot-peer-2");
    std::shared_ptr<talp::sfu::Consumer> consumers[2];
    std::string producers[2];
    for (int i = 0; i < 2; ++i) {
        producers[i] = field(consumed[i], "producerId");
        consumers[i] = MediasoupBridge::consumer(producers[i]);
        ASSERT_NE(consumers[i], nullptr);
    }
    auto wait = [&](const std::function<bool()>& cond, int timeoutMs = 60000) {
        return waitFor(
            [&] {
                speaker.drain();
                return cond();
            },
            timeoutMs);
    };

    // Both players heard, each on a branch of its own.
    int branch[2] = {0, 0};
    ASSERT_TRUE(wait([&] {
        branch[0] = speaker.playing(tones[0], tones[1]);
        branch[1] = speaker.playing(tones[1], tones[0]);
        return branch[0] && branch[1];
    })) << speaker.describe();
    ASSERT_NE(branch[0], branch[1]);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(consumers[i]->level(), -30.0) << producers[i];

    const int staying = 1 - leaving;
    // One player heard alone while the other's branch plays silence, and still so after
    // another half second of audio.
    auto heardAlone = [&](int heard, int muted, const char* step) {
        EXPECT_TRUE(wait(
            [&] {
                return speaker.silent(branch[muted]) && speaker.playing(tones[heard], tones[muted]) == branch[heard];
            },
            30000))
            << step << speaker.describe();
        long long from = speaker.samples(branch[heard]);
        EXPECT_TRUE(wait([&] { return speaker.samples(branch[heard]) >= from + 48000 / 2; }, 30000)) << step;
        EXPECT_EQ(speaker.playing(tones[heard], tones[muted]), branch[heard]) << step << speaker.describe();
        EXPECT_TRUE(speaker.silent(branch[muted])) << step << speaker.describe();
        EXPECT_GT(consumers[heard]->level(), -30.0) << step;
        EXPECT_LE(consumers[muted]->level(), -159.0) << step;
    };

    // The staying player's track off and on: the other goes on playing throughout.
    consumers[staying]->track()->setEnabled(false);
    heardAlone(leaving, staying, "track off: ");
    consumers[staying]->track()->setEnabled(true);
    EXPECT_TRUE(wait([&] {
        return speaker.playing(tones[0], tones[1]) == branch[0] && speaker.playing(tones[1], tones[0]) == branch[1];
    })) << speaker.describe();

    // The leaving player's producer closes: its consumer goes, the other stays heard.
    sendControl(server,
                R"({"cmd":"push","msg":{"action":"producerClosed","producerId":")" + producers[leaving] + R"("}})");
    EXPECT_TRUE(wait([&] { return consumers[leaving]->isClosed(); }));
    EXPECT_EQ(MediasoupBridge::consumer(producers[leaving]), nullptr);
    EXPECT_EQ(MediasoupBridge::consumer(producers[staying]), consumers[staying]);
    heardAlone(staying, leaving, "producer closed: ");
}

TEST_F(TwoPlayers, FirstPlayerLeaves)
{
    leaves(0);
}

TEST_F(TwoPlayers, SecondPlayerLeaves)
{
    leaves(1);
}

} // namespace
