// The voice room bridge: its script entry points, microphone, callbacks, transports and
// audio session, and its side of the signalling (the socket's events, the messages sent and
// handled, the media library's requests). The bridge's state lives here alone; callbacks leave
// through the installed delivery, which the script side provides.
#include "game/voice/MediasoupBridge.h"

#include "game/voice/MainQueue.h"
#include "talp/audio/AudioSession.h"
#include "talp/audio/CDAudioManager.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

using talp::AudioSession;
using voicechat::MainQueue;

namespace {

// The forwarders that take the media library's and the WebSocket client's calls to the
// bridge's class methods. No state of their own.
class MediasoupTransportListener : public talp::sfu::SendTransportListener
{
public:
    // The library hands over the DTLS parameters that the server needs for this transport; the
    // handler sends them at most once per transport id.
    void onConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters) override;
    void onConnectionStateChange(talp::sfu::Transport* transport, const std::string& state) override;
    // The handler calls `callback` itself, with an empty id, before it returns.
    void onProduce(talp::sfu::SendTransport* transport, const std::string& kind, const std::string& rtpParameters,
                   const std::string& appData, const std::function<void(const std::string&)>& callback) override;
};

class MediasoupProducerListener : public talp::sfu::ProducerListener
{
public:
    // The producer is gone with its transport, so the handler only clears the microphone state and
    // sends nothing.
    void onTransportClose(talp::sfu::Producer* producer) override;
};

class MediasoupConsumerListener : public talp::sfu::ConsumerListener
{
public:
    void onTransportClose(talp::sfu::Consumer* consumer) override;
};

class MediasoupWebSocketDelegate : public talp::network::WebSocket::Delegate
{
public:
    // One delegate object serves every socket the bridge opens. Each call passes its `ws` on, and
    // the handlers ignore a socket that is no longer the current one.
    void onOpen(talp::network::WebSocket* ws) override;
    void onMessage(talp::network::WebSocket* ws, const talp::network::WebSocket::MessageData& data) override;
    void onClose(talp::network::WebSocket* ws) override;
    void onError(talp::network::WebSocket* ws, const talp::network::WebSocket::ErrorCode& error) override;
};

// The bridge's process-wide state. Main thread only, except the producer (under producerLock)
// and the connected-transport set (under its own lock).
struct BridgeState
{
    bool initialized = false;
    std::string signalingUrl;
    // Dropped by logout() and made again by handleJoinedRoom(). It must be loaded with the
    // router's capabilities before a transport can be created.
    std::shared_ptr<talp::sfu::Device> device;
    std::string peerId;
    std::string roomId;
    // Sent with "joinRoom" alone, and only when not empty. It is kept while logged in because a
    // rejoin needs it again.
    std::string token;
    // Set by the server's "joined", not by the login call. It stays true while a dropped socket is
    // being reopened, and the reconnect timers test it.
    bool isLoggedIn = false;
    // True only inside logout(), so that a close reported in that time does not start a rejoin.
    bool isLoggingOut = false;
    // Tells the next server, through "joinRoom", that this peer was sent on. Cleared by "joined".
    bool redirected = false;
    // The socket closed while in a room: its next opening joins again.
    bool rejoin = false;
    // The microphone was on when the socket dropped: ask for it again after the rejoin.
    bool micBeforeRejoin = false;
    // Failed reopenings in a row while rejoining; the bridge gives up after a few.
    int reconnectFailures = 0;
    // An owning raw pointer. Whoever clears it must also queue the delete on the main queue, since
    // the clearing may happen inside one of the socket's own reports.
    talp::network::WebSocket* webSocket = nullptr;
    // The delegate and listeners live in the static state because sockets, transports, producers
    // and consumers are given references or pointers to them, which must stay valid for as long as
    // those objects report.
    MediasoupWebSocketDelegate webSocketDelegate;
    MediasoupTransportListener transportListener;
    MediasoupProducerListener producerListener;
    MediasoupConsumerListener consumerListener;
    std::shared_ptr<talp::sfu::SendTransport> sendTransport;
    std::shared_ptr<talp::sfu::RecvTransport> recvTransport;
    // An empty id marks a free slot: handleTransportCreated() gives the first transport to the
    // send side and the second to the receive side.
    std::string sendTransportId;
    std::string recvTransportId;
    std::string routerRtpCapabilities; // JSON text, "" when none
    // Guards both `producer` and `producerId`. It is not recursive, so closeProducerLocked() must
    // not be called with it held.
    std::mutex producerLock;
    std::shared_ptr<talp::sfu::Producer> producer;
    // The server's id, empty until its "produced" arrives; until then micWithIson() falls back to
    // the library's own id.
    std::string producerId;
    std::shared_ptr<talp::sfu::AudioTrack> localAudioTrack;
    std::shared_ptr<talp::sfu::PeerConnectionFactory> peerConnectionFactory;
    bool isMicOn = false;
    // The script's text for this speaker. It goes out with "produce", and as the display name in
    // "joinRoom".
    std::string micGamedata;
    // A request to turn the microphone on that waits for the send transport. Whoever carries it
    // out clears it first, so that it runs once.
    bool pendingMic = false;
    std::string pendingMicGamedata;
    // 0 or 1. The bridge stores it and repeats it in the login answers, and nothing else here
    // depends on it.
    int micMode = 0;
    int luaCallbackId = 0;
    // Keyed by the producer's id, not the consumer's, because the server's "producerClosed" names
    // the producer.
    std::map<std::string, std::shared_ptr<talp::sfu::Consumer>> consumers;
    // Keyed by producer id as well, despite the name.
    std::map<std::string, std::string> peerGamedata;
    // Producer id to gamedata, for producers announced before the receive transport exists.
    std::map<std::string, std::string> pendingConsumers;
    std::mutex connectedTransportsLock;
    // Ids for which "connectTransport" was already sent, so a repeated request from the library is
    // skipped.
    std::set<std::string> connectedTransports;
    // True once savedAudioCategory holds the category from before voice took over; later calls
    // must not overwrite it.
    bool audioCategorySaved = false;
    std::string savedAudioCategory;
    // Survives reset(), so a second initSDK() does not add the observers twice.
    bool observingAudioSession = false;
};

BridgeState& bridge()
{
    static BridgeState state;
    return state;
}

MediasoupBridge::Delivery& installedDelivery()
{
    static MediasoupBridge::Delivery installed;
    return installed;
}

// Closes and forgets the current socket; its own close report is not ours any more.
void dropWebSocket()
{
    auto& s = bridge();
    talp::network::WebSocket* ws = s.webSocket;
    if (!ws) return;
    // Cleared before close(), so a report that arrives during the close fails the handlers' check
    // against the current socket.
    s.webSocket = nullptr;
    ws->close();
    // Not deleted inside one of its own reports.
    MainQueue::async([ws] { delete ws; });
}

} // namespace

void MediasoupTransportListener::onConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters)
{
    MediasoupBridge::handleTransportConnect(transport, dtlsParameters);
}

void MediasoupTransportListener::onConnectionStateChange(talp::sfu::Transport* transport, const std::string& state)
{
    MediasoupBridge::handleTransportConnectionStateChange(transport, state);
}

