// The bridge's side of the signalling: the socket's events, the messages it sends and
// handles, and the media library's requests for signalling.
#include "game/linux/voice/MediasoupBridge.h"

#include "game/linux/voice/MainQueue.h"
#include "game/linux/voice/MediasoupBridgeState.h"
#include "talp/audio/AudioSession.h"
#include "talp/foundation/Log.h"

using voicechat::bridge;
using voicechat::MainQueue;

namespace {

// Reads a text member without throwing or asserting: a non-object, a missing key and a value of
// another type all give the fallback. A numeric "id" of 7 thus reads as "", not "7".
std::string str(const rapidjson::Value& m, const char* key, const std::string& fallback = "")
{
    if (!m.IsObject()) return fallback;
    auto it = m.FindMember(key);
    if (it == m.MemberEnd() || !it->value.IsString()) return fallback;
    // Taking the length explicitly keeps text that contains zero characters whole.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The pointer refers into the message itself, so it is valid only while that document lives and is
// not changed.
const rapidjson::Value* member(const rapidjson::Value& m, const char* key)
{
    if (!m.IsObject()) return nullptr;
    auto it = m.FindMember(key);
    return it == m.MemberEnd() ? nullptr : &it->value;
}

std::string jsonOf(const rapidjson::Value* v)
{
    if (!v) return "";
    return v->IsArray() ? MediasoupBridge::arrayToJson(*v) : MediasoupBridge::dictionaryToJson(*v);
}

// Starts a request with the three fields the outgoing messages here share. The action is stored by
// reference, so callers must pass a literal or other text that outlives the document; the two ids
// are copied into its allocator.
rapidjson::Document baseMessage(const char* action)
{
    auto& s = bridge();
    rapidjson::Document m(rapidjson::kObjectType);
    auto& a = m.GetAllocator();
    m.AddMember("action", rapidjson::StringRef(action), a);
    m.AddMember("roomId", rapidjson::Value(s.roomId.c_str(), a), a);
    m.AddMember("peerId", rapidjson::Value(s.peerId.c_str(), a), a);
    return m;
}

// Asks to enter the room in the state. The display name falls back to the peer id when there is no
// microphone gamedata, and the token and the redirect flag are sent only when set.
void sendJoin()
{
    auto& s = bridge();
    rapidjson::Document m = baseMessage("joinRoom");
    auto& a = m.GetAllocator();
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
    // Checked before make() runs, because the callers' lambdas dereference the device.
    if (!s.device || !s.device->isLoaded()) {
        talp::log("[MediasoupBridge] Device not loaded, cannot create the %s transport", what);
        return false;
    }
    std::shared_ptr<T> transport = make();
    if (slot && slot != transport) slot->close();
    // Stored even when null: after a failure the slot is empty, so later tests of the slot do not
    // find the closed transport.
    slot = transport;
    if (!transport) {
        talp::log("[MediasoupBridge] The %s transport could not be created", what);
        return false;
    }
    return true;
}

// Starts a requested microphone half a second after the send transport is created. pendingMic
// stays set during the wait, since handleTransportConnectionStateChange may serve the same request
// first; whichever gets there first clears the flag.
void runPendingMicLater()
{
    auto& s = bridge();
    if (!s.pendingMic) return;
    std::string gamedata = s.pendingMicGamedata;
    MainQueue::after(0.5, [gamedata] {
        auto& st = bridge();
        // Checked again after the delay: the transport may have gone, or the request may have been
        // served or withdrawn.
        if (!st.sendTransport || !st.pendingMic) return;
        st.pendingMic = false;
        MediasoupBridge::micWithIson(true, gamedata);
    });
}

} // namespace

// With no socket the message is not queued: a connection is started, and what goes out when it
// opens is decided by handleWebSocketDidOpen.
void MediasoupBridge::sendSignalingMessage(rapidjson::Document& message)
{
    auto& s = bridge();
    if (!s.webSocket) {
        talp::log("[MediasoupBridge] WebSocket not connected, cannot send message");
        connectWebSocket();
        return;
    }
    s.webSocket->send(dictionaryToJson(message));
}

void MediasoupBridge::handleWebSocketDidOpen(talp::network::WebSocket* ws)
{
    auto& s = bridge();
    if (ws != s.webSocket) return;
    // Joins for a first login or after a drop. A socket that opens while the peer is logged in
    // with no rejoin due sends nothing.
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
    // Cleared before the deletion is queued, so any further event from this socket fails the
    // comparison above.
    s.webSocket = nullptr;
    // The socket is still inside its own callback here, so deleting it at once would destroy the
    // object under its running code.
    MainQueue::async([ws] { delete ws; });
    // A close during logout, or before the join was confirmed, ends here with no reconnection.
    if (s.isLoggingOut || !s.isLoggedIn || s.roomId.empty()) return;
    talp::log("[MediasoupBridge] WebSocket closed while logged in, cleaning up...");
    // Read before the cleanup, because closing the transports can lead to
    // handleProducerTransportClose, which clears isMicOn and micGamedata. The old value is kept in
    // the OR so that a second drop before the rejoin does not lose the wish.
    s.micBeforeRejoin = s.micBeforeRejoin || s.isMicOn || s.pendingMic;
    std::string gamedata = s.isMicOn ? s.micGamedata : s.pendingMicGamedata;
    cleanupTransports();
    // The request is parked in micBeforeRejoin and only its gamedata stays here; handleJoinedRoom
    // turns it back into a pending one.
    s.pendingMic = false;
    s.pendingMicGamedata = gamedata;
    // The server forgot this peer with the socket: the next opening joins again.
    s.rejoin = true;
    MainQueue::after(1.0, [] {
        auto& st = bridge();
        // During the second of waiting the user may have logged out or another path may have
        // opened a socket; connecting then would be wrong or would duplicate it.
        if (!st.isLoggedIn || st.roomId.empty() || st.webSocket) return;
        talp::log("[MediasoupBridge] Attempting to reconnect WebSocket...");
        connectWebSocket();
    });
}

void MediasoupBridge::handleWebSocketDidFail(talp::network::WebSocket* ws, const std::string& error)
{
    auto& s = bridge();
    if (ws != s.webSocket) return;
    talp::log("[MediasoupBridge] WebSocket failed: %s", error.c_str());
    s.webSocket = nullptr;
    MainQueue::async([ws] { delete ws; });
    triggerError("loginEnd", -1, "WebSocket连接失败");
    // While rejoining, try again a little later, a bounded number of times.
    const int kMaxReconnectFailures = 10;
    // The increment comes last, so only failures during a rejoin count. Failures 1 to 9 each
    // schedule another try and the 10th does not; handleJoinedRoom sets the count back to 0.
    if (s.rejoin && s.isLoggedIn && !s.roomId.empty() && ++s.reconnectFailures < kMaxReconnectFailures)
        MainQueue::after(1.0, [] {
            auto& st = bridge();
            if (st.rejoin && st.isLoggedIn && !st.roomId.empty() && !st.webSocket) connectWebSocket();
        });
}

// Parses one server message and dispatches it by its action. Text that does not parse, or that has
// no string action, is logged and dropped without touching the state.
void MediasoupBridge::handleSignalingMessage(const std::string& text)
{
    rapidjson::Document m;
    if (!jsonToDictionary(text, m)) {
        talp::log("[MediasoupBridge] Failed to parse message: %s", text.c_str());
        return;
    }
    std::string action = str(m, "action");
    // str() gives "" both for a missing action and for an empty one, so the member is tested
    // itself; an empty action goes on and is logged as unknown.
    if (!member(m, "action") || !m["action"].IsString()) {
        talp::log("[MediasoupBridge] Message has no action field, ignoring");
        return;
    }
    // The mere presence of "error" stops the dispatch, whatever the action. An error that is not a
    // string is reported as JSON text.
    if (const rapidjson::Value* error = member(m, "error")) {
        auto& s = bridge();
        std::string msg = error->IsString() ? error->GetString() : jsonOf(error);
        talp::log("[MediasoupBridge] Server error for %s: %s", action.c_str(), msg.c_str());
        // The join was refused: clearing the room keeps a later opening from sending the join
        // again.
        if (!s.roomId.empty() && !s.isLoggedIn) {
            s.roomId.clear();
            s.isLoggedIn = false;
            s.token.clear();
            voicechat::dropWebSocket();
        }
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
    // Kept until "joined" arrives, so the join sent to the new server carries the redirect flag.
    s.redirected = true;
    s.signalingUrl = url;
    voicechat::dropWebSocket();
    MainQueue::after(0.5, [] { connectWebSocket(); });
}

// Completes a login or a rejoin: loads the device with the router's capabilities, asks for the
// transports, notes the producers already in the room and reports loginEnd.
void MediasoupBridge::handleJoinedRoom(const rapidjson::Value& message)
{
    auto& s = bridge();
    s.isLoggedIn = true;
    s.redirected = false;
    // Saved before the flag is cleared, since the microphone is restored further down only after a
    // rejoin.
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
    // A device that is already loaded is reused; load() runs only on one that is not, as after a
    // first login.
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
                // Skips this peer's own producers, which would play its voice back to it, and
                // entries with no peer or producer id.
                if (!member(p, "peerId") || peer == s.peerId || producerId.empty()) continue;
                // Only noted for now: handleTransportCreated requests them once the receive
                // transport exists.
                s.pendingConsumers[producerId] = str(p, "gamedata");
            }
    if (rejoined && s.micBeforeRejoin) {
        s.micBeforeRejoin = false;
        // Served by the new send transport, either after its creation or on its connection.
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

// The direction is not read from the message: the first one received fills the send slot and the
// second the receive slot, judged by which id is still empty. The order in which the transports
// are requested therefore matters.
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
    if (s.sendTransportId.empty()) {
        // Set before the transport is built, so the next message goes to the receive slot even if
        // this creation fails.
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
        // The list is taken out before the loop, so requests made from it cannot disturb the
        // iteration, and clear() gives the moved-from map a known empty state.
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

// The server has accepted the microphone: its id is stored under the producer's lock, released
// before the audio session and the callback are used.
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

// Builds the consumer the server has described, keyed by producer id, then reports the speaker
// through realtimeVoice.
void MediasoupBridge::handleConsumed(const rapidjson::Value& message)
{
    auto& s = bridge();
    const rapidjson::Value* rtp = member(message, "rtpParameters");
    if (!s.recvTransport || !rtp) {
        talp::log("[MediasoupBridge] Cannot consume: %s",
                  s.recvTransport ? "no rtpParameters" : "no receive transport");
        return;
    }
    std::string producerId = str(message, "producerId");
    auto consumer = s.recvTransport->consume(&s.consumerListener, str(message, "id"), producerId,
                                             str(message, "kind", "audio"), jsonOf(rtp));
    if (!consumer) {
        talp::log("[MediasoupBridge] Consumer for %s could not be created", producerId.c_str());
        return;
    }
    auto old = s.consumers.find(producerId);
    // A second consumer for the same producer replaces the first, which is closed so that the two
    // do not play together.
    if (old != s.consumers.end() && old->second != consumer) old->second->close();
    s.consumers[producerId] = consumer;
    if (consumer->track() && consumer->track()->kind() == "audio") {
        consumer->track()->setEnabled(true);
        configureAudioSession();
    }
    std::string gamedata = str(message, "gamedata");
    if (!gamedata.empty()) s.peerGamedata[producerId] = gamedata;
    // Gamedata in this message wins over what handleNewProducer stored. If that stored "g1" and
    // this message has none, "g1" is reported; with neither, an empty text.
    auto known = s.peerGamedata.find(producerId);
    rapidjson::Document d(rapidjson::kObjectType);
    auto& a = d.GetAllocator();
    d.AddMember("roomID", rapidjson::Value(s.roomId.c_str(), a), a);
    d.AddMember("gameData", rapidjson::Value(known == s.peerGamedata.end() ? "" : known->second.c_str(), a), a);
    // Without a peer id the producer id stands in for it.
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
    if (producerId.empty()) return;
    if (!gamedata.empty()) s.peerGamedata[producerId] = gamedata;
    if (s.recvTransport && s.device)
        sendConsumeRequest(producerId, gamedata);
    else
        // Consumed once the receive transport exists, like the producers met at the join.
        s.pendingConsumers[producerId] = gamedata;
}

// Forgets the producer wherever it is held, including the waiting list, so a producer that closes
// before the receive transport exists is not requested later.
void MediasoupBridge::handleProducerClosed(const rapidjson::Value& message)
{
    auto& s = bridge();
    std::string producerId = str(message, "producerId");
    auto it = s.consumers.find(producerId);
    if (it != s.consumers.end()) {
        it->second->close();
        s.consumers.erase(it);
    }
    s.peerGamedata.erase(producerId);
    s.pendingConsumers.erase(producerId);
}

// Sends a transport's DTLS parameters to the server, once per transport id: the id is claimed in
// the set first, and a repeated call finds it and returns.
void MediasoupBridge::handleTransportConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters)
{
    auto& s = bridge();
    std::string id = transport->id();
    {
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
        // Gives the claim back, so that a later call for this transport is not skipped.
        s.connectedTransports.erase(id);
        return;
    }
    rapidjson::Document m = baseMessage("connectTransport");
    auto& a = m.GetAllocator();
    m.AddMember("transportId", rapidjson::Value(id.c_str(), a), a);
    rapidjson::Value v;
    // A deep copy into the outgoing message's allocator, because the parsed document owns its
    // nodes and dies on return.
    v.CopyFrom(dtls, a);
    m.AddMember("dtlsParameters", v, a);
    sendSignalingMessage(m);
}

void MediasoupBridge::handleTransportConnectionStateChange(talp::sfu::Transport* transport, const std::string& state)
{
    auto& s = bridge();
    // Wording for the log only; a state not listed is logged as it came.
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
    // Both transports report here through one listener, and only the send one may start the
    // microphone.
    bool isSend = s.sendTransport && transport == static_cast<talp::sfu::Transport*>(s.sendTransport.get());
    if ((state == "connected" || state == "completed") && isSend && s.pendingMic) {
        // Cleared before the delay, so "connected" followed by "completed" starts the microphone
        // once, and the wait begun by runPendingMicLater finds nothing to do.
        s.pendingMic = false;
        std::string gamedata = s.pendingMicGamedata;
        MainQueue::after(0.5, [gamedata] {
            if (bridge().sendTransport) micWithIson(true, gamedata);
        });
    }
}

// Turns the library's wish to produce into a "produce" message. The gamedata comes from the
// bridge's state, not from the library's appData argument, which is ignored.
void MediasoupBridge::handleTransportProduce(talp::sfu::SendTransport* transport, const std::string& kind,
                                             const std::string& rtpParameters, const std::string&,
                                             const std::function<void(const std::string&)>& callback)
{
    auto& s = bridge();
    rapidjson::Document rtp;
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

// The producer went with its transport, so the microphone counts as off. The lock covers only the
// producer and its id; the flags after it belong to the main thread.
void MediasoupBridge::handleProducerTransportClose(talp::sfu::Producer*)
{
    auto& s = bridge();
    {
        std::lock_guard<std::mutex> lock(s.producerLock);
        s.producer.reset();
        s.producerId.clear();
    }
    s.isMicOn = false;
    s.micGamedata.clear();
}

void MediasoupBridge::handleConsumerTransportClose(talp::sfu::Consumer* consumer)
{
    auto& s = bridge();
    // Copied first: erasing the map entry may release the last reference to the consumer, and the
    // id is needed after that.
    std::string producerId = consumer->producerId();
    auto it = s.consumers.find(producerId);
    // The pointer is compared because handleConsumed may have put a newer consumer under the same
    // producer id, and that one must stay.
    if (it != s.consumers.end() && it->second.get() == consumer) s.consumers.erase(it);
    s.peerGamedata.erase(producerId);
}
