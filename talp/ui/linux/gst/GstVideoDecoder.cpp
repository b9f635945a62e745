// The GStreamer side of the video player: a playbin decoding into an application sink that
// keeps only the newest RGBA frame, and its bus read without waiting. Nothing here links the
// engine; it is driven through the table of GstVideoModule.h.
#include "talp/platform/linux/ModuleLog.h"
#include "talp/ui/linux/GstVideoModule.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

struct TalpVideoPipeline
{
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    GstBus* bus = nullptr;
    // A pipeline seeks only once it has prerolled, and an HTTP stream prerolls late: a seek
    // asked before then waits here (seconds; negative when none) and is issued when it can be.
    double pendingSeek = -1;
    // A play asked while a seek waits holds the pipeline paused until the seek has gone out,
    // so no frame from before the target is shown.
    bool playAfterSeek = false;
};

namespace {

int start(void (*log)(int, const char*))
{
    talp::module_log::setSink(log);
    static const bool ready = [] {
        GError* error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error)) return true;
        talp::module_log::error("VideoPlayer: GStreamer could not start: %s", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return false;
    }();
    return ready;
}

// playbin's GST_PLAY_FLAG_DOWNLOAD (its flags type is in no installed header).
constexpr guint kPlayFlagDownload = 0x80;

// Frames and their buffers, kept until the engine has copied them.
struct HeldFrame
{
    GstSample* sample = nullptr;
    GstBuffer* buffer = nullptr;
    GstMapInfo map{};
    std::string packed;
};

TalpVideoPipeline* open(int isFile, const char* location)
{
    std::string uri;
    if (!isFile) {
        uri = location;
    } else {
        GError* error = nullptr;
        gchar* fileUri = gst_filename_to_uri(location, &error);
        if (!fileUri) {
            talp::module_log::error("VideoPlayer: cannot make a URI for %s: %s", location, error ? error->message : "");
            if (error) g_error_free(error);
            return nullptr;
        }
        uri = fileUri;
        g_free(fileUri);
    }
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !sink) {
        talp::module_log::error("VideoPlayer: playbin or appsink is missing");
        if (pipeline) gst_object_unref(pipeline);
        if (sink) gst_object_unref(sink);
        return nullptr;
    }
    gst_object_ref(sink);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // Only the newest frame matters; older ones are dropped rather than queued.
    g_object_set(sink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
    if (audioSink) g_object_set(audioSink, "sync", TRUE, nullptr);
    g_object_set(pipeline, "uri", uri.c_str(), "video-sink", sink, nullptr);
    if (!isFile) {
        // A stream is kept as it downloads, so its demuxer reads it as a file: pushed from the
        // network, a short clip seeks to the page that holds the target and plays from its start.
        guint flags = 0;
        g_object_get(pipeline, "flags", &flags, nullptr);
        g_object_set(pipeline, "flags", flags | kPlayFlagDownload, nullptr);
    }
    if (audioSink) g_object_set(pipeline, "audio-sink", audioSink, nullptr);
    auto* p = new TalpVideoPipeline();
    p->pipeline = pipeline;
    p->sink = sink;
    p->bus = gst_element_get_bus(pipeline);
    return p;
}

void close(TalpVideoPipeline* p)
{
    if (!p) return;
    gst_element_set_state(p->pipeline, GST_STATE_NULL);
    if (p->bus) gst_object_unref(p->bus);
    gst_object_unref(p->sink);
    gst_object_unref(p->pipeline);
    delete p;
}

// Prerolled, with no state change on its way: only then does a seek reach the demuxer.
bool canSeek(TalpVideoPipeline* p)
{
    GstState current, pending;
    const GstStateChangeReturn r = gst_element_get_state(p->pipeline, &current, &pending, 0);
    return (r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL) && current >= GST_STATE_PAUSED;
}

// Issues the waiting seek when the pipeline can take it; true when it went out. A flushing
// seek drops what was decoded before it, so every frame after it is from the target.
bool issuePendingSeek(TalpVideoPipeline* p)
{
    if (p->pendingSeek < 0 || !canSeek(p)) return false;
    if (!gst_element_seek_simple(p->pipeline, GST_FORMAT_TIME,
                                 static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                 static_cast<gint64>(p->pendingSeek * GST_SECOND)))
        return false;
    p->pendingSeek = -1;
    return true;
}

