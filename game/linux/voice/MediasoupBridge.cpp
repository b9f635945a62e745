// The bridge's script entry points, microphone, callbacks, transports and audio session.
#include "game/linux/voice/MediasoupBridge.h"

#include "game/linux/voice/MainQueue.h"
#include "game/linux/voice/MediasoupBridgeState.h"
#include "talp/audio/AudioSession.h"
#include "talp/audio/CDAudioManager.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

using talp::AudioSession;
using talp::PlatformDict;
using talp::PlatformValue;
using voicechat::bridge;
using voicechat::MainQueue;

// Used by initSDK when the script gives no signalingUrl text. It begins with one of the two
// schemes connectWebSocket accepts.
const char* const MediasoupBridge::kDefaultSignalingUrl = "wss://localhost:4443/voice";

namespace voicechat {

// One state shared by the script entry points, the queued tasks and the callbacks. It is built on
// the first call and lives until the program exits, so reset has to empty its fields by hand.
BridgeState& bridge()
{
    static BridgeState state;
    return state;
}

// Takes the socket out of the state, closes it and leaves the deletion to the main queue. Does
// nothing without a socket, so callers need not check first.
void dropWebSocket()
{
    auto& s = bridge();
    talp::network::WebSocket* ws = s.webSocket;
    if (!ws) return;
    // Cleared before close, so that whatever runs during the close finds no socket in the state
    // and cannot send on it or drop it a second time.
    s.webSocket = nullptr;
    ws->close();
    // Not deleted inside one of its own reports.
    MainQueue::async([ws] { delete ws; });
}

} // namespace voicechat

namespace {

// Joins the wall clock in milliseconds and a random number from 0 to 9999, as in
// peer_1700000000000_42. A double holds such a millisecond count exactly, and %.0f prints it
// without a fraction.
std::string makePeerId()
{
    static std::mt19937 rng(std::random_device{}());
    double ms = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    char buf[64];
    std::snprintf(buf, sizeof(buf), "peer_%.0f_%d", ms, int(rng() % 10000));
    return buf;
}

// A missing key and a value that is not a string both give the empty string; numbers are not
// turned into text.
std::string textArg(const PlatformDict& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || it->second.kind != PlatformValue::Kind::STRING) return "";
    return it->second.s;
}

// On false *out is left as it was, so a default set by the caller stands. Floats are cut toward
// zero (1.9 gives 1), booleans give 1 or 0, and a string such as "1" is refused.
bool numberArg(const PlatformDict& args, const char* key, int* out)
{
    auto it = args.find(key);
    if (it == args.end()) return false;
    if (it->second.kind == PlatformValue::Kind::INT)
        *out = it->second.i;
    else if (it->second.kind == PlatformValue::Kind::FLOAT)
        *out = int(it->second.f);
    else if (it->second.kind == PlatformValue::Kind::BOOL)
        *out = it->second.b ? 1 : 0;
    else
        return false;
    return true;
}

// A call without arguments is only logged: the script gets no callback for it.
bool needDict(const PlatformDict* args, const char* method)
{
    if (args) return true;
    talp::log("[MediasoupBridge] %s called without a dictionary, ignored", method);
    return false;
}

// {"result": 0, "msg": ..., "yunvaid": ..., ...} for the login answers.
void answerLogin(const std::string& msg)
{
    // The document can live on the stack because triggerCallback copies its members before it
    // returns. Strings given with the allocator are copied into the document; the literals are
    // only referred to.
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

// Carries successful switches only. Failures reach the script under the same micEnd type through
// triggerError, with a result of -1 and no ison member.
void answerMic(const std::string& msg, bool ison)
{
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("result", 0, a);
    d.AddMember("msg", rapidjson::Value(msg.c_str(), a), a);
    d.AddMember("ison", ison, a);
    MediasoupBridge::triggerCallback("micEnd", d);
}

// Takes producerLock itself, so it must be called with that lock free: the mutex is not recursive,
// and a caller holding it would hang. Does no harm when there is no producer.
void closeProducerLocked()
{
    auto& s = bridge();
    std::lock_guard<std::mutex> lock(s.producerLock);
    if (s.producer) s.producer->close();
    s.producer.reset();
    s.producerId.clear();
}

} // namespace

