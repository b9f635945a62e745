// The voice room bridge against the loopback voice server, with a scripted SFU device:
// the join, transports, microphone and consumers in the order of the protocol, the
// refusals scripts hear, redirects, server errors and a rejoin after the socket drops.
#include "BridgeTestSupport.h"
#include "FakeSfu.h"

#include "game/voice/MainQueue.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/sfu/RemoteParameters.h"

#include <thread>
#include <vector>

using voice_test::BridgeTest;
using voice_test::FakeDevice;
using voice_test::fakeStats;
using voice_test::VoiceServer;

namespace {

// Gives each test a scripted device in place of the real media stack, with its counters and
// switches cleared.
class Signalling : public BridgeTest
{
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        // The stats are shared by all fake devices. A switch such as `connectTwice` set by one
        // test would otherwise change the next.
        fakeStats() = {};
        talp::sfu::Device::setFactory([] { return std::make_shared<FakeDevice>(); });
    }
    void TearDown() override
    {
        BridgeTest::TearDown();
        // Comes after the base class's teardown, so the fake factory is still in place while that
        // runs.
        talp::sfu::Device::setFactory(nullptr);
    }
};

// The media and socket threads hand their work over with MainQueue::async. Once the run has
// ended it is dropped there: no director is made on that thread, nothing runs later.
TEST(VoiceMainQueue, WorkFromThreadsAfterTheDirectorIsGoneIsDroppedAndMakesNoDirector)
{
    // Made on the main thread before the others start, since work handed over while no director
    // exists is dropped.
    talp::Director* director = talp::Director::getInstance();
    // Needs no lock: the threads only hand over closures, and these touch the vector when the
    // scheduler runs them on the main thread.
    std::vector<int> ran;
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&ran, k] {
            // `k * 1000 + i` keeps both thread and position in one number: item 7 of thread 2 is
            // 2007, and dividing by 1000 gives the thread back. This works because `i` stays below
            // 1000.
            for (int i = 0; i < 50; ++i)
                voicechat::MainQueue::async([&ran, k, i] { ran.push_back(k * 1000 + i); });
        });
    for (auto& t : threads)
        t.join();
    // The threads are joined by now, so one update with no time passing has to run all 4 * 50
    // pieces of work.
    director->getScheduler()->update(0.0f);
    ASSERT_EQ(ran.size(), 200u);
    // Each thread's work in the order it was handed over.
    for (int k = 0; k < 4; ++k) {
        // Starts below 0, the first value of thread 0. Only the order within a thread is checked,
        // as the threads may mix freely.
        int last = -1;
        for (int v : ran)
            if (v / 1000 == k) {
                EXPECT_GT(v, last);
                last = v;
            }
    }

    // `end` only asks for the end; the next pass of the main loop carries it out and takes the
    // director away.
    director->end();
    director->mainLoop();
    ASSERT_EQ(talp::Director::getInstanceIfExists(), nullptr);
    std::thread([&ran] {
        for (int i = 0; i < 50; ++i)
            voicechat::MainQueue::async([&ran] { ran.push_back(-1); });
    }).join();
    EXPECT_EQ(talp::Director::getInstanceIfExists(), nullptr);
    // Makes a new director and runs it once. Had the dropped work been kept somewhere, it would
    // run here and the count would pass 200.
    talp::Director::getInstance()->getScheduler()->update(0.0f);
    EXPECT_EQ(ran.size(), 200u);
}

// The bridge knows no script runtime: its answers leave through the installed delivery on the
// main thread, to the callback id current when they run, and setLuaCallback: keeps and lets go
// of ids through it. The script side's delivery goes back in at the end.
class BridgeDelivery : public voice_test::VoiceScriptTest
{
protected:
    // The bridge is reset before the script classes and deliveries are put back, and the script
    // side itself is taken down last.
    void TearDown() override
    {
        MediasoupBridge::reset();
        VoiceScripts::registerPlatformClasses();
        VoiceScripts::installDeliveries();
        VoiceScriptTest::TearDown();
    }
};

