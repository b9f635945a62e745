// The table through which the SFU client and the voice recorder drive the GStreamer voice
// module (gst/, opened by the first voice device or recording), so that GStreamer, webrtcbin
// and libnice stay out of every start-up. The module is built with the engine by the same
// compiler, so the client's C++ interfaces cross it; it links no engine library.
#pragma once

#include "talp/sfu/RemoteParameters.h"
#include "talp/sfu/SfuClient.h"

#include <functional>
#include <memory>
#include <string>

#define TALP_GST_VOICE_MODULE "talp_gst_voice"
#define TALP_GST_VOICE_MODULE_ENTRY "talp_gst_voice_module"
#define TALP_GST_VOICE_MODULE_VERSION 2

namespace talp {
namespace sfu {

// What a transport takes from the engine when it is made (on the main thread).
struct TransportHost
{
    // Runs a job on the main thread; called from GStreamer's threads.
    std::function<void(std::function<void()>)> toMainThread;
    // The GStreamer description of where received audio plays.
    std::string playbackSink;
};

// A capture pipeline writing 8 kHz mono WAV, with its level metering.
struct VoiceRecording;

struct GstVoiceModule
{
    int version;
    // Starts GStreamer once (later calls answer the first result); `log` receives each line
    // the module writes. False with the reason in *error when it cannot run.
    bool (*start)(void (*log)(int level, const char* line), std::string* error);
    // Whether the elements the transports need are installed; logs the first one missing.
    bool (*hasWebRtcElements)();
    std::shared_ptr<SendTransport> (*createSendTransport)(SendTransportListener* listener, const std::string& id,
                                                          const RemoteParameters& remote, const TransportHost& host);
    std::shared_ptr<RecvTransport> (*createRecvTransport)(TransportListener* listener, const std::string& id,
                                                          const RemoteParameters& remote, const TransportHost& host);

    // A recording from `source` (a GStreamer description) into `file`, not yet started; null,
    // logged, when the pipeline cannot be made.
    VoiceRecording* (*openRecording)(const std::string& source, const std::string& file);
    // Starts it; false when it does not reach playing within three seconds.
    bool (*playRecording)(VoiceRecording* recording);
    // The newest average power of channel 0 in dB, `last` when no new report came.
    double (*recordingLevel)(VoiceRecording* recording, double last);
    // Stops and frees the recording. With `drain`, an end-of-stream first lets the WAV writer
    // fill in its sizes; false (logged, naming `name`) when an element failed, as the file
    // writer does on a full disk.
    bool (*closeRecording)(VoiceRecording* recording, const std::string& name, bool drain);
};

// The module with GStreamer started, loaded on the first call; null when it cannot be
// loaded or GStreamer cannot run, logged on each call with `who` in front ("[sfu] ").
const GstVoiceModule* gstVoiceModule(const char* who);

} // namespace sfu
} // namespace talp

extern "C" {
// The one function the module exports, named TALP_GST_VOICE_MODULE_ENTRY.
typedef const talp::sfu::GstVoiceModule* (*TalpGstVoiceModuleEntry)(void);
}
