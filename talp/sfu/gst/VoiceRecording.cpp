// The voice recorder's pipeline: capture, 8 kHz mono, a level element for the metering, and a
// WAV writer into a file.
#include "talp/sfu/gst/GstVoice.h"

#include "talp/foundation/Log.h"

#include <gst/gst.h>

namespace talp {
namespace sfu {

struct VoiceRecording
{
    GstElement* pipeline = nullptr;
};

VoiceRecording* openRecording(const std::string& source, const std::string& file)
{
    gchar* location = g_strescape(file.c_str(), nullptr);
    std::string description = source +
                              " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=8000,channels=1"
                              " ! level interval=50000000 post-messages=true ! wavenc ! filesink location=\"" +
                              location + "\"";
    g_free(location);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        refuse("[VOICE] Error creating recorder: %s", error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return new VoiceRecording{pipeline};
}

bool playRecording(VoiceRecording* r)
{
    if (gst_element_set_state(r->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    GstState state = GST_STATE_NULL;
    return gst_element_get_state(r->pipeline, &state, nullptr, 3 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
           state == GST_STATE_PLAYING;
}

// Pulls the level element's reports and keeps the newest.
double recordingLevel(VoiceRecording* r, double last)
{
    GstBus* bus = gst_element_get_bus(r->pipeline);
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
        const GstStructure* s = gst_message_get_structure(m);
        if (s && gst_structure_has_name(s, "level")) {
            // The level element still reports its values as a GValueArray.
            const GValue* rms = gst_structure_get_value(s, "rms");
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            auto* values =
                rms && G_VALUE_HOLDS_BOXED(rms) ? static_cast<GValueArray*>(g_value_get_boxed(rms)) : nullptr;
            if (values && values->n_values > 0 && G_VALUE_HOLDS_DOUBLE(&values->values[0]))
                last = g_value_get_double(&values->values[0]);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return last;
}

namespace {

// Logs an element's error message; true when `m` was one.
bool logError(GstMessage* m, const std::string& name)
{
    if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) return false;
    GError* error = nullptr;
    gst_message_parse_error(m, &error, nullptr);
    talp::logError("[VOICE] Error: recording %s failed: %s", name.c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
    return true;
}

} // namespace

bool closeRecording(VoiceRecording* r, const std::string& name, bool drain)
{
    bool ok = true;
    GstBus* bus = gst_element_get_bus(r->pipeline);
    if (drain) {
        gst_element_send_event(r->pipeline, gst_event_new_eos());
        // An error posted while recording comes before the end-of-stream.
        GstMessage* m =
            gst_bus_timed_pop_filtered(bus, 3 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!m) {
            log("[VOICE] Warning: recording did not drain in time");
        } else {
            if (logError(m, name)) ok = false;
            gst_message_unref(m);
        }
    }
    // The writer closes its file as it stops, and a failed close (a full disk) is an error it
    // posts then: the bus is kept unflushed through the stop so that it can be read.
    if (GST_IS_PIPELINE(r->pipeline)) gst_pipeline_set_auto_flush_bus(GST_PIPELINE(r->pipeline), FALSE);
    if (gst_element_set_state(r->pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE && drain) {
        log("[VOICE] Error: recording %s did not stop", name.c_str());
        ok = false;
    }
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (drain && logError(m, name)) ok = false;
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_object_unref(r->pipeline);
    delete r;
    return ok;
}

} // namespace sfu
} // namespace talp