TEST_F(BridgeDelivery, AnswersLeaveThroughTheInstalledDelivery)
{
    std::vector<std::pair<int, std::string>> delivered;
    std::vector<std::pair<int, bool>> held;
    MediasoupBridge::Delivery delivery;
    delivery.deliver = [&](int id, const std::string& json) { delivered.push_back({id, json}); };
    delivery.hold = [&](int id, bool keep) { held.push_back({id, keep}); };
    MediasoupBridge::setDelivery(delivery);

    // The ids come as an integer and as a float, and both must reach the delivery as plain
    // integers.
    const talp::ValueMap first{{"callbackId", talp::Value(7)}};
    const talp::ValueMap second{{"callbackId", talp::Value(9.0f)}};
    // 2 is not a valid mode. The refusal makes a handy answer, since it needs neither a server nor
    // an initialised bridge.
    const talp::ValueMap badMode{{"mode", talp::Value(2)}};
    MediasoupBridge::setLuaCallback(&first);
    MediasoupBridge::setMicMode(&badMode);
    EXPECT_TRUE(delivered.empty()) << "answers wait for the main queue";
    // Changes the callback while the answer is still waiting. The answer then goes to 9, not to
    // the 7 that was set when the mode was asked for.
    MediasoupBridge::setLuaCallback(&second);
    pumpFor(30);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, 9) << "the callback set when the answer runs";
    EXPECT_EQ(delivered[0].second, R"({"type":"micModeEnd","result":-1,"msg":"无效的模式值"})");
    // The order matters: 7 is kept, then let go of when 9 replaces it, and 9 is kept after that.
    // An id that is never released would hold its script function for good.
    EXPECT_EQ(held, (std::vector<std::pair<int, bool>>{{7, true}, {7, false}, {9, true}}));

    // Without a delivery the answer is dropped.
    MediasoupBridge::setDelivery({});
    MediasoupBridge::setMicMode(&badMode);
    // Pumped before the delivery is put back, so the answer really meets an empty one and is lost.
    pumpFor(30);
    EXPECT_EQ(delivered.size(), 1u);
    MediasoupBridge::setDelivery(delivery);
    // Done while `held` and `delivered` still exist, as the installed lambdas refer to them.
    MediasoupBridge::reset();
    EXPECT_EQ(held.back(), (std::pair<int, bool>{9, false})) << "a reset lets go of the callback";
}

TEST(SignallingMessages, DeeplyNestedOrBrokenMessagesAreRefused)
{
    rapidjson::Document doc;
    EXPECT_TRUE(MediasoupBridge::jsonToDictionary(R"({"method": "join", "data": {"peers": [[1]]}})", doc));
    // Well-formed JSON nested 100000 levels deep, so it can only be refused for its depth. A
    // parser that calls itself for each level could run out of stack on it.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(MediasoupBridge::jsonToDictionary(deep, doc));
    EXPECT_FALSE(MediasoupBridge::jsonToDictionary("{\"a\": [1,", doc));
    // Valid JSON too, but a message has to be an object at its top level.
    EXPECT_FALSE(MediasoupBridge::jsonToDictionary("[1]", doc));
}