void MediasoupBridge::registerPlatformClass()
{
    auto* r = talp::PlatformClassRegistry::getInstance();
    // The bridge functions return nothing, so the wrapper hands the script an empty value; results
    // come later through the callback given to setLuaCallback.
    auto add = [r](const char* selector, void (*f)(const PlatformDict*)) {
        r->addClassMethod("MediasoupBridge", selector, {"", [f](const PlatformDict* a) {
                                                            f(a);
                                                            return PlatformValue();
                                                        }});
    };
    add("initSDK:", initSDK);
    add("loginWithRoomID:", loginWithRoomID);
    add("logout:", logout);
    add("mic:", mic);
    add("setMicMode:", setMicMode);
    add("setLuaCallback:", setLuaCallback);
}

// Once it has succeeded, a further call returns without an answer until reset clears the flag. A
// failed call answers initEnd with -1 and leaves the flag false, so the script may try again.
void MediasoupBridge::initSDK(const PlatformDict* args)
{
    if (!needDict(args, "initSDK:")) return;
    auto& s = bridge();
    if (s.initialized) return;
    try {
        std::string url = textArg(*args, "signalingUrl");
        s.signalingUrl = url.empty() ? kDefaultSignalingUrl : url;
        s.device = talp::sfu::Device::create();
        // Thrown so that a missing device takes the same way out as an exception from the calls
        // around it.
        if (!s.device) throw std::runtime_error("no device");
        s.peerId = makePeerId();
        s.initialized = true;
        // The observers are added once for the life of the program. reset leaves this flag set, so
        // an initSDK after it does not register the handlers twice.
        if (!s.observingAudioSession) {
            AudioSession::getInstance()->addRouteChangeObserver(handleAudioRouteChange);
            AudioSession::getInstance()->addInterruptionObserver(handleAudioSessionInterruption);
            s.observingAudioSession = true;
        }
        triggerError("initEnd", 0, "初始化成功");
    } catch (const std::exception& e) {
        s.initialized = false;
        talp::log("[MediasoupBridge] ❌ initSDK failed: %s", e.what());
        triggerError("initEnd", -1, "初始化失败");
    }
}

void MediasoupBridge::loginWithRoomID(const PlatformDict* args)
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
                talp::log("[MediasoupBridge] Already logged in to room: %s", room.c_str());
                return;
            }
            // Must come before the new room and token are stored, since logout clears both. It
            // also drops the old room's socket, so connectWebSocket below opens a new one.
            logout(args);
        }
        s.roomId = room;
        s.token = textArg(*args, "token");
        s.isMicOn = false;
        s.isLoggedIn = false;
        // A new login must not inherit the rejoin state or the failure count of the connection
        // before it.
        s.rejoin = false;
        s.micBeforeRejoin = false;
        s.reconnectFailures = 0;
        connectWebSocket();
        // Result 0 means here that joining has begun, not that the room was entered: isLoggedIn
        // was set to false just above.
        answerLogin("正在加入房间...");
    } catch (const std::exception& e) {
        s.isLoggedIn = false;
        s.roomId.clear();
        triggerError("loginEnd", -1, "加入房间失败");
    }
}

