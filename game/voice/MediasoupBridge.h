// The voice room bridge that scripts drive through the platform class bridge: joins
// and leaves rooms over JSON signalling on one WebSocket, sends the microphone as one
// audio producer, consumes the other players' audio, and reports every outcome to one
// script function as a JSON text on the main thread. Class methods only. It knows no
// script runtime: the script side registers its entry points and installs its delivery.
#pragma once

#include "talp/foundation/Value.h"
#include "talp/network/WebSocket.h"
#include "talp/sfu/SfuClient.h"

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <string>

class MediasoupBridge
{
public:
    // Where the callbacks go. deliver runs on the main thread, once a callback, with the
    // callback id current then and the callback's JSON text; hold keeps (true) or lets go
    // (false) of an id that setLuaCallback: names or replaces. Without a deliver function
    // callbacks are dropped (logged once).
    struct Delivery
    {
        std::function<void(int callbackId, const std::string& json)> deliver;
        std::function<void(int callbackId, bool keep)> hold;
    };
    static void setDelivery(Delivery delivery);

    // Script entry points; each takes the script's table (null when none was given).
    static void initSDK(const talp::ValueMap* args);
    static void loginWithRoomID(const talp::ValueMap* args);
    static void logout(const talp::ValueMap* args);
    static void mic(const talp::ValueMap* args);
    static void setMicMode(const talp::ValueMap* args);
    static void setLuaCallback(const talp::ValueMap* args);

    static void micWithIson(bool ison, const std::string& gamedata);
    // data: an object whose members go beside "type"; it is left empty.
    static void triggerCallback(const std::string& type, rapidjson::Value& data);
    static void triggerError(const std::string& type, int result, const std::string& msg);

    static void connectWebSocket();
    static void sendSignalingMessage(rapidjson::Document& message);
    static void handleSignalingMessage(const std::string& text);
    static void handleRedirect(const rapidjson::Value& message);
    static void handleJoinedRoom(const rapidjson::Value& message);
    static void handleTransportCreated(const rapidjson::Value& message);
    static void handleTransportConnected(const rapidjson::Value& message);
    static void handleProduced(const rapidjson::Value& message);
    static void handleConsumed(const rapidjson::Value& message);
    static void handleNewProducer(const rapidjson::Value& message);
    static void handleProducerClosed(const rapidjson::Value& message);

    static void createTransports();
    static void sendConsumeRequest(const std::string& producerId, const std::string& gamedata);
    static void cleanupTransports();
    static std::shared_ptr<talp::sfu::AudioTrack> getLocalAudioTrack();
    static void releaseLocalAudioTrack();

    static void configureAudioSession();
    static void restoreAudioSessionForPlayback();
    static void handleAudioRouteChange(const std::string& route);
    static void handleAudioSessionInterruption(bool began);

    // Compact JSON text; "{}" / "[]" when the value is not an object / array.
    static std::string dictionaryToJson(const rapidjson::Value& dictionary);
    static std::string arrayToJson(const rapidjson::Value& array);
    // False (and the document untouched as an object) when the text is not a JSON object.
    static bool jsonToDictionary(const std::string& text, rapidjson::Document& out);

    // Hooks of the media library, through the forwarders.
    static void handleTransportConnect(talp::sfu::Transport* transport, const std::string& dtlsParameters);
    static void handleTransportConnectionStateChange(talp::sfu::Transport* transport, const std::string& state);
    static void handleTransportProduce(talp::sfu::SendTransport* transport, const std::string& kind,
                                       const std::string& rtpParameters, const std::string& appData,
                                       const std::function<void(const std::string&)>& callback);
    static void handleProducerTransportClose(talp::sfu::Producer* producer);
    static void handleConsumerTransportClose(talp::sfu::Consumer* consumer);

    // Socket events, through the WebSocket delegate.
    static void handleWebSocketDidOpen(talp::network::WebSocket* ws);
    static void handleWebSocketMessage(talp::network::WebSocket* ws, const std::string& message);
    static void handleWebSocketDidClose(talp::network::WebSocket* ws, int code, const std::string& reason,
                                        bool wasClean);
    static void handleWebSocketDidFail(talp::network::WebSocket* ws, const std::string& error);

    // The endpoint used when initSDK: names none.
    static const char* const kDefaultSignalingUrl;

    // For the shell and tests: what the bridge holds now.
    static bool isInitialized();
    static bool isLoggedIn();
    static bool isMicOn();
    static const std::string& peerId();
    static const std::string& signalingUrl();
    static std::shared_ptr<talp::sfu::Producer> producer();
    static std::shared_ptr<talp::sfu::Consumer> consumer(const std::string& producerId);
    static size_t consumerCount();
    static std::shared_ptr<talp::sfu::SendTransport> sendTransport();
    static std::shared_ptr<talp::sfu::RecvTransport> recvTransport();
    // Leaves any room, drops the callback and the initialisation (a fresh process); the
    // delivery stays.
    static void reset();
};