TEST(SignallingMessages, CandidatePrioritiesAndPortsOutsideTheirRangesAreNotTakenAsGiven)
{
    const std::string ice = R"({"usernameFragment": "u", "password": "p"})";
    const std::string dtls = R"({"role": "auto", "fingerprints": [{"algorithm": "sha-256", "value": "AB"}]})";
    talp::sfu::RemoteParameters remote;
    // Odd values do not fail the parse as a whole. A priority is brought into range, while a port
    // out of range costs only its own candidate.
    ASSERT_TRUE(remote.parse(ice,
                             R"([{"ip": "127.0.0.1", "port": 4000, "priority": 1e300},
                                 {"ip": "127.0.0.1", "port": 4001, "priority": -7},
                                 {"ip": "127.0.0.1", "port": 4002, "priority": "99999999999999999999999"},
                                 {"ip": "127.0.0.1", "port": 4294971296, "priority": 5},
                                 {"ip": "127.0.0.1", "port": 4003, "priority": 2113937151}])",
                             dtls));
    // 4294971296 is 4294967296 + 4000, so cutting it to 32 bits would give an innocent-looking
    // 4000.
    ASSERT_EQ(remote.candidates.size(), 4u) << "the port past 65535 is left out, not wrapped to 4000";
    // 1e300 is held at the largest unsigned 32-bit value. Below, -7 becomes 0, and the priority
    // given as text with 23 digits ends at the same upper limit.
    EXPECT_EQ(remote.candidates[0].priority, 4294967295LL);
    EXPECT_EQ(remote.candidates[1].priority, 0);
    EXPECT_EQ(remote.candidates[2].priority, 4294967295LL);
    // The fifth candidate of the list, at index 3 because the fourth was left out.
    EXPECT_EQ(remote.candidates[3].port, 4003);
    EXPECT_EQ(remote.candidates[3].priority, 2113937151);
}

