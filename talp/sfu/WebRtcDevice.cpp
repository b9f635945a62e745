/*
 * Implements the device that checks the router's codecs and then makes transports through the
 * voice module's function table. Creation yields a device only when the module is available and
 * its elements are installed. load() must find Opus before either transport call gets past its
 * first check; each call then parses the server's parameters and passes them on with a fresh
 * TransportHost.
 */
#include "talp/sfu/WebRtcDevice.h"

#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/sfu/GstVoiceModule.h"
#include "talp/sfu/RemoteParameters.h"

#include <rapidjson/document.h>

namespace talp {
namespace sfu {

namespace {

// Opus is what this device sends and receives.
const char* kOwnCapabilities =
    R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,)"
    R"("preferredPayloadType":111,"parameters":{"minptime":10,"useinbandfec":1}}],"headerExtensions":[]})";

// What the transports made now take along: the frame loop's queue, as it is when they are
// made on the main thread, and the playback settings of the moment.
TransportHost transportHost()
{
    // Looked up here, on the main thread, and captured by value: the lambda later runs on
    // GStreamer's threads, and its shared pointer keeps the queue alive as long as the host's
    // function exists.
    std::shared_ptr<MainThreadQueue> mainThread = MainThreadQueue::current();
    TransportHost host;
    host.toMainThread = [mainThread](std::function<void()> job) { mainThread->post(std::move(job)); };
    // A copy, so a later setPlaybackSink() reaches only hosts made after it.
    host.playbackSink = MediaSettings::playbackSink();
    return host;
}

class WebRtcDevice : public Device
{
public:
    explicit WebRtcDevice(const GstVoiceModule* media) : _media(media) {}

    bool load(const std::string& routerRtpCapabilities) override
    {
        rapidjson::Document d;
        if (!talp::json::parse(d, routerRtpCapabilities.c_str(), routerRtpCapabilities.size()) || !d.IsObject() ||
            !d.HasMember("codecs") || !d["codecs"].IsArray()) {
            return refuse("[sfu] Router capabilities without codecs");
        }
        for (const auto& c : d["codecs"].GetArray()) {
            if (!c.IsObject() || !c.HasMember("mimeType") || !c["mimeType"].IsString()) continue;
            std::string mime = c["mimeType"].GetString();
            // MIME types are case-insensitive, so "audio/Opus" has to match too. The cast matters
            // because tolower is undefined for negative char values other than EOF.
            for (auto& ch : mime)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (mime == "audio/opus") _loaded = true;
        }
        if (!_loaded) return refuse("[sfu] The router offers no Opus audio");
        return true;
    }
    bool isLoaded() const override { return _loaded; }
    // Before a successful load() this is an empty JSON object, so callers still get text that
    // parses.
    std::string rtpCapabilities() const override { return _loaded ? kOwnCapabilities : "{}"; }
    bool canProduce(const std::string& kind) const override { return _loaded && kind == "audio"; }

    std::shared_ptr<SendTransport> createSendTransport(SendTransportListener* listener, const std::string& id,
                                                       const std::string& ice, const std::string& candidates,
                                                       const std::string& dtls) override
    {
        RemoteParameters remote;
        // The loaded check comes first, so an unloaded device returns null without parsing
        // anything. The parameters are a fresh local object because parse() appends.
        if (!_loaded || !remote.parse(ice, candidates, dtls)) return nullptr;
        return _media->createSendTransport(listener, id, remote, transportHost());
    }
    std::shared_ptr<RecvTransport> createRecvTransport(TransportListener* listener, const std::string& id,
                                                       const std::string& ice, const std::string& candidates,
                                                       const std::string& dtls) override
    {
        RemoteParameters remote;
        if (!_loaded || !remote.parse(ice, candidates, dtls)) return nullptr;
        return _media->createRecvTransport(listener, id, remote, transportHost());
    }

private:
    // Not owned: this is the table pointer that gstVoiceModule() keeps in its static, so the
    // device never frees it.
    const GstVoiceModule* _media;
    bool _loaded = false;
};

} // namespace

std::shared_ptr<Device> createWebRtcDevice()
{
    const GstVoiceModule* media = gstVoiceModule("[sfu] ");
    // The order matters: gstVoiceModule() has already started GStreamer by the time the elements
    // are looked up, and the null test guards the call through the table.
    if (!media || !media->hasWebRtcElements()) return nullptr;
    return std::make_shared<WebRtcDevice>(media);
}

} // namespace sfu
} // namespace talp