void holdForSeek(TalpVideoPipeline* p)
{
    p->playAfterSeek = true;
    gst_element_set_state(p->pipeline, GST_STATE_PAUSED);
}

void setState(TalpVideoPipeline* p, int state)
{
    p->playAfterSeek = false;
    // A stop starts the next play from the beginning.
    if (state < TALP_VIDEO_PAUSED) p->pendingSeek = -1;
    if (state == TALP_VIDEO_PLAYING && p->pendingSeek >= 0 && !issuePendingSeek(p) && !canSeek(p)) {
        holdForSeek(p);
        return;
    }
    gst_element_set_state(p->pipeline, static_cast<GstState>(state));
}

void seek(TalpVideoPipeline* p, double seconds)
{
    // Past a billion seconds the time in nanoseconds would not fit.
    p->pendingSeek = std::min(std::max(0.0, seconds), 1e9);
    if (issuePendingSeek(p)) return;
    // Not prerolled yet: a play already asked waits for the seek. A prerolled stream that
    // refused keeps the seek for a later change (its duration known, a state reached).
    if (!canSeek(p) && GST_STATE_TARGET(p->pipeline) == GST_STATE_PLAYING) holdForSeek(p);
}

// The pipeline prerolled or changed: the waiting seek goes out when it can, and a held play
// goes on, also when the stream refused the seek.
void retrySeek(TalpVideoPipeline* p)
{
    if (!canSeek(p)) return;
    issuePendingSeek(p);
    if (p->playAfterSeek) {
        p->playAfterSeek = false;
        gst_element_set_state(p->pipeline, GST_STATE_PLAYING);
    }
}

int nextMessage(TalpVideoPipeline* p, TalpVideoMessage* out)
{
    if (!p->bus) return 0;
    GstMessage* message = gst_bus_pop(p->bus);
    if (!message) return 0;
    out->type = TALP_VIDEO_MESSAGE_OTHER;
    out->oldState = out->newState = 0;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(p->pipeline)) {
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            out->type = TALP_VIDEO_MESSAGE_STATE_CHANGED;
            out->oldState = oldState;
            out->newState = newState;
            retrySeek(p);
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_DURATION_CHANGED:
        retrySeek(p);
        break;
    case GST_MESSAGE_EOS:
        out->type = TALP_VIDEO_MESSAGE_END_OF_STREAM;
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        talp::module_log::error("VideoPlayer: playback failed: %s", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        g_free(debug);
        out->type = TALP_VIDEO_MESSAGE_ERROR;
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return 1;
}

int takeFrame(TalpVideoPipeline* p, TalpVideoFrame* frame)
{
    GstSample* sample = nullptr;
    for (GstSample* next; (next = gst_app_sink_try_pull_sample(GST_APP_SINK(p->sink), 0)) != nullptr;) {
        if (sample) gst_sample_unref(sample);
        sample = next;
    }
    if (!sample) return 0;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    auto* held = new HeldFrame();
    held->sample = sample;
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps) ||
        !gst_buffer_map(buffer, &held->map, GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete held;
        return 0;
    }
    held->buffer = buffer;
    const int w = GST_VIDEO_INFO_WIDTH(&info);
    const int h = GST_VIDEO_INFO_HEIGHT(&info);
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    const unsigned char* pixels = held->map.data;
    if (stride != w * 4) {
        // Rows padded by the decoder are packed for the texture.
        held->packed.resize(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::copy_n(held->map.data + static_cast<size_t>(y) * stride, w * 4,
                        &held->packed[static_cast<size_t>(y) * w * 4]);
        pixels = reinterpret_cast<const unsigned char*>(held->packed.data());
    }
    frame->pixels = pixels;
    frame->width = w;
    frame->height = h;
    frame->internal = held;
    return 1;
}

void releaseFrame(TalpVideoFrame* frame)
{
    auto* held = static_cast<HeldFrame*>(frame->internal);
    if (!held) return;
    gst_buffer_unmap(held->buffer, &held->map);
    gst_sample_unref(held->sample);
    delete held;
    frame->internal = nullptr;
    frame->pixels = nullptr;
}

const TalpGstVideoModule kModule = {
    TALP_GST_VIDEO_MODULE_VERSION, start, open, close, setState, seek, nextMessage, takeFrame, releaseFrame,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const TalpGstVideoModule* talp_gst_video_module(void)
{
    return &kModule;
}