TEST_F(Signalling, LoginMicrophoneAndLogoutInProtocolOrder)
{
    VoiceServer server(logPath("server"));
    // A port of 0 means the loopback server did not come up, and nothing below could work.
    ASSERT_GT(server.port, 0);
    ASSERT_EQ(run("bridge('initSDK', {signalingUrl = '" + server.url() + "'})"), "");
    // A second initialisation is ignored: the first address stays, and the list of answers below
    // has a single initEnd.
    ASSERT_EQ(run("bridge('initSDK', {signalingUrl = 'ws://127.0.0.1:1/other'})"), "");
    EXPECT_EQ(MediasoupBridge::signalingUrl(), server.url());
    ASSERT_EQ(run("bridge('setMicMode', {mode = 1})"), "");
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'room-a', token = 'tok-1'})"), "");
    ASSERT_TRUE(pumpUntilHeard("加入房间成功"));
    // `heard` gives the answers since it was last asked, each as type, result and message, and
    // starts the list anew. The texts say: initialised, mode set, joining the room, joined.
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | micModeEnd 0 模式设置成功 | loginEnd 0 正在加入房间... | loginEnd 0 "
                       "加入房间成功");
    // The joined answer comes before the transports exist. Waiting for both keeps the microphone
    // steps below from racing them.
    ASSERT_TRUE(waitServer(server, "out", "transportCreated", 2));
    auto join = server.messages("in", "joinRoom");
    ASSERT_EQ(join.size(), 1u);
    EXPECT_EQ(field(join[0], "token"), "tok-1");
    EXPECT_EQ(field(join[0], "displayName"), MediasoupBridge::peerId());
    EXPECT_EQ(field(join[0], "redirected"), "<none>");
    EXPECT_EQ(MediasoupBridge::peerId().rfind("peer_", 0), 0u);
    auto transports = server.messages("in", "createTransport");
    ASSERT_EQ(transports.size(), 2u);
    // The send transport is asked for first, so index 0 of the created transports is the sending
    // one and index 1 the receiving one.
    EXPECT_EQ(field(transports[0], "direction"), "send");
    EXPECT_EQ(field(transports[1], "direction"), "recv");

    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'hero-7'})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    EXPECT_EQ(heard(), "micEnd 0 麦克风已启用");
    EXPECT_TRUE(MediasoupBridge::isMicOn());
    auto connect = server.messages("in", "connectTransport");
    // Only the send transport is connected, and only now that the microphone needs it.
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(field(connect[0], "transportId"), field(server.messages("out", "transportCreated")[0], "id"));
    auto produce = server.messages("in", "produce");
    ASSERT_EQ(produce.size(), 1u);
    // Compares text, so it relies on the space that the server's log has after each colon.
    EXPECT_NE(produce[0].find("\"appData\": {\"gamedata\": \"hero-7\"}"), std::string::npos) << produce[0];
    EXPECT_EQ(field(produce[0], "kind"), "audio");
    EXPECT_EQ(talp::AudioSession::getInstance()->getCategory(), talp::AudioSession::CategoryPlayAndRecord);
    // While the microphone is on, another output route is sent back to the speaker.
    auto* session = talp::AudioSession::getInstance();
    session->setAudioRoute("Headphones");
    EXPECT_EQ(session->getAudioRoute(), "Speaker");
    // An interruption that begins and ends must not produce an answer either; the empty list below
    // covers it together with the second "on".
    session->beginInterruption();
    session->endInterruption();
    // A second "on" while on answers nothing.
    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'hero-7'})"), "");
    pumpFor(100);
    EXPECT_EQ(heard(), "");

    ASSERT_EQ(run("bridge('mic', {ison = false})"), "");
    ASSERT_TRUE(waitServer(server, "in", "closeProducer", 1));
    // The id the server gave out in "produced" has to come back in the close, or the server could
    // not tell which producer is meant.
    EXPECT_EQ(field(server.messages("in", "closeProducer")[0], "producerId"),
              field(server.messages("out", "produced")[0], "id"));
    ASSERT_TRUE(pumpUntilHeard("麦克风已禁用"));
    EXPECT_NE(lastHeard().find("\"ison\":false"), std::string::npos);
    EXPECT_EQ(heard(), "micEnd 0 麦克风已禁用");
    EXPECT_EQ(MediasoupBridge::producer(), nullptr);
    // With the microphone off the route is left alone. The speaker is set again afterwards for the
    // steps that follow.
    session->setAudioRoute("Headphones");
    EXPECT_EQ(session->getAudioRoute(), "Headphones");
    session->setAudioRoute("Speaker");
    // On again makes a new producer on the same transport, answered after "produced".
    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'hero-8'})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    EXPECT_EQ(server.messages("in", "produce").size(), 2u);
    // Still one: the transport stays connected when its producer closes, so only "produce" is sent
    // again.
    EXPECT_EQ(server.messages("in", "connectTransport").size(), 1u);

    ASSERT_EQ(run("bridge('logout', {})"), "");
    ASSERT_TRUE(pumpUntilHeard("离开房间成功"));
    EXPECT_EQ(heard(), "micEnd 0 麦克风已启用 | logoutEnd 0 离开房间成功");
    EXPECT_TRUE(waitServer(server, "in", "leaveRoom", 1));
    EXPECT_FALSE(MediasoupBridge::isLoggedIn());
    // Leaving the room also gives up the play-and-record category that the microphone had asked
    // for.
    EXPECT_EQ(talp::AudioSession::getInstance()->getCategory(), talp::AudioSession::CategorySoloAmbient);
    // Logout again answers nothing.
    ASSERT_EQ(run("bridge('logout', {})"), "");
    pumpFor(50);
    EXPECT_EQ(heard(), "");
}