void MediasoupTransportListener::onProduce(talp::sfu::SendTransport* transport, const std::string& kind,
                                           const std::string& rtpParameters, const std::string& appData,
                                           const std::function<void(const std::string&)>& callback)
{
    MediasoupBridge::handleTransportProduce(transport, kind, rtpParameters, appData, callback);
}

void MediasoupProducerListener::onTransportClose(talp::sfu::Producer* producer)
{
    MediasoupBridge::handleProducerTransportClose(producer);
}

void MediasoupConsumerListener::onTransportClose(talp::sfu::Consumer* consumer)
{
    MediasoupBridge::handleConsumerTransportClose(consumer);
}

void MediasoupWebSocketDelegate::onOpen(talp::network::WebSocket* ws)
{
    MediasoupBridge::handleWebSocketDidOpen(ws);
}

void MediasoupWebSocketDelegate::onMessage(talp::network::WebSocket* ws,
                                           const talp::network::WebSocket::MessageData& data)
{
    // Binary payloads are read as UTF-8 text too.
    std::string text = data.bytes && data.len > 0 ? std::string(data.bytes, size_t(data.len)) : std::string();
    MediasoupBridge::handleWebSocketMessage(ws, text);
}

void MediasoupWebSocketDelegate::onClose(talp::network::WebSocket* ws)
{
    // The client reports no close code or reason.
    MediasoupBridge::handleWebSocketDidClose(ws, 1000, "", true);
}

void MediasoupWebSocketDelegate::onError(talp::network::WebSocket* ws, const talp::network::WebSocket::ErrorCode& error)
{
    // A message the client refused says which bound or rule, and the close code.
    MediasoupBridge::handleWebSocketDidFail(ws, error == talp::network::WebSocket::ErrorCode::CONNECTION_FAILURE
                                                    ? "connection failure " + std::to_string(int(error))
                                                    : ws->getErrorText());
}

const char* const MediasoupBridge::kDefaultSignalingUrl = "wss://localhost:4443/voice";

namespace {

std::string makePeerId()
{
    // Gives "peer_", the milliseconds since the epoch and a number from 0 to 9999, for example
    // "peer_1700000000000_42". A double holds such a count exactly, and %.0f prints it without an
    // exponent.
    static std::mt19937 rng(std::random_device{}());
    double ms = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    char buf[64];
    std::snprintf(buf, sizeof(buf), "peer_%.0f_%d", ms, int(rng() % 10000));
    return buf;
}

std::string textArg(const talp::ValueMap& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || it->second.getType() != talp::Value::Type::STRING) return "";
    return it->second.asString();
}