// Keeps a socket that is already open and replaces one in any other state. A bad address is only
// logged, and the present socket is then left alone.
void MediasoupBridge::connectWebSocket()
{
    auto& s = bridge();
    if (s.webSocket && s.webSocket->getReadyState() == talp::network::WebSocket::State::OPEN) return;
    const std::string& url = s.signalingUrl;
    bool parses = url.compare(0, 5, "ws://") == 0 || url.compare(0, 6, "wss://") == 0;
    if (url.empty() || !parses) {
        talp::log("[MediasoupBridge] Invalid signaling URL: %s", url.c_str());
        return;
    }
    // A socket still connecting is replaced.
    voicechat::dropWebSocket();
    auto* ws = new talp::network::WebSocket();
    s.webSocket = ws;
    // The socket is in the state before init runs, so a delegate call made during init would find
    // it there. When init fails it is taken out again and deleted from the queue, as in
    // dropWebSocket.
    if (!ws->init(s.webSocketDelegate, url)) {
        talp::log("[MediasoupBridge] WebSocket could not start for %s", url.c_str());
        s.webSocket = nullptr;
        MainQueue::async([ws] { delete ws; });
    }
}

// Leaves the room, then tears down the connection, the transports and the room's state; micMode
// and the Lua callback stay. Without a login it returns early and sends no logoutEnd. The argument
// is ignored, so reset may pass null.
void MediasoupBridge::logout(const PlatformDict*)
{
    auto& s = bridge();
    s.isLoggingOut = true;
    {
        // Held in its own block because cleanupTransports below locks the same mutex; keeping it
        // to the end of the method would deadlock.
        std::lock_guard<std::mutex> lock(s.connectedTransportsLock);
        s.connectedTransports.clear();
    }
    if (!s.isLoggedIn) {
        talp::log("[MediasoupBridge] Not logged in, nothing to do");
        s.isLoggingOut = false;
        return;
    }
    // The message needs the socket, the room and the peer id, so it goes out before the socket is
    // dropped and roomId is cleared.
    if (s.webSocket && !s.roomId.empty()) {
        rapidjson::Document m(rapidjson::kObjectType);
        auto& a = m.GetAllocator();
        m.AddMember("action", "leaveRoom", a);
        m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
        m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
        sendSignalingMessage(m);
    }
    voicechat::dropWebSocket();
    cleanupTransports();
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
    // Reads savedAudioCategory, so the saved category may be cleared only after this call;
    // otherwise the fallback category would be set instead of the one that was in use.
    restoreAudioSessionForPlayback();
    s.audioCategorySaved = false;
    s.savedAudioCategory.clear();
    // Despite its name, triggerError is the plain result and msg answer, and a result of 0 reports
    // success.
    triggerError("logoutEnd", 0, "离开房间成功");
}