TEST_F(Signalling, RefusalsReachTheScript)
{
    VoiceServer server(logPath("server"));
    // Nothing is initialised yet, so each of these calls meets its own precondition. Logging out
    // while in no room is not a fault and stays silent, which leaves four answers for five calls.
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'r'})"), "");
    ASSERT_EQ(run("bridge('setMicMode', {mode = 2})"), "");
    // A missing mode is refused in the same way as an invalid one.
    ASSERT_EQ(run("bridge('setMicMode', {})"), "");
    ASSERT_EQ(run("bridge('mic', {ison = true})"), "");
    ASSERT_EQ(run("bridge('logout', {})"), "");
    // Calls without a table are ignored.
    ASSERT_EQ(run("assert(not bridge('logout'))"), "");
    pumpFor(50);
    EXPECT_EQ(heard(), "loginEnd -1 SDK未初始化 | micModeEnd -1 无效的模式值 | micModeEnd -1 无效的模式值 | micEnd -1 "
                       "未加入房间");
    auto* session = talp::AudioSession::getInstance();
    session->setRecordPermission(talp::AudioSession::RecordPermission::Denied);
    // Still in no room, yet the answer is about the permission: that is checked before the room. A
    // permission already denied and one declined when asked give different messages.
    ASSERT_EQ(run("bridge('mic', {ison = true})"), "");
    session->setRecordPermission(talp::AudioSession::RecordPermission::Undetermined);
    session->setRecordPermissionAnswer(false);
    ASSERT_EQ(run("bridge('mic', {ison = true})"), "");
    pumpFor(50);
    EXPECT_EQ(heard(), "micEnd -1 需要录音权限 | micEnd -1 请先授予录音权限");
    session->setRecordPermission(talp::AudioSession::RecordPermission::Granted);

    // A server error during the join ends it and closes the socket.
    ASSERT_EQ(run("bridge('initSDK', {signalingUrl = '" + server.url() + "'})"), "");
    // The server answers this room with an error saying the room is full, which reaches the script
    // as the text of loginEnd.
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'fail-1'})"), "");
    ASSERT_TRUE(pumpUntilHeard("房间已满"));
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd -1 房间已满");
    EXPECT_FALSE(MediasoupBridge::isLoggedIn());
    ASSERT_TRUE(pumpUntil("true"));
    // Without a callback every answer is dropped.
    ASSERT_EQ(run("bridge('setLuaCallback', {callbackId = 0})"), "");
    ASSERT_EQ(run("bridge('setMicMode', {mode = 0})"), "");
    pumpFor(50);
    EXPECT_EQ(heard(), "");
    // A socket that cannot connect answers loginEnd -1.
    ASSERT_EQ(run("bridge('setLuaCallback', {callbackId = function(json) heard[#heard + 1] = json end})"), "");
    // A reset also forgets the callback and the initialisation, so both are set again before the
    // next login.
    MediasoupBridge::reset();
    ASSERT_EQ(run("bridge('setLuaCallback', {callbackId = function(json) heard[#heard + 1] = json end})"), "");
    // Stopped before the login, so nobody listens on its port any more while its address can still
    // be passed to the bridge.
    server.stop();
    ASSERT_EQ(run("bridge('initSDK', {signalingUrl = '" + server.url() + "'})"), "");
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'r'})"), "");
    ASSERT_TRUE(pumpUntilHeard("WebSocket连接失败"));
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd -1 WebSocket连接失败");

    // A joined answer without capabilities, or with ones the device cannot load.
    MediasoupBridge::handleSignalingMessage(R"({"action":"joined"})");
    // Handed straight to the handler, with no server involved. The first message has no
    // capabilities at all, the second has some that the fake device will not load, and each gets
    // its own text.
    MediasoupBridge::handleSignalingMessage(R"({"action":"joined","routerRtpCapabilities":{"none":1}})");
    pumpFor(30);
    EXPECT_EQ(heard(), "loginEnd -1 服务器未返回 routerRtpCapabilities | loginEnd -1 加载 Device 失败");

    // No media stack: the initialisation fails and may be tried again.
    MediasoupBridge::reset();
    ASSERT_EQ(run("bridge('setLuaCallback', {callbackId = function(json) heard[#heard + 1] = json end})"), "");
    // A factory that returns no device stands for a machine without a media stack. The next
    // initSDK succeeds without a reset, so the failure must not mark the bridge as initialised.
    talp::sfu::Device::setFactory([] { return std::shared_ptr<talp::sfu::Device>(); });
    ASSERT_EQ(run("bridge('initSDK', {})"), "");
    talp::sfu::Device::setFactory([] { return std::make_shared<FakeDevice>(); });
    ASSERT_EQ(run("bridge('initSDK', {})"), "");
    pumpFor(30);
    EXPECT_EQ(heard(), "initEnd -1 初始化失败 | initEnd 0 初始化成功");
    // Also shows the address used when initSDK is called without one.
    EXPECT_EQ(MediasoupBridge::signalingUrl(), MediasoupBridge::kDefaultSignalingUrl);
}

