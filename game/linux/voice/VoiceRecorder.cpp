// The recording half of the voice class, over a GStreamer pipeline that ends in a WAV
// file; the level element stands in for the recorder's metering.
#include "game/linux/voice/voice.h"

#include "game/linux/voice/MainQueue.h"
#include "talp/audio/AudioSession.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Director.h"
#include "talp/scripting/lua-bindings/manual/LuaFunctionIdBridge.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <gst/gst.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using talp::AudioSession;
using talp::PlatformDict;
using talp::PlatformValue;

// One recording in progress. startRecord() builds it and stores it in sRecorder once the pipeline
// plays; stopRecord() hands it to complete() and cancelRecord() to discard(), which both run
// finish() and then delete it. It owns a reference to the pipeline but has no destructor, so
// deleting it without stopping and releasing the pipeline first would leave that running.
struct Recorder
{
    GstElement* pipeline = nullptr;
    std::string path;
    // Starts at the bottom of the scale, so getVolume() gives 0 until the first report arrives.
    double level = -160.0; // last average power of channel 0, dB
    // Written here and renamed to `path` once the writer has finished without error.
    std::string partPath() const { return path + ".part"; }
};

// Non-null while a recording runs. complete() and discard() free the object but do not reset this
// pointer, so their callers must set it to null straight after.
Recorder* sRecorder = nullptr;
std::chrono::steady_clock::time_point sStart;
bool sHasStart = false;
// Goes to the head of the launch description as it stands, so it may carry element properties as
// well as a name.
std::string sCaptureSource = "autoaudiosrc";

// Starts GStreamer on first use. A failed attempt is not remembered, so the next "start:" tries
// again.
bool ensureGst()
{
    if (gst_is_initialized()) return true;
    GError* error = nullptr;
    if (gst_init_check(nullptr, nullptr, &error)) return true;
    talp::log("[VOICE] Error: GStreamer unavailable: %s", error ? error->message : "?");
    if (error) g_error_free(error);
    return false;
}

// A missing key and a value of another type both give "", so callers need one test only.
std::string stringArg(const PlatformDict& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || it->second.kind != PlatformValue::Kind::STRING) return "";
    return it->second.s;
}

// A float is cut towards zero, 7.9 giving 7. A missing or non-numeric value gives 0, which
// invokeCallback() takes as no callback.
int intArg(const PlatformDict& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end()) return 0;
    if (it->second.kind == PlatformValue::Kind::INT) return it->second.i;
    if (it->second.kind == PlatformValue::Kind::FLOAT) return int(it->second.f);
    return 0;
}

