// The module's start-up, its log, and the table it exports.
#include "talp/sfu/gst/GstVoice.h"

#include "talp/foundation/Log.h"
#include "talp/platform/linux/ModuleLog.h"
#include "talp/sfu/gst/WebRtcTransport.h"

#include <gst/gst.h>

#include <cstdarg>
#include <cstdio>

// The module links no engine library: the engine's log calls in the code it shares with the
// engine (the JSON reader, the transports) land here and go to the function handed to start,
// each with its level.
void talp::log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    talp::module_log::write(talp::module_log::kInfo, format, args);
    va_end(args);
}

void talp::logError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    talp::module_log::write(talp::module_log::kError, format, args);
    va_end(args);
}

talp::Refusal talp::refuse(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    talp::module_log::write(talp::module_log::kError, format, args);
    va_end(args);
    return {};
}

namespace talp {
namespace sfu {
namespace {

bool start(void (*logLine)(int, const char*), std::string* error)
{
    module_log::setSink(logLine);
    static std::string failure;
    static const bool started = [] {
        if (gst_is_initialized()) return true;
        GError* e = nullptr;
        if (gst_init_check(nullptr, nullptr, &e)) return true;
        failure = e ? e->message : "?";
        if (e) g_error_free(e);
        return false;
    }();
    if (!started && error) *error = failure;
    return started;
}

bool hasWebRtcElements()
{
    for (const char* name : {"webrtcbin", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "nicesrc"}) {
        GstElementFactory* f = gst_element_factory_find(name);
        if (!f) {
            return refuse("[sfu] GStreamer element %s is missing", name);
        }
        gst_object_unref(f);
    }
    return true;
}

const GstVoiceModule kTable = {
    TALP_GST_VOICE_MODULE_VERSION,
    start,
    hasWebRtcElements,
    createWebRtcSendTransport,
    createWebRtcRecvTransport,
    openRecording,
    playRecording,
    recordingLevel,
    closeRecording,
};

} // namespace
} // namespace sfu
} // namespace talp

extern "C" __attribute__((visibility("default"))) const talp::sfu::GstVoiceModule* talp_gst_voice_module(void)
{
    return &talp::sfu::kTable;
}