// Leaves *out alone when it returns false, so callers set their default first. Fractions are cut,
// 1.9 giving 1, and a boolean counts as 1 or 0.
bool numberArg(const talp::ValueMap& args, const char* key, int* out)
{
    auto it = args.find(key);
    if (it == args.end()) return false;
    switch (it->second.getType()) {
    case talp::Value::Type::INTEGER:
        *out = it->second.asInt();
        return true;
    case talp::Value::Type::FLOAT:
    case talp::Value::Type::DOUBLE:
        *out = int(it->second.asFloat());
        return true;
    case talp::Value::Type::BOOLEAN:
        *out = it->second.asBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool needDict(const talp::ValueMap* args, const char* method)
{
    if (args) return true;
    return talp::refuse("[MediasoupBridge] %s called without a dictionary, ignored", method);
}

// {"result": 0, "msg": ..., "yunvaid": ..., ...} for the login answers.
void answerLogin(const std::string& msg)
{
    // The leader fields have fixed values here; only the message, peer id and microphone mode
    // vary.
    auto& s = bridge();
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("result", 0, a);
    d.AddMember("msg", rapidjson::Value(msg.c_str(), a), a);
    d.AddMember("yunvaid", rapidjson::Value(s.peerId.c_str(), a), a);
    d.AddMember("leaderID", "", a);
    d.AddMember("isLeader", false, a);
    d.AddMember("micMode", s.micMode, a);
    MediasoupBridge::triggerCallback("loginEnd", d);
}

void answerMic(const std::string& msg, bool ison)
{
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("result", 0, a);
    d.AddMember("msg", rapidjson::Value(msg.c_str(), a), a);
    d.AddMember("ison", ison, a);
    MediasoupBridge::triggerCallback("micEnd", d);
}

// Takes producerLock itself, whatever the name suggests, so the caller must not hold it.
void closeProducerLocked()
{
    auto& s = bridge();
    std::lock_guard<std::mutex> lock(s.producerLock);
    if (s.producer) s.producer->close();
    s.producer.reset();
    s.producerId.clear();
}

} // namespace

// Replaces both functions at once. Either may be empty, and every use tests for that first.
void MediasoupBridge::setDelivery(Delivery delivery)
{
    installedDelivery() = std::move(delivery);
}

void MediasoupBridge::initSDK(const talp::ValueMap* args)
{
    if (!needDict(args, "initSDK:")) return;
    auto& s = bridge();
    // A repeated call returns without an "initEnd" answer; only reset() makes initialisation
    // possible again.
    if (s.initialized) return;
    try {
        std::string url = textArg(*args, "signalingUrl");
        s.signalingUrl = url.empty() ? kDefaultSignalingUrl : url;
        s.device = talp::sfu::Device::create();
        if (!s.device) throw std::runtime_error("no device");
        s.peerId = makePeerId();
        // Set after the device and peer id exist, so loginWithRoomID() cannot get past its check
        // with a half-made state.
        s.initialized = true;
        if (!s.observingAudioSession) {
            AudioSession::getInstance()->addRouteChangeObserver(handleAudioRouteChange);
            AudioSession::getInstance()->addInterruptionObserver(handleAudioSessionInterruption);
            s.observingAudioSession = true;
        }
        triggerError("initEnd", 0, "初始化成功");
    } catch (const std::exception& e) {
        s.initialized = false;
        talp::logError("[MediasoupBridge] ❌ initSDK failed: %s", e.what());
        triggerError("initEnd", -1, "初始化失败");
    }
}

// Starts the login without finishing it. The socket opens, handleWebSocketDidOpen() sends
// "joinRoom", and the server's "joined" is what makes isLoggedIn true.
void MediasoupBridge::loginWithRoomID(const talp::ValueMap* args)
{
    if (!needDict(args, "loginWithRoomID:")) return;
    auto& s = bridge();
    if (!s.initialized) {
        triggerError("loginEnd", -1, "SDK未初始化");
        return;
    }
    try {
        std::string room = textArg(*args, "roomID");
        s.peerId = makePeerId();
        if (s.isLoggedIn) {
            if (room == s.roomId) {
                talp::refuse("[MediasoupBridge] Already logged in to room: %s", room.c_str());
                return;
            }
            logout(args);
        }
        // Room and token are stored after the logout above, which clears both.
        s.roomId = room;
        s.token = textArg(*args, "token");
        s.isMicOn = false;
        s.isLoggedIn = false;
        s.rejoin = false;
        s.micBeforeRejoin = false;
        s.reconnectFailures = 0;
        connectWebSocket();
        // An interim answer. The script gets a second "loginEnd" when the server accepts or
        // refuses.
        answerLogin("正在加入房间...");
    } catch (const std::exception& e) {
        s.isLoggedIn = false;
        s.roomId.clear();
        triggerError("loginEnd", -1, "加入房间失败");
    }
}

void MediasoupBridge::connectWebSocket()
{
    auto& s = bridge();
    // An open socket is kept, so repeated calls do not interrupt it.
    if (s.webSocket && s.webSocket->getReadyState() == talp::network::WebSocket::State::OPEN) return;
    const std::string& url = s.signalingUrl;
    // Only the scheme is checked. compare() copes with a text shorter than the prefix and simply
    // finds it unequal.
    bool parses = url.compare(0, 5, "ws://") == 0 || url.compare(0, 6, "wss://") == 0;
    if (url.empty() || !parses) {
        talp::logError("[MediasoupBridge] Invalid signaling URL: %s", url.c_str());
        return;
    }
    // A socket still connecting is replaced.
    dropWebSocket();
    auto* ws = new talp::network::WebSocket();
    // Made current before init(), so the handlers accept what the socket reports from then on.
    s.webSocket = ws;
    if (!ws->init(s.webSocketDelegate, url)) {
        talp::logError("[MediasoupBridge] WebSocket could not start for %s", url.c_str());
        s.webSocket = nullptr;
        MainQueue::async([ws] { delete ws; });
    }
}

// Leaves the room in an order that matters: "leaveRoom" needs the socket and the ids, so it goes
// first; then the socket, the media objects and the remembered login follow. Without a login it
// returns early and sends no "logoutEnd".
void MediasoupBridge::logout(const talp::ValueMap*)
{
    auto& s = bridge();
    s.isLoggingOut = true;
    {
        std::lock_guard<std::mutex> lock(s.connectedTransportsLock);
        s.connectedTransports.clear();
    }
    if (!s.isLoggedIn) {
        talp::log("[MediasoupBridge] Not logged in, nothing to do");
        s.isLoggingOut = false;
        return;
    }
    if (s.webSocket && !s.roomId.empty()) {
        rapidjson::Document m(rapidjson::kObjectType);
        auto& a = m.GetAllocator();
        m.AddMember("action", "leaveRoom", a);
        m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
        m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
        sendSignalingMessage(m);
    }
    dropWebSocket();
    cleanupTransports();
    // The next join makes a new device and loads it with the capabilities that server sends.
    s.device.reset();
    s.routerRtpCapabilities.clear();
    s.isLoggedIn = false;
    s.roomId.clear();
    s.isMicOn = false;
    s.micGamedata.clear();
    s.pendingMic = false;
    s.pendingMicGamedata.clear();
    s.redirected = false;
    s.rejoin = false;
    s.micBeforeRejoin = false;
    s.isLoggingOut = false;
    s.token.clear();
    // Must come before the two lines below, because it reads the saved category they clear.
    restoreAudioSessionForPlayback();
    s.audioCategorySaved = false;
    s.savedAudioCategory.clear();
    triggerError("logoutEnd", 0, "离开房间成功");
}

void MediasoupBridge::mic(const talp::ValueMap* args)
{
    if (!needDict(args, "mic:")) return;
    auto it = args->find("ison");
    bool ison = false;
    if (it != args->end()) {
        const talp::Value::Type type = it->second.getType();
        // True or any non-zero number means on. A missing "ison" or a text such as "1" means off.
        ison =
            (type == talp::Value::Type::BOOLEAN && it->second.asBool()) ||
            ((type == talp::Value::Type::FLOAT || type == talp::Value::Type::DOUBLE) && it->second.asFloat() != 0.f) ||
            (type == talp::Value::Type::INTEGER && it->second.asInt() != 0);
    }
    std::string gamedata = textArg(*args, "gamedata");
    if (ison) {
        AudioSession* session = AudioSession::getInstance();
        if (session->getRecordPermission() == AudioSession::RecordPermission::Undetermined) {
            // The answer may come later, so the lambda holds its own copy of gamedata, and a grant
            // goes on from the main queue.
            session->requestRecordPermission([gamedata](bool granted) {
                if (!granted)
                    triggerError("micEnd", -1, "请先授予录音权限");
                else
                    MainQueue::async([gamedata] { micWithIson(true, gamedata); });
            });
            return;
        }
        if (session->getRecordPermission() == AudioSession::RecordPermission::Denied) {
            triggerError("micEnd", -1, "需要录音权限");
            return;
        }
    }
    micWithIson(ison, gamedata);
}

// Switches the microphone. Off tears down track and producer and answers at once. On may need
// several passes: it returns to wait for a transport or a permission and is called again later
// with the same gamedata. Asking for the state already in force is only logged, with no "micEnd".
void MediasoupBridge::micWithIson(bool ison, const std::string& gamedata)
{
    auto& s = bridge();
    if (!ison) {
        if (!s.isMicOn) {
            talp::log("[MediasoupBridge] Microphone already off");
            return;
        }
        releaseLocalAudioTrack();
        std::string id;
        {
            // The id must be read before closeProducerLocked() clears it, and under the lock,
            // since the producer can change from another thread.
            std::lock_guard<std::mutex> lock(s.producerLock);
            id = !s.producerId.empty() ? s.producerId : (s.producer ? s.producer->id() : "");
        }
        if (!id.empty() && s.webSocket) {
            rapidjson::Document m(rapidjson::kObjectType);
            auto& a = m.GetAllocator();
            m.AddMember("action", "closeProducer", a);
            m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
            m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
            m.AddMember("producerId", rapidjson::Value(id.c_str(), a), a);
            // Sent directly, because sendSignalingMessage() would open a new connection if there
            // were no socket, and closing a producer is no reason for that.
            s.webSocket->send(dictionaryToJson(m));
        }
        closeProducerLocked();
        restoreAudioSessionForPlayback();
        s.isMicOn = false;
        s.micGamedata.clear();
        answerMic("麦克风已禁用", false);
        return;
    }

    if (!s.isLoggedIn) {
        triggerError("micEnd", -1, "未加入房间");
        return;
    }
    if (s.isMicOn) {
        talp::log("[MediasoupBridge] Microphone already on");
        return;
    }
    {
        // A unique_lock, so that it can be released before the track and the script callback are
        // touched.
        std::unique_lock<std::mutex> lock(s.producerLock);
        if (s.producer && !s.producer->isClosed()) {
            s.producer->resume();
            lock.unlock();
            if (s.localAudioTrack) s.localAudioTrack->setEnabled(true);
            s.isMicOn = true;
            answerMic("麦克风已启用", true);
            return;
        }
    }
    // The request is parked until the server answers. runPendingMicLater() or the transport's
    // state change picks it up once a send transport exists.
    if (!s.sendTransport) {
        createTransports();
        s.pendingMic = true;
        s.pendingMicGamedata = gamedata;
        return;
    }
    AudioSession* session = AudioSession::getInstance();
    // Checked again although mic() did so, because parked requests and rejoins arrive here without
    // passing through mic().
    if (session->getRecordPermission() != AudioSession::RecordPermission::Granted) {
        session->requestRecordPermission([gamedata](bool granted) {
            if (!granted)
                triggerError("micEnd", -1, "录音权限被拒绝");
            else
                MainQueue::async([gamedata] { micWithIson(true, gamedata); });
        });
        return;
    }
    // The session has to allow recording before the track is created.
    configureAudioSession();
    auto track = getLocalAudioTrack();
    if (!track) {
        triggerError("micEnd", -1, "无法创建音频轨道");
        return;
    }
    // Set before produce(), because handleTransportProduce() takes the gamedata for the server
    // from here and ignores the appData it is given.
    s.micGamedata = gamedata;
    try {
        rapidjson::Document appData(rapidjson::kObjectType);
        appData.AddMember("gamedata", rapidjson::Value(gamedata.c_str(), appData.GetAllocator()),
                          appData.GetAllocator());
        auto producer = s.sendTransport->produce(&s.producerListener, track, dictionaryToJson(appData));
        if (!producer) {
            triggerError("micEnd", -1, "创建 Producer 失败：Transport 可能未连接");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(s.producerLock);
            s.producer = producer;
        }
        // The microphone counts as on from here, but success is reported to the script by
        // handleProduced(), when the server confirms.
        s.isMicOn = true;
    } catch (const std::exception& e) {
        triggerError("micEnd", -1, std::string("创建 Producer 失败: ") + e.what());
    }
}

void MediasoupBridge::setMicMode(const talp::ValueMap* args)
{
    if (!needDict(args, "setMicMode:")) return;
    // The default of -1 is invalid by design, so a value that cannot be read ends in the same
    // error as a wrong one.
    int mode = -1;
    if (!numberArg(*args, "mode", &mode) || (mode != 0 && mode != 1)) {
        triggerError("micModeEnd", -1, "无效的模式值");
        return;
    }
    bridge().micMode = mode;
    triggerError("micModeEnd", 0, "模式设置成功");
}

void MediasoupBridge::setLuaCallback(const talp::ValueMap* args)
{
    if (!needDict(args, "setLuaCallback:")) return;
    auto& s = bridge();
    // A missing or non-positive callbackId leaves no callback installed, which is how a script
    // unsubscribes.
    int id = 0;
    numberArg(*args, "callbackId", &id);
    const Delivery& d = installedDelivery();
    // The old function is let go before the new one is held, so at most one is held at a time.
    if (s.luaCallbackId > 0 && d.hold) d.hold(s.luaCallbackId, false);
    s.luaCallbackId = 0;
    if (id > 0) {
        if (d.hold) d.hold(id, true);
        s.luaCallbackId = id;
    }
}

void MediasoupBridge::triggerCallback(const std::string& type, rapidjson::Value& data)
{
    if (bridge().luaCallbackId <= 0) {
        talp::log("[MediasoupBridge] No Lua callback set, skipping callback: %s", type.c_str());
        return;
    }
    // Builds one flat object: triggerError("micEnd", -1, msg) becomes type, result and msg side by
    // side. A "type" inside the data is skipped so that it cannot appear twice.
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("type", rapidjson::Value(type.c_str(), a), a);
    if (data.IsObject())
        for (auto& m : data.GetObject())
            if (m.name != "type") d.AddMember(rapidjson::Value(m.name, a), rapidjson::Value(m.value, a), a);
    // Turned into text now, because `data` belongs to the caller and is gone by the time the
    // queued function runs.
    std::string json = dictionaryToJson(d);
    MainQueue::async([json] {
        // The callback current when it runs, not when it was queued.
        int id = bridge().luaCallbackId;
        const Delivery& d = installedDelivery();
        // The callback may have been removed between queueing and running.
        if (id <= 0) return;
        if (d.deliver) {
            d.deliver(id, json);
            return;
        }
        // Static, so the missing delivery is logged once and not for every callback.
        static bool reported = false;
        if (!reported) talp::log("[MediasoupBridge] No callback delivery is installed: callbacks are dropped");
        reported = true;
    });
}

// Sends any plain result and message, success included: a result of 0 means it worked.
void MediasoupBridge::triggerError(const std::string& type, int result, const std::string& msg)
{
    rapidjson::Document d(rapidjson::kObjectType);
    d.AddMember("result", result, d.GetAllocator());
    d.AddMember("msg", rapidjson::Value(msg.c_str(), d.GetAllocator()), d.GetAllocator());
    triggerCallback(type, d);
}

void MediasoupBridge::createTransports()
{
    auto& s = bridge();
    if (!s.isLoggedIn || s.roomId.empty() || !s.device) return;
    // The order counts. handleTransportCreated() does not look at a direction in the reply and
    // takes the first transport as send, the second as receive.
    for (const char* direction : {"send", "recv"}) {
        rapidjson::Document m(rapidjson::kObjectType);
        auto& a = m.GetAllocator();
        m.AddMember("action", "createTransport", a);
        m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
        m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
        // StringRef keeps the pointer without copying, which works because both directions are
        // literals.
        m.AddMember("direction", rapidjson::StringRef(direction), a);
        sendSignalingMessage(m);
    }
}

// Needs recvTransportId to be set, as the server attaches the new consumer to that transport.
void MediasoupBridge::sendConsumeRequest(const std::string& producerId, const std::string&)
{
    auto& s = bridge();
    rapidjson::Document m(rapidjson::kObjectType);
    auto& a = m.GetAllocator();
    m.AddMember("action", "consume", a);
    m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
    m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
    m.AddMember("transportId", rapidjson::Value(s.recvTransportId.c_str(), a), a);
    m.AddMember("producerId", rapidjson::Value(producerId.c_str(), a), a);
    rapidjson::Document caps;
    rapidjson::Value capsValue(rapidjson::kObjectType);
    // The parsed document has its own allocator, so its content must be copied into the message's.
    // Without readable capabilities an empty object is sent.
    if (s.device && jsonToDictionary(s.device->rtpCapabilities(), caps)) capsValue.CopyFrom(caps, a);
    m.AddMember("rtpCapabilities", capsValue, a);
    sendSignalingMessage(m);
}

// Shared by logout(), reset() and a dropped socket. Producer and consumers are closed before the
// transports that carry them. It clears isMicOn but not pendingMic, so a caller that wants to
// bring the microphone back must read isMicOn first.
void MediasoupBridge::cleanupTransports()
{
    auto& s = bridge();
    closeProducerLocked();
    s.isMicOn = false;
    for (auto& c : s.consumers)
        c.second->close();
    s.consumers.clear();
    s.peerGamedata.clear();
    releaseLocalAudioTrack();
    if (s.sendTransport) s.sendTransport->close();
    if (s.recvTransport) s.recvTransport->close();
    s.sendTransport.reset();
    s.recvTransport.reset();
    s.sendTransportId.clear();
    s.recvTransportId.clear();
    s.pendingConsumers.clear();
    std::lock_guard<std::mutex> lock(s.connectedTransportsLock);
    s.connectedTransports.clear();
}

std::shared_ptr<talp::sfu::AudioTrack> MediasoupBridge::getLocalAudioTrack()
{
    auto& s = bridge();
    // The track is reused until released, and the factory is kept across rooms. The result is null
    // when either cannot be made.
    if (s.localAudioTrack) return s.localAudioTrack;
    if (!s.peerConnectionFactory) s.peerConnectionFactory = talp::sfu::PeerConnectionFactory::create();
    if (!s.peerConnectionFactory) return nullptr;
    std::string source = s.peerConnectionFactory->createAudioSource();
    s.localAudioTrack = s.peerConnectionFactory->createAudioTrack("audio_track", source);
    if (s.localAudioTrack) s.localAudioTrack->setEnabled(true);
    return s.localAudioTrack;
}

void MediasoupBridge::releaseLocalAudioTrack()
{
    auto& s = bridge();
    // Disabled before the reference is dropped, since a producer may still hold the track.
    if (s.localAudioTrack) s.localAudioTrack->setEnabled(false);
    s.localAudioTrack.reset();
}

void MediasoupBridge::configureAudioSession()
{
    auto& s = bridge();
    AudioSession* session = AudioSession::getInstance();
    // Saved on the first call only. This runs for every audio consumer and for the microphone, and
    // a second save would record play-and-record as the category to return to. Ambient is saved as
    // solo ambient.
    if (!s.audioCategorySaved) {
        std::string current = session->getCategory();
        s.savedAudioCategory = current == AudioSession::CategoryAmbient ? AudioSession::CategorySoloAmbient : current;
        s.audioCategorySaved = true;
    }
    if (!session->setCategory(AudioSession::CategoryPlayAndRecord))
        talp::logError("[MediasoupBridge] Failed to set the play-and-record category");
    if (!session->setActive(true)) talp::logError("[MediasoupBridge] Failed to activate the audio session");
}

void MediasoupBridge::restoreAudioSessionForPlayback()
{
    auto& s = bridge();
    std::string category = s.savedAudioCategory.empty() ? AudioSession::CategorySoloAmbient : s.savedAudioCategory;
    AudioSession::getInstance()->setCategory(category);
    // The sound engine is restarted a little after the category change. The manager is looked up
    // when the timer fires, since it may not exist.
    MainQueue::after(0.15, [] {
        talp::CDAudioManager* manager = talp::CDAudioManager::sharedManagerIfExists();
        if (manager && manager->soundEngine()) manager->soundEngine()->reinitializeOpenAL();
    });
}

void MediasoupBridge::handleAudioRouteChange(const std::string& route)
{
    // Voice goes to the speaker while the microphone is on. A change to "Speaker" itself is not
    // answered, so the override does not set off another.
    if (bridge().isMicOn && route != "Speaker") AudioSession::getInstance()->overrideOutputToSpeaker();
}

void MediasoupBridge::handleAudioSessionInterruption(bool began)
{
    // With the microphone off the session's own handling restores playback.
    talp::log("[MediasoupBridge] Audio session interruption %s", began ? "began" : "ended");
}

std::string MediasoupBridge::dictionaryToJson(const rapidjson::Value& dictionary)
{
    // Anything but an object gives "{}", so callers always get a valid JSON object.
    if (!dictionary.IsObject()) return "{}";
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    dictionary.Accept(w);
    return buf.GetString();
}

std::string MediasoupBridge::arrayToJson(const rapidjson::Value& array)
{
    if (!array.IsArray()) return "[]";
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    array.Accept(w);
    return buf.GetString();
}

// Accepts objects only; "[1]" is refused. It parses into a local document and swaps on success, so
// `out` is unchanged when it returns false.
bool MediasoupBridge::jsonToDictionary(const std::string& text, rapidjson::Document& out)
{
    rapidjson::Document d;
    if (!talp::json::parse(d, text.c_str(), text.size()) || !d.IsObject()) return false;
    out.Swap(d);
    return true;
}

bool MediasoupBridge::isInitialized()
{
    return bridge().initialized;
}
bool MediasoupBridge::isLoggedIn()
{
    return bridge().isLoggedIn;
}
bool MediasoupBridge::isMicOn()
{
    return bridge().isMicOn;
}
const std::string& MediasoupBridge::peerId()
{
    return bridge().peerId;
}
const std::string& MediasoupBridge::signalingUrl()
{
    return bridge().signalingUrl;
}
std::shared_ptr<talp::sfu::Producer> MediasoupBridge::producer()
{
    // Returns a shared pointer copied under the lock, so the producer stays alive for the caller
    // even if the bridge drops it.
    std::lock_guard<std::mutex> lock(bridge().producerLock);
    return bridge().producer;
}
// Looks up by producer id and gives null when nothing from that producer is being received.
std::shared_ptr<talp::sfu::Consumer> MediasoupBridge::consumer(const std::string& producerId)
{
    auto it = bridge().consumers.find(producerId);
    return it == bridge().consumers.end() ? nullptr : it->second;
}
size_t MediasoupBridge::consumerCount()
{
    return bridge().consumers.size();
}
std::shared_ptr<talp::sfu::SendTransport> MediasoupBridge::sendTransport()
{
    return bridge().sendTransport;
}
std::shared_ptr<talp::sfu::RecvTransport> MediasoupBridge::recvTransport()
{
    return bridge().recvTransport;
}

void MediasoupBridge::reset()
{
    auto& s = bridge();
    int callback = s.luaCallbackId;
    // Cleared first, so the messages that logout() would trigger find no callback. The id itself
    // is released further down.
    s.luaCallbackId = 0;
    if (s.isLoggedIn) logout(nullptr);
    // Repeated after logout(), which returns early when there is no login although transports or a
    // connecting socket may exist.
    cleanupTransports();
    dropWebSocket();
    if (callback > 0 && installedDelivery().hold) installedDelivery().hold(callback, false);
    s.initialized = false;
    s.device.reset();
    s.roomId.clear();
    s.token.clear();
    s.isLoggedIn = s.redirected = s.rejoin = s.micBeforeRejoin = s.pendingMic = false;
    s.routerRtpCapabilities.clear();
    s.micMode = 0;
    s.audioCategorySaved = false;
    s.savedAudioCategory.clear();
    // Drops delayed work such as reconnects, including delays that other users of the queue have
    // set. Sockets waiting to be deleted are unaffected, because async() uses a different queue.
    MainQueue::clear();
}

// ---------------------------------------------------------------- signalling

namespace {

// A missing key and a value that is not text both give the fallback, so a numeric id reads as
// absent.
std::string str(const rapidjson::Value& m, const char* key, const std::string& fallback = "")
{
    if (!m.IsObject()) return fallback;
    auto it = m.FindMember(key);
    if (it == m.MemberEnd() || !it->value.IsString()) return fallback;
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

const rapidjson::Value* member(const rapidjson::Value& m, const char* key)
{
    if (!m.IsObject()) return nullptr;
    auto it = m.FindMember(key);
    return it == m.MemberEnd() ? nullptr : &it->value;
}

std::string jsonOf(const rapidjson::Value* v)
{
    // An absent member gives "", an array or object its JSON text, and any other value "{}".
    if (!v) return "";
    return v->IsArray() ? MediasoupBridge::arrayToJson(*v) : MediasoupBridge::dictionaryToJson(*v);
}

rapidjson::Document baseMessage(const char* action)
{
    auto& s = bridge();
    rapidjson::Document m(rapidjson::kObjectType);
    auto& a = m.GetAllocator();
    // The action is not copied, so it must outlive the message; callers pass literals.
    m.AddMember("action", rapidjson::StringRef(action), a);
    m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
    m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
    return m;
}

void sendJoin()
{
    auto& s = bridge();
    rapidjson::Document m = baseMessage("joinRoom");
    auto& a = m.GetAllocator();
    // The peer id stands in as display name until the script has supplied gamedata.
    const std::string& name = s.micGamedata.empty() ? s.peerId : s.micGamedata;
    m.AddMember("displayName", rapidjson::Value(name.c_str(), a), a);
    if (!s.token.empty()) m.AddMember("token", rapidjson::Value(s.token.c_str(), a), a);
    if (s.redirected) m.AddMember("redirected", true, a);
    MediasoupBridge::sendSignalingMessage(m);
}

// Creates a transport into its slot, releasing one it replaces; false when none came.
template <class T, class Make> bool replaceTransport(std::shared_ptr<T>& slot, const char* what, Make make)
{
    auto& s = bridge();
    // Tested before make() runs, because make() uses the device without a check of its own.
    if (!s.device || !s.device->isLoaded()) {
        talp::logError("[MediasoupBridge] Device not loaded, cannot create the %s transport", what);
        return false;
    }
    std::shared_ptr<T> transport = make();
    // The old transport is closed after the new one is made, unless make() gave back the same
    // object. If make() gave none, the slot ends up empty.
    if (slot && slot != transport) slot->close();
    slot = transport;
    if (!transport) {
        talp::logError("[MediasoupBridge] The %s transport could not be created", what);
        return false;
    }
    return true;
}

void runPendingMicLater()
{
    // One of two ways to a parked microphone request; the other is the transport reporting
    // "connected". Whichever comes first clears pendingMic, and this timer then finds nothing to
    // do.
    auto& s = bridge();
    if (!s.pendingMic) return;
    std::string gamedata = s.pendingMicGamedata;
    MainQueue::after(0.5, [gamedata] {
        auto& st = bridge();
        // Half a second later the transport may have been cleaned up or the request already
        // served.
        if (!st.sendTransport || !st.pendingMic) return;
        st.pendingMic = false;
        MediasoupBridge::micWithIson(true, gamedata);
    });
}

} // namespace

void MediasoupBridge::sendSignalingMessage(rapidjson::Document& message)
{
    auto& s = bridge();
    // Without a socket the message is not kept; the call only starts a connection, whose opening
    // may then send "joinRoom".
    if (!s.webSocket) {
        talp::logError("[MediasoupBridge] WebSocket not connected, cannot send message");
        connectWebSocket();
        return;
    }
    s.webSocket->send(dictionaryToJson(message));
}

void MediasoupBridge::handleWebSocketDidOpen(talp::network::WebSocket* ws)
{
    auto& s = bridge();
    if (ws != s.webSocket) return;
    // Joins for a login still waiting for its answer, or again after a drop. Without a room there
    // is nothing to join.
    if (!s.roomId.empty() && (!s.isLoggedIn || s.rejoin)) sendJoin();
}

void MediasoupBridge::handleWebSocketMessage(talp::network::WebSocket* ws, const std::string& message)
{
    if (ws != bridge().webSocket) return;
    handleSignalingMessage(message);
}

void MediasoupBridge::handleWebSocketDidClose(talp::network::WebSocket* ws, int code, const std::string& reason, bool)
{
    auto& s = bridge();
    if (ws != s.webSocket) return;
    talp::log("[MediasoupBridge] WebSocket closed: %d %s", code, reason.c_str());
    s.webSocket = nullptr;
    MainQueue::async([ws] { delete ws; });
    // Only a drop while in a room leads to a rejoin.
    if (s.isLoggingOut || !s.isLoggedIn || s.roomId.empty()) return;
    talp::log("[MediasoupBridge] WebSocket closed while logged in, cleaning up...");
    // Read before cleanupTransports() clears isMicOn. The flag is kept if already set, so a second
    // drop before the rejoin does not forget that the microphone was on.
    s.micBeforeRejoin = s.micBeforeRejoin || s.isMicOn || s.pendingMic;
    std::string gamedata = s.isMicOn ? s.micGamedata : s.pendingMicGamedata;
    cleanupTransports();
    s.pendingMic = false;
    // Kept for handleJoinedRoom(), which parks a new request that uses this text.
    s.pendingMicGamedata = gamedata;
    // The server forgot this peer with the socket: the next opening joins again.
    s.rejoin = true;
    MainQueue::after(1.0, [] {
        auto& st = bridge();
        // Tested when the timer fires: by then the script may have logged out or another socket
        // may have been opened.
        if (!st.isLoggedIn || st.roomId.empty() || st.webSocket) return;
        talp::log("[MediasoupBridge] Attempting to reconnect WebSocket...");
        connectWebSocket();
    });
}

void MediasoupBridge::handleWebSocketDidFail(talp::network::WebSocket* ws, const std::string& error)
{
    auto& s = bridge();
    if (ws != s.webSocket) return;
    talp::logError("[MediasoupBridge] WebSocket failed: %s", error.c_str());
    s.webSocket = nullptr;
    MainQueue::async([ws] { delete ws; });
    triggerError("loginEnd", -1, "WebSocket连接失败");
    // While rejoining, try again a little later, a bounded number of times.
    const int kMaxReconnectFailures = 10;
    // The counter goes up only when the other conditions hold. Failures 1 to 9 each set a retry a
    // second later, and the tenth does not. "joined" or a new login sets it back to 0.
    if (s.rejoin && s.isLoggedIn && !s.roomId.empty() && ++s.reconnectFailures < kMaxReconnectFailures)
        MainQueue::after(1.0, [] {
            auto& st = bridge();
            if (st.rejoin && st.isLoggedIn && !st.roomId.empty() && !st.webSocket) connectWebSocket();
        });
}

void MediasoupBridge::handleSignalingMessage(const std::string& text)
{
    rapidjson::Document m;
    if (!jsonToDictionary(text, m)) {
        talp::logError("[MediasoupBridge] Failed to parse message: %s", text.c_str());
        return;
    }
    std::string action = str(m, "action");
    if (!member(m, "action") || !m["action"].IsString()) {
        talp::log("[MediasoupBridge] Message has no action field, ignoring");
        return;
    }
    // An error is handled before the action is looked at, so no handler sees a failed reply.
    if (const rapidjson::Value* error = member(m, "error")) {
        auto& s = bridge();
        std::string msg = error->IsString() ? error->GetString() : jsonOf(error);
        talp::logError("[MediasoupBridge] Server error for %s: %s", action.c_str(), msg.c_str());
        // A refusal before "joined" gives up the login: with the room cleared, a later opening
        // will not join. An error inside a room leaves the room as it is.
        if (!s.roomId.empty() && !s.isLoggedIn) {
            s.roomId.clear();
            s.isLoggedIn = false;
            s.token.clear();
            dropWebSocket();
        }
        // Reported as "loginEnd" whatever action failed.
        triggerError("loginEnd", -1, msg);
        return;
    }
    if (action == "redirect")
        handleRedirect(m);
    else if (action == "joined")
        handleJoinedRoom(m);
    else if (action == "transportCreated")
        handleTransportCreated(m);
    else if (action == "transportConnected")
        handleTransportConnected(m);
    else if (action == "produced")
        handleProduced(m);
    else if (action == "consumed")
        handleConsumed(m);
    else if (action == "newProducer")
        handleNewProducer(m);
    else if (action == "producerClosed")
        handleProducerClosed(m);
    else
        talp::log("[MediasoupBridge] Unknown signaling action: %s", action.c_str());
}

void MediasoupBridge::handleRedirect(const rapidjson::Value& message)
{
    auto& s = bridge();
    std::string url = str(message, "serverUrl");
    talp::log("[MediasoupBridge] Redirect to %s for room %s", url.c_str(), str(message, "roomId").c_str());
    // The new server receives the token: only an encrypted endpoint is followed.
    if (url.empty() || url.compare(0, 6, "wss://") != 0 || url.size() == 6) {
        triggerError("loginEnd", -1, "重定向服务器地址无效");
        return;
    }
    s.redirected = true;
    s.signalingUrl = url;
    // Room and token are kept on purpose. When the socket to the new address opens,
    // handleWebSocketDidOpen() uses them to join there.
    dropWebSocket();
    MainQueue::after(0.5, [] { connectWebSocket(); });
}

void MediasoupBridge::handleJoinedRoom(const rapidjson::Value& message)
{
    auto& s = bridge();
    // Must be true before createTransports() below, which does nothing without a login.
    s.isLoggedIn = true;
    s.redirected = false;
    // Remembered before the flag is cleared, since it decides further down whether the microphone
    // comes back.
    bool rejoined = s.rejoin;
    s.rejoin = false;
    s.reconnectFailures = 0;
    const rapidjson::Value* caps = member(message, "routerRtpCapabilities");
    if (!caps || !caps->IsObject()) {
        triggerError("loginEnd", -1, "服务器未返回 routerRtpCapabilities");
        return;
    }
    s.routerRtpCapabilities = dictionaryToJson(*caps);
    if (!s.device) s.device = talp::sfu::Device::create();
    // A device still loaded from before a rejoin is not loaded again. The last test catches a load
    // that reported success without leaving the device loaded.
    if (!s.device || (!s.device->isLoaded() && !s.device->load(s.routerRtpCapabilities)) || !s.device->isLoaded()) {
        triggerError("loginEnd", -1, "加载 Device 失败");
        return;
    }
    createTransports();
    if (const rapidjson::Value* existing = member(message, "existingProducers"))
        if (existing->IsArray())
            for (const auto& p : existing->GetArray()) {
                std::string peer = str(p, "peerId");
                std::string producerId = str(p, "producerId");
                // Skips this peer's own producer, which would play the speaker back to himself,
                // and entries without a peer or producer id.
                if (!member(p, "peerId") || peer == s.peerId || producerId.empty()) continue;
                // Only noted here, because the receive transport is still to be created;
                // handleTransportCreated() sends the consume requests.
                s.pendingConsumers[producerId] = str(p, "gamedata");
            }
    // Parks the request now, and runPendingMicLater() carries it out after the new send transport
    // is made.
    if (rejoined && s.micBeforeRejoin) {
        s.micBeforeRejoin = false;
        s.pendingMic = true;
    }
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("result", 0, a);
    d.AddMember("msg", "加入房间成功", a);
    d.AddMember("yunvaid", rapidjson::Value(s.peerId.c_str(), a), a);
    d.AddMember("leaderID", "", a);
    d.AddMember("isLeader", false, a);
    d.AddMember("micMode", s.micMode, a);
    triggerCallback("loginEnd", d);
}

void MediasoupBridge::handleTransportCreated(const rapidjson::Value& message)
{
    auto& s = bridge();
    std::string id = str(message, "id");
    if (const rapidjson::Value* cands = member(message, "iceCandidates"))
        if (cands->IsArray())
            for (const auto& c : cands->GetArray()) {
                const rapidjson::Value* port = member(c, "port");
                talp::log("[MediasoupBridge] ICE candidate %s %s %s:%d %s", str(c, "foundation").c_str(),
                          str(c, "protocol").c_str(), str(c, "ip", str(c, "address")).c_str(),
                          port && port->IsInt() ? port->GetInt() : 0, str(c, "type").c_str());
            }
    std::string ice = jsonOf(member(message, "iceParameters"));
    std::string candidates = jsonOf(member(message, "iceCandidates"));
    std::string dtls = jsonOf(member(message, "dtlsParameters"));
    // Replies are told apart by arrival order alone, matching the order in which
    // createTransports() asked. After both slots are taken, a further transport is only logged.
    if (s.sendTransportId.empty()) {
        s.sendTransportId = id;
        if (!replaceTransport(s.sendTransport, "send", [&] {
                return s.device->createSendTransport(&s.transportListener, id, ice, candidates, dtls);
            }))
            return;
        runPendingMicLater();
    } else if (s.recvTransportId.empty()) {
        s.recvTransportId = id;
        if (!replaceTransport(s.recvTransport, "receive", [&] {
                return s.device->createRecvTransport(&s.transportListener, id, ice, candidates, dtls);
            }))
            return;
        // The list is moved out and then cleared, as a moved-from map has no defined content.
        // recvTransportId is already set, which the requests rely on.
        auto pending = std::move(s.pendingConsumers);
        s.pendingConsumers.clear();
        for (const auto& p : pending)
            sendConsumeRequest(p.first, p.second);
    } else
        talp::log("[MediasoupBridge] Extra transport created: %s", id.c_str());
}

void MediasoupBridge::handleTransportConnected(const rapidjson::Value& message)
{
    talp::log("[MediasoupBridge] Transport connected: %s", str(message, "transportId").c_str());
}

// The server's confirmation, and the point where the script hears that a newly created producer is
// live. The id is needed later to close it.
void MediasoupBridge::handleProduced(const rapidjson::Value& message)
{
    auto& s = bridge();
    {
        std::lock_guard<std::mutex> lock(s.producerLock);
        s.producerId = str(message, "id");
    }
    talp::AudioSession::getInstance()->overrideOutputToSpeaker();
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("result", 0, a);
    d.AddMember("msg", "麦克风已启用", a);
    d.AddMember("ison", true, a);
    triggerCallback("micEnd", d);
}

void MediasoupBridge::handleConsumed(const rapidjson::Value& message)
{
    auto& s = bridge();
    const rapidjson::Value* rtp = member(message, "rtpParameters");
    if (!s.recvTransport || !rtp) {
        talp::logError("[MediasoupBridge] Cannot consume: %s",
                       s.recvTransport ? "no rtpParameters" : "no receive transport");
        return;
    }
    std::string producerId = str(message, "producerId");
    auto consumer = s.recvTransport->consume(&s.consumerListener, str(message, "id"), producerId,
                                             str(message, "kind", "audio"), jsonOf(rtp));
    if (!consumer) {
        talp::logError("[MediasoupBridge] Consumer for %s could not be created", producerId.c_str());
        return;
    }
    auto old = s.consumers.find(producerId);
    // A second consumer for the same producer replaces the first, which is closed so that it does
    // not go on playing.
    if (old != s.consumers.end() && old->second != consumer) old->second->close();
    s.consumers[producerId] = consumer;
    if (consumer->track() && consumer->track()->kind() == "audio") {
        consumer->track()->setEnabled(true);
        // Listening alone also moves the session to play-and-record, and the earlier category is
        // saved for logout().
        configureAudioSession();
    }
    std::string gamedata = str(message, "gamedata");
    if (!gamedata.empty()) s.peerGamedata[producerId] = gamedata;
    // When this message brings no gamedata, the text remembered from "newProducer" is used, and an
    // empty one failing that.
    auto known = s.peerGamedata.find(producerId);
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("roomID", rapidjson::Value(s.roomId.c_str(), a), a);
    d.AddMember("gameData", rapidjson::Value(known == s.peerGamedata.end() ? "" : known->second.c_str(), a), a);
    // Without a peer id the producer id takes its place.
    std::string peer = str(message, "peerId", producerId);
    d.AddMember("yunvaid", rapidjson::Value(peer.c_str(), a), a);
    triggerCallback("realtimeVoice", d);
}

void MediasoupBridge::handleNewProducer(const rapidjson::Value& message)
{
    auto& s = bridge();
    std::string producerId = str(message, "producerId");
    std::string gamedata = str(message, "gamedata");
    talp::log("[MediasoupBridge] New producer %s of %s", producerId.c_str(), str(message, "peerId").c_str());
    // An empty id would become a key under which nothing could be consumed.
    if (producerId.empty()) return;
    if (!gamedata.empty()) s.peerGamedata[producerId] = gamedata;
    if (s.recvTransport && s.device)
        sendConsumeRequest(producerId, gamedata);
    else
        // Consumed once the receive transport exists, like the producers met at the join.
        s.pendingConsumers[producerId] = gamedata;
}

void MediasoupBridge::handleProducerClosed(const rapidjson::Value& message)
{
    auto& s = bridge();
    std::string producerId = str(message, "producerId");
    // The producer may be consumed, waiting or unknown. All three maps are cleared of it, so one
    // closed early is not requested when the receive transport arrives.
    auto it = s.consumers.find(producerId);
    if (it != s.consumers.end()) {
        it->second->close();
        s.consumers.erase(it);
    }
    s.peerGamedata.erase(producerId);
    s.pendingConsumers.erase(producerId);
}

void MediasoupBridge::handleTransportConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters)
{
    auto& s = bridge();
    std::string id = transport->id();
    {
        // Test and insert happen under one lock, so two simultaneous requests for the same
        // transport cannot both go on.
        std::lock_guard<std::mutex> lock(s.connectedTransportsLock);
        if (s.connectedTransports.count(id)) {
            talp::log("[MediasoupBridge] Transport %s already connecting, skipped", id.c_str());
            return;
        }
        s.connectedTransports.insert(id);
    }
    rapidjson::Document dtls;
    if (!jsonToDictionary(dtlsParameters, dtls)) {
        talp::log("[MediasoupBridge] Bad DTLS parameters for transport %s", id.c_str());
        std::lock_guard<std::mutex> lock(s.connectedTransportsLock);
        // Nothing was sent, so the id is taken out again and a later request can succeed.
        s.connectedTransports.erase(id);
        return;
    }
    rapidjson::Document m = baseMessage("connectTransport");
    auto& a = m.GetAllocator();
    m.AddMember("transportId", rapidjson::Value(id.c_str(), a), a);
    rapidjson::Value v;
    v.CopyFrom(dtls, a);
    m.AddMember("dtlsParameters", v, a);
    sendSignalingMessage(m);
}

void MediasoupBridge::handleTransportConnectionStateChange(talp::sfu::Transport* transport, const std::string& state)
{
    auto& s = bridge();
    static const std::map<std::string, const char*> meaning = {
        {"new", "created"},
        {"connecting", "connecting"},
        {"checking", "checking ICE"},
        {"connected", "connected"},
        {"completed", "completed"},
        {"failed", "failed"},
        {"disconnected", "disconnected"},
        {"closed", "closed"},
    };
    auto it = meaning.find(state);
    talp::log("[MediasoupBridge] Transport %s: %s", transport->id().c_str(),
              it == meaning.end() ? state.c_str() : it->second);
    // The receive transport reports through the same listener, but only the send side can start
    // the microphone.
    bool isSend = s.sendTransport && transport == static_cast<talp::sfu::Transport*>(s.sendTransport.get());
    if ((state == "connected" || state == "completed") && isSend && s.pendingMic) {
        // Cleared at once, not in the timer, so that "connected" followed by "completed" starts
        // the microphone once.
        s.pendingMic = false;
        std::string gamedata = s.pendingMicGamedata;
        MainQueue::after(0.5, [gamedata] {
            if (bridge().sendTransport) micWithIson(true, gamedata);
        });
    }
}

void MediasoupBridge::handleTransportProduce(talp::sfu::SendTransport* transport, const std::string& kind,
                                             const std::string& rtpParameters, const std::string&,
                                             const std::function<void(const std::string&)>& callback)
{
    auto& s = bridge();
    rapidjson::Document rtp;
    // Unreadable parameters stop the message, but the callback at the end still runs, so the
    // library is not left waiting.
    if (!jsonToDictionary(rtpParameters, rtp)) {
        talp::log("[MediasoupBridge] Bad RTP parameters, produce not sent");
    } else {
        rapidjson::Document m = baseMessage("produce");
        auto& a = m.GetAllocator();
        m.AddMember("transportId", rapidjson::Value(transport->id().c_str(), a), a);
        m.AddMember("kind", rapidjson::Value(kind.c_str(), a), a);
        rapidjson::Value v;
        v.CopyFrom(rtp, a);
        m.AddMember("rtpParameters", v, a);
        rapidjson::Value appData(rapidjson::kObjectType);
        appData.AddMember("gamedata", rapidjson::Value(s.micGamedata.c_str(), a), a);
        m.AddMember("appData", appData, a);
        sendSignalingMessage(m);
    }
    // The real id comes with the server's "produced".
    if (callback) callback("");
}

void MediasoupBridge::handleProducerTransportClose(talp::sfu::Producer*)
{
    auto& s = bridge();
    {
        std::lock_guard<std::mutex> lock(s.producerLock);
        // Only the references are dropped, since the transport has closed the producer already.
        s.producer.reset();
        s.producerId.clear();
    }
    s.isMicOn = false;
    s.micGamedata.clear();
}

void MediasoupBridge::handleConsumerTransportClose(talp::sfu::Consumer* consumer)
{
    auto& s = bridge();
    std::string producerId = consumer->producerId();
    auto it = s.consumers.find(producerId);
    // The entry is removed only if it still holds this very consumer. One that handleConsumed()
    // has replaced may report late, and must not take its successor out.
    if (it != s.consumers.end() && it->second.get() == consumer) s.consumers.erase(it);
    s.peerGamedata.erase(producerId);
}