// Pulls the level element's reports and keeps the newest.
void drainLevel(Recorder* r)
{
    GstBus* bus = gst_element_get_bus(r->pipeline);
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT)) {
        const GstStructure* s = gst_message_get_structure(m);
        if (s && gst_structure_has_name(s, "level")) {
            // The level element still reports its values as a GValueArray.
            const GValue* rms = gst_structure_get_value(s, "rms");
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            auto* values = rms && G_VALUE_HOLDS_BOXED(rms)
                               ? static_cast<GValueArray*>(g_value_get_boxed(rms))
                               : nullptr;
            // The array has one value per channel and the pipeline's caps force a single channel,
            // so entry 0 is the whole signal. A report of another shape leaves the last level in
            // place.
            if (values && values->n_values > 0 && G_VALUE_HOLDS_DOUBLE(&values->values[0]))
                r->level = g_value_get_double(&values->values[0]);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
}

// Ends the recording: an end-of-stream lets the WAV writer fill in its sizes. False (the
// cause logged) when an element failed, as the file writer does on a full disk.
bool finish(Recorder* r)
{
    // The event travels from the source behind the audio already in the pipeline, so that audio is
    // written before the end-of-stream reaches the bus.
    gst_element_send_event(r->pipeline, gst_event_new_eos());
    GstBus* bus = gst_element_get_bus(r->pipeline);
    // An error posted while recording comes before the end-of-stream.
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 3 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // The wait above blocks the caller for at most 3 seconds. A timeout leaves m null and ok true,
    // and complete() then judges by the file itself.
    bool ok = true;
    if (!m) {
        talp::log("[VOICE] Warning: recording did not drain in time");
    } else {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            talp::log("[VOICE] Error: recording %s failed: %s", r->path.c_str(), error ? error->message : "?");
            if (error) g_error_free(error);
            ok = false;
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    // Elements must reach the NULL state before their last reference goes, and this also closes
    // the file that complete() measures next. After the unref r->pipeline is no longer valid, so
    // callers delete r.
    gst_element_set_state(r->pipeline, GST_STATE_NULL);
    gst_object_unref(r->pipeline);
    return ok;
}

// Finishes the recording and gives the whole file its name; a failed one leaves no file.
bool complete(Recorder* r)
{
    const std::string part = r->partPath();
    bool ok = finish(r);
    std::error_code ec;
    // On an error, such as a missing file, file_size() returns the largest uintmax_t and not 0.
    // That case passes this test, and the rename below fails and logs the cause.
    if (ok && std::filesystem::file_size(part, ec) == 0) {
        talp::log("[VOICE] Error: recording %s wrote nothing", r->path.c_str());
        ok = false;
    }
    // Both names lie in the same folder, so the rename puts the finished file in place in one step
    // and replaces an older recording at that path.
    if (ok && std::rename(part.c_str(), r->path.c_str()) != 0) {
        talp::log("[VOICE] Error: cannot name the recording %s: %s", r->path.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) std::remove(part.c_str());
    delete r;
    return ok;
}

// Ends the recording and drops its file.
void discard(Recorder* r)
{
    // The result does not matter, as the partial file goes either way. An earlier finished
    // recording at `path` stays, since only the ".part" name is removed.
    finish(r);
    std::remove(r->partPath().c_str());
    delete r;
}

} // namespace

void voice::setCaptureSource(const std::string& description)
{
    // Read when startRecord() builds its pipeline, so a change does not touch a recording already
    // running.
    sCaptureSource = description.empty() ? "autoaudiosrc" : description;
}

bool voice::isRecording()
{
    return sRecorder != nullptr;
}

void voice::registerPlatformClass()
{
    talp::PlatformClassRegistry::getInstance()->addClassMethod("voice", "call:", {"@", [](const PlatformDict* a) {
                                                                                      return call(a);
                                                                                  }});
}

PlatformValue voice::call(const PlatformDict* args)
{
    // Null arguments become an empty dictionary and end in the missing 'type' branch.
    PlatformDict none;
    const PlatformDict& a = args ? *args : none;
    auto type = a.find("type");
    if (type == a.end() || type->second.kind != PlatformValue::Kind::STRING) {
        talp::log("[VOICE] Error: missing 'type' parameter");
        return PlatformValue();
    }
    const std::string& t = type->second.s;
    // The colon is part of each name. "stop:" answers in seconds and "getVolume:" from 0 to 1; the
    // other commands return a default value, and the conversions report through their callback.
    if (t == "start:")
        startRecord(a);
    else if (t == "stop:")
        return PlatformValue::number(stopRecord());
    else if (t == "cancel:")
        cancelRecord();
    else if (t == "getVolume:")
        return PlatformValue::number(getVolume());
    else if (t == "convert2amr:")
        convertWavToAmr(a);
    else if (t == "convert2wav:")
        convertAmrToWav(a);
    else
        talp::log("[VOICE] Error: unknown type '%s'", t.c_str());
    return PlatformValue();
}

void voice::startRecord(const PlatformDict& args)
{
    std::string path = stringArg(args, "path");
    if (path.empty()) {
        talp::log("[VOICE] Error: missing 'path' parameter for start:");
        return;
    }
    AudioSession* session = AudioSession::getInstance();
    switch (session->getRecordPermission()) {
    case AudioSession::RecordPermission::Undetermined: {
        // The answer may come after the caller's dictionary is gone, so the lambda keeps a copy. A
        // grant enters startRecord() again from the top, on the main thread.
        PlatformDict again = args;
        session->requestRecordPermission([again](bool granted) {
            if (granted)
                voicechat::MainQueue::async([again] { startRecord(again); });
            else
                talp::log("[VOICE] Error: microphone permission denied by user");
        });
        return;
    }
    case AudioSession::RecordPermission::Denied:
        talp::log("[VOICE] Error: microphone permission denied");
        return;
    case AudioSession::RecordPermission::Granted:
        break;
    }
    // A start during a recording first saves the running one under its own path. The pointer is
    // cleared here because the steps below can still return early.
    if (sRecorder) {
        complete(sRecorder);
        sRecorder = nullptr;
    }
    if (!ensureGst()) return;
    std::error_code ec;
    // A bare file name such as "a.wav" has an empty parent path, and then no folder is made.
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);

    // The path stands between double quotes in the launch text, so a quote or backslash in it must
    // be escaped or it would end or change the string.
    gchar* location = g_strescape((path + ".part").c_str(), nullptr);
    // Any source format is converted to 8000 samples a second of 2 bytes each, 16,000 bytes a
    // second. The level interval is in nanoseconds: 50,000,000 is 50 ms, or about 20 reports a
    // second for drainLevel().
    std::string description = sCaptureSource +
                              " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=8000,channels=1"
                              " ! level interval=50000000 post-messages=true ! wavenc ! filesink location=\"" +
                              location + "\"";
    g_free(location);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch() can return a pipeline and still set an error. That counts as a failure
    // too, so both are released.
    if (!pipeline || error) {
        talp::log("[VOICE] Error creating recorder: %s", error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        if (pipeline) gst_object_unref(pipeline);
        return;
    }
    auto* r = new Recorder{pipeline, path};
    session->setCategory(AudioSession::CategoryPlayAndRecord);
    session->setActive(true);
    bool started = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (started) {
        // The state change may still be under way when set_state() returns, so this waits up to 3
        // seconds for it. A wait that runs out is not reported as FAILURE, which is why the
        // reached state is compared as well.
        GstState state = GST_STATE_NULL;
        started = gst_element_get_state(pipeline, &state, nullptr, 3 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
                  state == GST_STATE_PLAYING;
    }
    if (!started) {
        talp::log("[VOICE] Error: failed to start recording");
        // The file writer may already have created the ".part" file, so it is removed along with
        // the pipeline.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        std::remove(r->partPath().c_str());
        delete r;
        return;
    }
    // Set only once the pipeline plays, so isRecording() never shows a start that failed, and the
    // start time leaves out the wait above.
    sRecorder = r;
    sStart = std::chrono::steady_clock::now();
    sHasStart = true;
    talp::log("[VOICE] Recording started: %s", path.c_str());
}

float voice::stopRecord()
{
    if (!sRecorder) {
        talp::log("[VOICE] Warning: no active recording to stop");
        return 0.f;
    }
    const bool saved = complete(sRecorder);
    sRecorder = nullptr;
    float duration = 0.f;
    if (sHasStart) duration = std::chrono::duration<float>(std::chrono::steady_clock::now() - sStart).count();
    sHasStart = false;
    // Done after a failed save too, because the recording is over either way.
    AudioSession::getInstance()->setCategory(AudioSession::CategoryAmbient);
    // A recording that did not reach storage has no duration to report.
    if (!saved) {
        talp::log("[VOICE] Recording stopped without a file");
        return 0.f;
    }
    talp::log("[VOICE] Recording stopped, duration: %.2f seconds", duration);
    return duration;
}

void voice::cancelRecord()
{
    // Cancelling without a recording is allowed and just puts the session category back.
    if (sRecorder) {
        discard(sRecorder);
        sRecorder = nullptr;
    }
    sHasStart = false;
    AudioSession::getInstance()->setCategory(AudioSession::CategoryAmbient);
    talp::log("[VOICE] Recording cancelled");
}

// Maps -160 to 0 dB linearly onto 0 to 1: a level of -40 gives (-40 + 160) / 160 = 0.75. The level
// is brought up to date only here, when a script asks.
float voice::getVolume()
{
    if (!sRecorder) return 0.f;
    drainLevel(sRecorder);
    double v = (sRecorder->level + 160.0) / 160.0;
    // Written as a negated test so that NaN gives 0, like a level at or below -160 dB.
    if (!(v > 0.0)) return 0.f;
    return v > 1.0 ? 1.f : float(v);
}

namespace {

// Runs one conversion off the main thread; its callback hears the result on the main thread.
void convertInBackground(const PlatformDict& args, const char* type, bool (*convert)(const std::string&,
                                                                                      const std::string&))
{
    std::string in = stringArg(args, "inPath"), out = stringArg(args, "outPath");
    int callback = intArg(args, "callback");
    if (in.empty() || out.empty()) {
        talp::log("[VOICE] Error: missing inPath or outPath for %s", type);
        // The script still hears false, and its function id is released.
        voice::invokeCallback(callback, false);
        return;
    }
    // Made here, on the main thread: the worker's post to the main thread would otherwise make
    // the director on its own thread, racing another worker that sees it half made.
    talp::Director::getInstance();
    // The thread is detached and captures by value, so it needs nothing from the caller
    // afterwards. The Lua state is used from the main thread, so the result is posted there and
    // not reported here.
    std::thread([in, out, callback, convert] {
        bool ok = convert(in, out);
        voicechat::MainQueue::async([callback, ok] { voice::invokeCallback(callback, ok); });
    }).detach();
}

} // namespace

void voice::convertWavToAmr(const PlatformDict& args)
{
    convertInBackground(args, "convert2amr:", doConvertWavToAmr);
}

void voice::convertAmrToWav(const PlatformDict& args)
{
    convertInBackground(args, "convert2wav:", doConvertAmrToWav);
}

// Uses up the id: it is released at the end even when the function could not be pushed or no Lua
// state exists, so an id serves for one report.
void voice::invokeCallback(int functionId, bool success)
{
    if (functionId <= 0) return;
    lua_State* L = talp::LuaFunctionIdBridge::getLuaState();
    talp::LuaStack* stack = talp::LuaFunctionIdBridge::getStack();
    if (L && stack) {
        int top = lua_gettop(L);
        // -1 is the success value here, being the stack index of a value just pushed on top.
        if (talp::LuaFunctionIdBridge::pushFunctionById(functionId) == -1) {
            stack->pushBoolean(success);
            stack->executeFunction(1);
        }
        // Puts the Lua stack back to its height on entry, whatever the call left there.
        lua_settop(L, top);
    }
    talp::LuaFunctionIdBridge::releaseFunctionById(functionId);
}