TEST_F(Signalling, ConsumersOfOtherPlayersOnly)
{
    VoiceServer server(logPath("server"));
    initAndLogin(server, "bot-room");
    ASSERT_TRUE(pumpUntilHeard("realtimeVoice"));
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd 0 加入房间成功 | realtimeVoice "
                       "bot-peer bot-data");
    auto consume = server.messages("in", "consume");
    ASSERT_EQ(consume.size(), 1u);
    // Index 1 is the receiving transport; consuming on the sending one would be wrong.
    EXPECT_EQ(field(consume[0], "transportId"), field(server.messages("out", "transportCreated")[1], "id"));
    EXPECT_NE(consume[0].find("\"rtpCapabilities\": {\"codecs\""), std::string::npos);
    std::string botProducer = field(consume[0], "producerId");
    ASSERT_EQ(MediasoupBridge::consumerCount(), 1u);
    // Held here beyond its removal from the bridge, so that the test can see it was closed and not
    // just forgotten.
    auto consumer = MediasoupBridge::consumer(botProducer);
    ASSERT_NE(consumer, nullptr);
    EXPECT_TRUE(consumer->track()->isEnabled());

    // Later producers are consumed; a closed one takes its consumer away.
    sendControl(server, R"({"cmd":"push","msg":{"action":"newProducer","producerId":")" + botProducer +
                            R"(","peerId":"bot-peer","gamedata":"bot-late"}})");
    // The same producer is announced again and consumed again, which makes two requests in the
    // server's log.
    ASSERT_TRUE(waitServer(server, "in", "consume", 2));
    ASSERT_TRUE(pumpUntilHeard("realtimeVoice"));
    // The consumed answer's game data wins over the announcement's.
    EXPECT_EQ(heard(), "realtimeVoice bot-peer bot-data");
    sendControl(server, R"({"cmd":"push","msg":{"action":"producerClosed","producerId":")" + botProducer + "\"}}");
    ASSERT_TRUE(pumpUntil("true"));
    pumpFor(50);
    // Although it was consumed twice, one "producerClosed" leaves nothing behind: consumers are
    // looked up by the producer's id.
    EXPECT_EQ(MediasoupBridge::consumerCount(), 0u);
    EXPECT_TRUE(consumer->isClosed());
    // Messages the bridge cannot use are dropped with a log.
    MediasoupBridge::handleSignalingMessage("not json");
    MediasoupBridge::handleSignalingMessage(R"({"no":"action"})");
    MediasoupBridge::handleSignalingMessage(R"({"action":"whatever"})");
    // Names a producer but lacks the rest of a consumer's data, so it must not make one or answer
    // the script.
    MediasoupBridge::handleSignalingMessage(R"({"action":"consumed","producerId":"x"})");
    // An "error" beside any action after the join only answers loginEnd -1.
    MediasoupBridge::handleSignalingMessage(R"({"action":"produced","error":"busy"})");
    pumpFor(30);
    // The only entry, so none of the four unusable messages above reached the script.
    EXPECT_EQ(heard(), "loginEnd -1 busy");
    EXPECT_TRUE(MediasoupBridge::isLoggedIn());

    // Our own producer and one without a peer are not consumed.
    MediasoupBridge::reset();
    ASSERT_EQ(run("bridge('setLuaCallback', {callbackId = function(json) heard[#heard + 1] = json end})"), "");
    initAndLogin(server, "mine-room");
    // Four, because the server's log goes on from the first login: two transports then and two
    // now.
    ASSERT_TRUE(waitServer(server, "out", "transportCreated", 4));
    pumpFor(100);
    // Both date from the first half of the test, so the second login asked for no consumer.
    EXPECT_EQ(server.messages("in", "consume").size(), 2u);
}

