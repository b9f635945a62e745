// Voice rooms over real WebRTC media: the bridge's webrtcbin transports against the
// loopback server's aiortc peer (host candidates on 127.0.0.1, DTLS-SRTP, Opus). The
// microphone is a test tone that must reach the peer; the peer's tone must reach the
// consumer.
#include "BridgeTestSupport.h"

#include <rapidjson/document.h>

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

} // namespace