// Settles the recording permission before switching on; switching off needs none. A missing ison,
// or one that is a string, counts as off, while any number but zero counts as on, 0.5 too.
void MediasoupBridge::mic(const PlatformDict* args)
{
    if (!needDict(args, "mic:")) return;
    auto it = args->find("ison");
    bool ison = it != args->end() && ((it->second.kind == PlatformValue::Kind::BOOL && it->second.b) ||
                                      (it->second.kind == PlatformValue::Kind::FLOAT && it->second.f != 0.f) ||
                                      (it->second.kind == PlatformValue::Kind::INT && it->second.i != 0));
    std::string gamedata = textArg(*args, "gamedata");
    if (ison) {
        AudioSession* session = AudioSession::getInstance();
        if (session->getRecordPermission() == AudioSession::RecordPermission::Undetermined) {
            // gamedata is captured by copy because the user may answer after this call has
            // returned and args is gone. The switch itself then runs as a main queue task,
            // whichever thread the answer comes on.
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

// Switching off closes the producer; switching on resumes an open producer or makes a new one.
// Switching on may stop halfway, to wait for a transport or a permission, so its checks are
// written to be run again from the top.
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
            // The lock is let go before closeProducerLocked, which takes it again. The id kept in
            // the state is preferred, and the producer's own id serves when that is empty.
            std::lock_guard<std::mutex> lock(s.producerLock);
            id = !s.producerId.empty() ? s.producerId : (s.producer ? s.producer->id() : "");
        }
        // Without an id or a socket the server is not told, but the local side below is still
        // closed and the script answered.
        if (!id.empty() && s.webSocket) {
            rapidjson::Document m(rapidjson::kObjectType);
            auto& a = m.GetAllocator();
            m.AddMember("action", "closeProducer", a);
            m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
            m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
            m.AddMember("producerId", rapidjson::Value(id.c_str(), a), a);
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
        // A unique_lock, so that it can be released before the track is touched and the script is
        // answered. A producer that is closed falls through, and a new one is made below.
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
    // createTransports only sends requests, so the microphone cannot go on within this call. The
    // wish and its gamedata are parked in pendingMic and pendingMicGamedata, and no micEnd is sent
    // yet.
    if (!s.sendTransport) {
        createTransports();
        s.pendingMic = true;
        s.pendingMicGamedata = gamedata;
        return;
    }
    AudioSession* session = AudioSession::getInstance();
    // Asked here too, since this method can be entered without passing through mic. After a grant
    // it starts again from the top, so a logout while the question was open ends in the "not in a
    // room" answer and not in a new producer.
    if (session->getRecordPermission() != AudioSession::RecordPermission::Granted) {
        session->requestRecordPermission([gamedata](bool granted) {
            if (!granted)
                triggerError("micEnd", -1, "录音权限被拒绝");
            else
                MainQueue::async([gamedata] { micWithIson(true, gamedata); });
        });
        return;
    }
    configureAudioSession();
    auto track = getLocalAudioTrack();
    if (!track) {
        triggerError("micEnd", -1, "无法创建音频轨道");
        return;
    }
    // Stored before produce, so that code running inside produce already sees the gamedata of this
    // call.
    s.micGamedata = gamedata;
    try {
        rapidjson::Document appData(rapidjson::kObjectType);
        appData.AddMember("gamedata", rapidjson::Value(gamedata.c_str(), appData.GetAllocator()),
                          appData.GetAllocator());
        // The gamedata travels as JSON text, for example {"gamedata":"7"}. producerLock is not
        // held during the call, only while the result is stored, so a listener called from within
        // could take it without a deadlock.
        auto producer = s.sendTransport->produce(&s.producerListener, track, dictionaryToJson(appData));
        if (!producer) {
            triggerError("micEnd", -1, "创建 Producer 失败：Transport 可能未连接");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(s.producerLock);
            s.producer = producer;
        }
        s.isMicOn = true;
    } catch (const std::exception& e) {
        triggerError("micEnd", -1, std::string("创建 Producer 失败: ") + e.what());
    }
}

// Accepts 0 and 1 only. The initial -1 is no valid mode, and a float is cut first, so 1.5 is taken
// as 1. The stored mode is reported to the script in the login answer.
void MediasoupBridge::setMicMode(const PlatformDict* args)
{
    if (!needDict(args, "setMicMode:")) return;
    int mode = -1;
    if (!numberArg(*args, "mode", &mode) || (mode != 0 && mode != 1)) {
        triggerError("micModeEnd", -1, "无效的模式值");
        return;
    }
    bridge().micMode = mode;
    triggerError("micModeEnd", 0, "模式设置成功");
}

// The bridge holds a reference on the function whose id is in luaCallbackId, released when the
// callback is replaced or by reset. A missing id, or one of 0 or less, just removes the callback.
void MediasoupBridge::setLuaCallback(const PlatformDict* args)
{
    if (!needDict(args, "setLuaCallback:")) return;
    auto& s = bridge();
    int id = 0;
    numberArg(*args, "callbackId", &id);
    if (s.luaCallbackId > 0) talp::LuaFunctionIdBridge::releaseFunctionById(s.luaCallbackId);
    s.luaCallbackId = 0;
    if (id > 0) {
        talp::LuaFunctionIdBridge::retainFunctionById(id);
        s.luaCallbackId = id;
    }
}

// Builds one flat object from the type and the members of data, so "micEnd" with
// {"result":0,"ison":true} reaches Lua as {"type":"micEnd","result":0,"ison":true}. The Lua
// function is not called from here but from a queued task, after the caller has gone on.
void MediasoupBridge::triggerCallback(const std::string& type, rapidjson::Value& data)
{
    if (bridge().luaCallbackId <= 0) {
        talp::log("[MediasoupBridge] No Lua callback set, skipping callback: %s", type.c_str());
        return;
    }
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("type", rapidjson::Value(type.c_str(), a), a);
    // A type member in data is skipped, as it would put the same key in the object twice. Data
    // that is not an object leaves the type alone in the message.
    if (data.IsObject())
        for (auto& m : data.GetObject())
            if (m.name != "type") d.AddMember(rapidjson::Value(m.name, a), rapidjson::Value(m.value, a), a);
    std::string json = dictionaryToJson(d);
    MainQueue::async([json] {
        // The callback current when it runs, not when it was queued.
        int id = bridge().luaCallbackId;
        lua_State* L = talp::LuaFunctionIdBridge::getLuaState();
        talp::LuaStack* stack = talp::LuaFunctionIdBridge::getStack();
        if (id <= 0 || !L || !stack) return;
        // The stack height is put back at the end, so neither a failed push nor what the call
        // leaves behind can pile up on the Lua stack. The call is made only when the push gives
        // -1.
        int top = lua_gettop(L);
        if (talp::LuaFunctionIdBridge::pushFunctionById(id) == -1) {
            stack->pushString(json.c_str(), int(json.size()));
            stack->executeFunction(1);
        }
        lua_settop(L, top);
    });
}

void MediasoupBridge::triggerError(const std::string& type, int result, const std::string& msg)
{
    rapidjson::Document d(rapidjson::kObjectType);
    d.AddMember("result", result, d.GetAllocator());
    d.AddMember("msg", rapidjson::Value(msg.c_str(), d.GetAllocator()), d.GetAllocator());
    triggerCallback(type, d);
}

// Asks the server for two transports, one for sending and one for receiving. Without a login, a
// room or a device it returns silently.
void MediasoupBridge::createTransports()
{
    auto& s = bridge();
    if (!s.isLoggedIn || s.roomId.empty() || !s.device) return;
    for (const char* direction : {"send", "recv"}) {
        rapidjson::Document m(rapidjson::kObjectType);
        auto& a = m.GetAllocator();
        m.AddMember("action", "createTransport", a);
        m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
        m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
        // StringRef keeps the pointer without copying, which holds here because both directions
        // are string literals.
        m.AddMember("direction", rapidjson::StringRef(direction), a);
        sendSignalingMessage(m);
    }
}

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
    // The capabilities come from the device as JSON text. They are copied with the message's own
    // allocator, since caps owns its memory and dies with this method. Without a device, or when
    // the text does not parse, an empty object is sent.
    if (s.device && jsonToDictionary(s.device->rtpCapabilities(), caps)) capsValue.CopyFrom(caps, a);
    m.AddMember("rtpCapabilities", capsValue, a);
    sendSignalingMessage(m);
}

// Closes the producer, the consumers and the track before the transports they run over. Login,
// room and device are kept. It may be called with nothing open, but not while holding producerLock
// or connectedTransportsLock, as it takes both.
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

// Made on first use and kept until releaseLocalAudioTrack. Null when the factory or the track
// cannot be made; nothing is remembered of that, so the next call tries again.
std::shared_ptr<talp::sfu::AudioTrack> MediasoupBridge::getLocalAudioTrack()
{
    auto& s = bridge();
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
    // Disabled before it is let go, because the producer was given the same track and may still
    // hold it: dropping our pointer alone need not silence it.
    if (s.localAudioTrack) s.localAudioTrack->setEnabled(false);
    s.localAudioTrack.reset();
}

void MediasoupBridge::configureAudioSession()
{
    auto& s = bridge();
    AudioSession* session = AudioSession::getInstance();
    // Saved only the first time, until logout or reset clears the flag. A second switch-on could
    // otherwise save play-and-record as the category to return to. Ambient is saved as solo
    // ambient, so that is what playback gets back.
    if (!s.audioCategorySaved) {
        std::string current = session->getCategory();
        s.savedAudioCategory = current == AudioSession::CategoryAmbient ? AudioSession::CategorySoloAmbient : current;
        s.audioCategorySaved = true;
    }
    // A failure here or in setActive is only logged, and the switch-on continues.
    if (!session->setCategory(AudioSession::CategoryPlayAndRecord))
        talp::log("[MediasoupBridge] Failed to set the play-and-record category");
    if (!session->setActive(true)) talp::log("[MediasoupBridge] Failed to activate the audio session");
}

void MediasoupBridge::restoreAudioSessionForPlayback()
{
    auto& s = bridge();
    // Nothing is saved when the microphone was never switched on; solo ambient is then the
    // category set.
    std::string category = s.savedAudioCategory.empty() ? AudioSession::CategorySoloAmbient : s.savedAudioCategory;
    AudioSession::getInstance()->setCategory(category);
    // The sound engine is set up again 0.15 s after the category change. The manager is looked up
    // when the task runs and is not created for it, so a game without sound is left alone.
    MainQueue::after(0.15, [] {
        talp::CDAudioManager* manager = talp::CDAudioManager::sharedManagerIfExists();
        if (manager && manager->soundEngine()) manager->soundEngine()->reinitializeOpenAL();
    });
}

void MediasoupBridge::handleAudioRouteChange(const std::string& route)
{
    // With the microphone on, any route but the speaker is overridden, headphones too. The test
    // for "Speaker" keeps the change caused by the override from setting off another one.
    if (bridge().isMicOn && route != "Speaker") AudioSession::getInstance()->overrideOutputToSpeaker();
}

void MediasoupBridge::handleAudioSessionInterruption(bool began)
{
    // With the microphone off the session's own handling restores playback.
    talp::log("[MediasoupBridge] Audio session interruption %s", began ? "began" : "ended");
}

std::string MediasoupBridge::dictionaryToJson(const rapidjson::Value& dictionary)
{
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

// Parses into a local document and swaps it in only on success, so out keeps its content on
// failure. Valid JSON that is not an object, such as an array, counts as a failure.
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
// A reference into the live state: the text changes with the next login, so copy it to keep it.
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
    // The pointer is copied under the lock, so the caller's producer stays alive even if the
    // bridge drops its own meanwhile; it may be closed by then.
    std::lock_guard<std::mutex> lock(bridge().producerLock);
    return bridge().producer;
}
// Consumers are looked up by the id of the remote producer they play, not by their own; null when
// there is none.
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
    // Taken out first, so that the logout below finds no callback and tells the script nothing.
    // The reference itself is released further down.
    s.luaCallbackId = 0;
    if (s.isLoggedIn) logout(nullptr);
    // logout has done this already when there was a login. Without one, transports or a connecting
    // socket may still be there, and repeating the steps does no harm.
    cleanupTransports();
    voicechat::dropWebSocket();
    if (callback > 0) talp::LuaFunctionIdBridge::releaseFunctionById(callback);
    s.initialized = false;
    s.device.reset();
    s.roomId.clear();
    s.token.clear();
    s.isLoggedIn = s.redirected = s.rejoin = s.micBeforeRejoin = s.pendingMic = false;
    s.routerRtpCapabilities.clear();
    // Only reset returns the mode to 0; a logout keeps what the script chose.
    s.micMode = 0;
    s.audioCategorySaved = false;
    s.savedAudioCategory.clear();
    MainQueue::clear();
}
