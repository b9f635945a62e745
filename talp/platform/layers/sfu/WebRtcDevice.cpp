/*
 * Makes an audio-only Opus device on GStreamer, provided the library starts and the needed
 * elements are installed. A load that finds Opus in the router's capabilities has to come first:
 * until then the device reports empty capabilities, cannot produce and makes no transports. After
 * that, the transport methods parse the server's ICE and DTLS texts into RemoteParameters and hand
 * them to the webrtcbin transports.
 */
#include "talp/platform/layers/sfu/WebRtcDevice.h"
#include "talp/foundation/JsonText.h"

#include "talp/foundation/Log.h"
#include "talp/platform/layers/sfu/WebRtcTransport.h"

#include <gst/gst.h>
#include <rapidjson/document.h>

namespace talp {
namespace sfu {

namespace {

bool gstReady()
{
    if (gst_is_initialized()) return true;
    GError* error = nullptr;
    // Unlike gst_init, which ends the process when it fails, this returns false and lets the
    // caller go on without voice.
    if (gst_init_check(nullptr, nullptr, &error)) return true;
    log("[sfu] GStreamer unavailable: %s", error ? error->message : "?");
    if (error) g_error_free(error);
    return false;
}

// Checked up front, so a missing plugin is named in the log before a transport is built. Each
// factory found comes with a reference, which is released at once.
bool hasElements()
{
    for (const char* name : {"webrtcbin", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "nicesrc"}) {
        GstElementFactory* f = gst_element_factory_find(name);
        if (!f) {
            log("[sfu] GStreamer element %s is missing", name);
            return false;
        }
        gst_object_unref(f);
    }
    return true;
}

// Opus is what this device sends and receives.
const char* kOwnCapabilities =
    R"({"codecs":[{"kind":"audio","mimeType":"audio/opus","clockRate":48000,"channels":2,)"
    R"("preferredPayloadType":111,"parameters":{"minptime":10,"useinbandfec":1}}],"headerExtensions":[]})";

class WebRtcDevice : public Device
{
public:
    bool load(const std::string& routerRtpCapabilities) override
    {
        rapidjson::Document d;
        if (!talp::json::parse(d, routerRtpCapabilities.c_str(), routerRtpCapabilities.size()) || !d.IsObject() ||
            !d.HasMember("codecs") || !d["codecs"].IsArray()) {
            log("[sfu] Router capabilities without codecs");
            return false;
        }
        for (const auto& c : d["codecs"].GetArray()) {
            // An entry without a usable MIME type is skipped and does not fail the load.
            if (!c.IsObject() || !c.HasMember("mimeType") || !c["mimeType"].IsString()) continue;
            std::string mime = c["mimeType"].GetString();
            // MIME types ignore case, so "audio/OPUS" must match too. The cast matters because
            // tolower is undefined for negative char values.
            for (auto& ch : mime)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (mime == "audio/opus") _loaded = true;
        }
        if (!_loaded) log("[sfu] The router offers no Opus audio");
        return _loaded;
    }
    bool isLoaded() const override { return _loaded; }
    std::string rtpCapabilities() const override { return _loaded ? kOwnCapabilities : "{}"; }
    bool canProduce(const std::string& kind) const override { return _loaded && kind == "audio"; }

    std::shared_ptr<SendTransport> createSendTransport(SendTransportListener* listener, const std::string& id,
                                                       const std::string& ice, const std::string& candidates,
                                                       const std::string& dtls) override
    {
        RemoteParameters remote;
        // Null stands for both a device that is not loaded and server parameters that do not
        // parse.
        if (!_loaded || !remote.parse(ice, candidates, dtls)) return nullptr;
        return createWebRtcSendTransport(listener, id, remote);
    }
    std::shared_ptr<RecvTransport> createRecvTransport(TransportListener* listener, const std::string& id,
                                                       const std::string& ice, const std::string& candidates,
                                                       const std::string& dtls) override
    {
        RemoteParameters remote;
        if (!_loaded || !remote.parse(ice, candidates, dtls)) return nullptr;
        return createWebRtcRecvTransport(listener, id, remote);
    }

private:
    bool _loaded = false;
};

} // namespace

std::shared_ptr<Device> createWebRtcDevice()
{
    if (!gstReady() || !hasElements()) return nullptr;
    return std::make_shared<WebRtcDevice>();
}

} // namespace sfu
} // namespace talp