TEST_F(Signalling, ConsumedWithoutPeerNamesTheProducer)
{
    VoiceServer server(logPath("server"));
    initAndLogin(server, "bot-anon");
    ASSERT_TRUE(pumpUntilHeard("realtimeVoice"));
    std::string producer = field(server.messages("in", "consume")[0], "producerId");
    // With no peer to name, the script hears the producer's id in that place.
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd 0 加入房间成功 | realtimeVoice " +
                           producer + " bot-data");
}

TEST_F(Signalling, ProducerAnnouncedBeforeTheReceiveTransportIsConsumed)
{
    VoiceServer server(logPath("server"));
    initAndLogin(server, "slow-room");
    // Makes sure that the announcement below really arrives before any transport. The bridge has
    // to remember it and consume once the receiving transport is there.
    ASSERT_TRUE(server.messages("out", "transportCreated").empty());
    sendControl(server,
                R"({"cmd":"push","msg":{"action":"newProducer","producerId":"early","peerId":"p2","gamedata":"g2"}})");
    ASSERT_TRUE(waitServer(server, "in", "consume", 1));
    EXPECT_EQ(field(server.messages("in", "consume")[0], "producerId"), "early");
}

TEST_F(Signalling, MicrophoneAskedBeforeTheSendTransportWaitsForIt)
{
    VoiceServer server(logPath("server"));
    initAndLogin(server, "slow-room");
    // Empties the list of the login's answers, so that the next check sees only what the
    // microphone caused.
    heard();
    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'early-mic'})"), "");
    pumpFor(50);
    // Silence is right here: the request is neither refused nor reported as done while the
    // transport is missing.
    EXPECT_EQ(heard(), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    // The request asked for transports again: two pairs in all.
    EXPECT_EQ(server.messages("in", "createTransport").size(), 4u);
    // Transports were asked for twice, but the waiting request must be used up by the first and
    // not produce a second time.
    EXPECT_EQ(server.messages("in", "produce").size(), 1u);
}

TEST_F(Signalling, TransportConnectsOnceEvenWhenAskedTwice)
{
    // Makes the fake transport ask for its connection twice. It has to be set before the
    // microphone is switched on.
    fakeStats().connectTwice = true;
    VoiceServer server(logPath("server"));
    initAndLogin(server, "room-c");
    ASSERT_TRUE(waitServer(server, "out", "transportCreated", 2));
    // The wait above only shows that the server has sent its messages; this lets the bridge take
    // them in.
    pumpFor(20);
    ASSERT_EQ(run("bridge('mic', {ison = true})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    EXPECT_EQ(fakeStats().connectsAsked, 2);
    // Two requests from the device, one message to the server: the bridge has to remember that the
    // connection was already asked for.
    EXPECT_EQ(server.messages("in", "connectTransport").size(), 1u);
    // A login to another room leaves the first one.
    heard();
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'room-d'})"), "");
    ASSERT_TRUE(pumpUntilHeard("加入房间成功"));
    // The old room is left, with its own answer, before the new join begins.
    EXPECT_EQ(heard(), "logoutEnd 0 离开房间成功 | loginEnd 0 正在加入房间... | loginEnd 0 加入房间成功");
    // The same room again answers nothing.
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'room-d'})"), "");
    pumpFor(50);
    EXPECT_EQ(heard(), "");
}

TEST_F(Signalling, RedirectFollowedOnlyToWss)
{
    // The encrypted server, trusted through "wssca.pem" on the search paths.
    std::string cert = std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem";
    std::string key = std::string(TALP_FIXTURES_DIR) + "/network/loopback-key.pem";
    std::string caDir = voice_test::scratch("ca/");
    std::filesystem::create_directories(caDir);
    std::filesystem::copy_file(cert, caDir + "wssca.pem", std::filesystem::copy_options::overwrite_existing);
    // Must come before the first encrypted connection, because the certificate is found through
    // the search paths.
    talp::FileUtils::getInstance()->addSearchPath(caDir);
    VoiceServer secure(logPath("secure"), {"--cert", cert, "--key", key});
    ASSERT_GT(secure.port, 0);
    // The servers form a chain: `front` sends players on to the encrypted one, and `plain` sends
    // them to `front` without encryption.
    VoiceServer front(logPath("front"), {"--redirect-url", secure.url("wss")});
    VoiceServer plain(logPath("plain"), {"--redirect-url", front.url("ws")});

    initAndLogin(front, "redirect-1", "secret");
    // The script hears one join only; the change of server in between is not reported.
    EXPECT_EQ(heard(), "initEnd 0 初始化成功 | loginEnd 0 正在加入房间... | loginEnd 0 加入房间成功");
    auto joins = secure.messages("in", "joinRoom");
    ASSERT_EQ(joins.size(), 1u);
    // The second join is marked as redirected and carries the token along, so the new server can
    // admit the player without the script's help.
    EXPECT_EQ(field(joins[0], "redirected"), "true");
    EXPECT_EQ(field(joins[0], "token"), "secret");
    EXPECT_EQ(MediasoupBridge::signalingUrl(), secure.url("wss"));
    ASSERT_TRUE(waitServer(secure, "out", "transportCreated", 2));

    // A plain-text redirect is refused and the token goes nowhere else.
    MediasoupBridge::reset();
    ASSERT_EQ(run("bridge('setLuaCallback', {callbackId = function(json) heard[#heard + 1] = json end})"), "");
    ASSERT_EQ(run("bridge('initSDK', {signalingUrl = '" + plain.url() + "'})"), "");
    ASSERT_EQ(run("bridge('loginWithRoomID', {roomID = 'redirect-2', token = 'secret'})"), "");
    ASSERT_TRUE(pumpUntilHeard("重定向服务器地址无效"));
    // Long enough for a connection made after a short delay to show up, if the redirect were
    // followed after all.
    pumpFor(700);
    // The one join is from the first half of the test. A second would mean the token had gone out
    // over the unencrypted redirect.
    EXPECT_EQ(front.messages("in", "joinRoom").size(), 1u);
    EXPECT_EQ(MediasoupBridge::signalingUrl(), plain.url());
    MediasoupBridge::handleSignalingMessage(R"({"action":"redirect","serverUrl":""})");
    pumpFor(30);
    // Two refusals in a row, one for the server's redirect and one for the message handed in
    // above. The list also holds the login's answers, hence a search and not a comparison.
    EXPECT_NE(heard().find("loginEnd -1 重定向服务器地址无效 | loginEnd -1 重定向服务器地址无效"), std::string::npos);
}

TEST_F(Signalling, RejoinsAfterTheSocketDrops)
{
    VoiceServer server(logPath("server"));
    initAndLogin(server, "room-r");
    ASSERT_TRUE(waitServer(server, "out", "transportCreated", 2));
    pumpFor(20);
    ASSERT_EQ(run("bridge('mic', {ison = true, gamedata = 'again'})"), "");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    heard();
    // Makes the server drop the connection. From here on no script call is made, so all that
    // follows is the bridge's own doing.
    sendControl(server, R"({"cmd":"drop"})");
    ASSERT_TRUE(waitServer(server, "in", "joinRoom", 2));
    // With the microphone on, the player is named by its game data rather than the peer id.
    EXPECT_EQ(field(server.messages("in", "joinRoom")[1], "displayName"), "again");
    ASSERT_TRUE(pumpUntilHeard("麦克风已启用"));
    // A rejoin answers with success but without the "joining" step a login reports first, and the
    // lost socket is not reported as a failure.
    EXPECT_EQ(heard(), "loginEnd 0 加入房间成功 | micEnd 0 麦克风已启用");
    // The old transports went with the connection: two from the login and two new ones. The
    // microphone then produces once more on the new pair, with the game data kept from before.
    EXPECT_EQ(server.messages("in", "createTransport").size(), 4u);
    EXPECT_EQ(server.messages("in", "produce").size(), 2u);
    EXPECT_NE(server.messages("in", "produce")[1].find("again"), std::string::npos);
    EXPECT_TRUE(MediasoupBridge::isLoggedIn());
}

} // namespace
