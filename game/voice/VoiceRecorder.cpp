// The recording half of the voice class, over a GStreamer pipeline (the SFU layer's voice
// module) that ends in a WAV file; its level element stands in for the recorder's metering.
#include "game/voice/voice.h"

#include "game/voice/MainQueue.h"
#include "talp/audio/AudioSession.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/sfu/GstVoiceModule.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using talp::AudioSession;

using talp::sfu::GstVoiceModule;

struct Recorder
{
    const GstVoiceModule* media = nullptr;
    talp::sfu::VoiceRecording* recording = nullptr;
    std::string path;
    double level = -160.0; // last average power of channel 0, dB
    // Written here and renamed to `path` once the writer has finished without error.
    std::string partPath() const { return path + ".part"; }
};

Recorder* sRecorder = nullptr;
std::chrono::steady_clock::time_point sStart;
bool sHasStart = false;
std::string sCaptureSource = "autoaudiosrc";

voice::CallbackDelivery& callbackDelivery()
{
    static voice::CallbackDelivery installed;
    return installed;
}

std::string stringArg(const talp::ValueMap& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || it->second.getType() != talp::Value::Type::STRING) return "";
    return it->second.asString();
}

int intArg(const talp::ValueMap& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end()) return 0;
    switch (it->second.getType()) {
    case talp::Value::Type::INTEGER:
        return it->second.asInt();
    case talp::Value::Type::FLOAT:
    case talp::Value::Type::DOUBLE:
        return int(it->second.asFloat());
    default:
        return 0;
    }
}

// Ends the recording: an end-of-stream lets the WAV writer fill in its sizes. False (the
// cause logged) when an element failed, as the file writer does on a full disk.
bool finish(Recorder* r)
{
    return r->media->closeRecording(r->recording, r->path, true);
}

// Finishes the recording and gives the whole file its name; a failed one leaves no file.
bool complete(Recorder* r)
{
    const std::string part = r->partPath();
    bool ok = finish(r);
    std::error_code ec;
    if (ok && std::filesystem::file_size(part, ec) == 0) {
        talp::logError("[VOICE] Error: recording %s wrote nothing", r->path.c_str());
        ok = false;
    }
    if (ok && std::rename(part.c_str(), r->path.c_str()) != 0) {
        talp::logError("[VOICE] Error: cannot name the recording %s: %s", r->path.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) std::remove(part.c_str());
    delete r;
    return ok;
}

// Ends the recording and drops its file.
void discard(Recorder* r)
{
    finish(r);
    std::remove(r->partPath().c_str());
    delete r;
}

} // namespace

void voice::setCaptureSource(const std::string& description)
{
    sCaptureSource = description.empty() ? "autoaudiosrc" : description;
}

bool voice::isRecording()
{
    return sRecorder != nullptr;
}

void voice::setCallbackDelivery(CallbackDelivery delivery)
{
    callbackDelivery() = std::move(delivery);
}

talp::Value voice::call(const talp::ValueMap* args)
{
    talp::ValueMap none;
    const talp::ValueMap& a = args ? *args : none;
    auto type = a.find("type");
    if (type == a.end() || type->second.getType() != talp::Value::Type::STRING) {
        talp::logError("[VOICE] Error: missing 'type' parameter");
        return talp::Value();
    }
    const std::string t = type->second.asString();
    if (t == "start:")
        startRecord(a);
    else if (t == "stop:")
        return talp::Value(stopRecord());
    else if (t == "cancel:")
        cancelRecord();
    else if (t == "getVolume:")
        return talp::Value(getVolume());
    else if (t == "convert2amr:")
        convertWavToAmr(a);
    else if (t == "convert2wav:")
        convertAmrToWav(a);
    else
        talp::logError("[VOICE] Error: unknown type '%s'", t.c_str());
    return talp::Value();
}

void voice::startRecord(const talp::ValueMap& args)
{
    std::string path = stringArg(args, "path");
    if (path.empty()) {
        talp::logError("[VOICE] Error: missing 'path' parameter for start:");
        return;
    }
    AudioSession* session = AudioSession::getInstance();
    switch (session->getRecordPermission()) {
    case AudioSession::RecordPermission::Undetermined: {
        talp::ValueMap again = args;
        session->requestRecordPermission([again](bool granted) {
            if (granted)
                voicechat::MainQueue::async([again] { startRecord(again); });
            else
                talp::logError("[VOICE] Error: microphone permission denied by user");
        });
        return;
    }
    case AudioSession::RecordPermission::Denied:
        talp::logError("[VOICE] Error: microphone permission denied");
        return;
    case AudioSession::RecordPermission::Granted:
        break;
    }
    if (sRecorder) {
        complete(sRecorder);
        sRecorder = nullptr;
    }
    const GstVoiceModule* media = talp::sfu::gstVoiceModule("[VOICE] Error: ");
    if (!media) return;
    std::error_code ec;
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);

    auto* r = new Recorder{media, nullptr, path};
    r->recording = media->openRecording(sCaptureSource, r->partPath());
    if (!r->recording) {
        delete r;
        return;
    }
    session->setCategory(AudioSession::CategoryPlayAndRecord);
    session->setActive(true);
    if (!media->playRecording(r->recording)) {
        talp::logError("[VOICE] Error: failed to start recording");
        media->closeRecording(r->recording, path, false);
        std::remove(r->partPath().c_str());
        delete r;
        return;
    }
    sRecorder = r;
    sStart = std::chrono::steady_clock::now();
    sHasStart = true;
    talp::log("[VOICE] Recording started: %s", path.c_str());
}

float voice::stopRecord()
{
    if (!sRecorder) {
        talp::refuse("[VOICE] Warning: no active recording to stop");
        return 0.f;
    }
    const bool saved = complete(sRecorder);
    sRecorder = nullptr;
    float duration = 0.f;
    if (sHasStart) duration = std::chrono::duration<float>(std::chrono::steady_clock::now() - sStart).count();
    sHasStart = false;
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
    if (sRecorder) {
        discard(sRecorder);
        sRecorder = nullptr;
    }
    sHasStart = false;
    AudioSession::getInstance()->setCategory(AudioSession::CategoryAmbient);
    talp::log("[VOICE] Recording cancelled");
}

float voice::getVolume()
{
    if (!sRecorder) return 0.f;
    sRecorder->level = sRecorder->media->recordingLevel(sRecorder->recording, sRecorder->level);
    double v = (sRecorder->level + 160.0) / 160.0;
    if (!(v > 0.0)) return 0.f;
    return v > 1.0 ? 1.f : float(v);
}

namespace {

// Runs one conversion off the main thread; its callback hears the result on the main thread.
void convertInBackground(const talp::ValueMap& args, const char* type,
                         bool (*convert)(const std::string&, const std::string&))
{
    std::string in = stringArg(args, "inPath"), out = stringArg(args, "outPath");
    int callback = intArg(args, "callback");
    if (in.empty() || out.empty()) {
        talp::logError("[VOICE] Error: missing inPath or outPath for %s", type);
        voice::invokeCallback(callback, false);
        return;
    }
    // Taken here, on the main thread: the worker must not make the director on its own thread,
    // and it posts to the queue, which drops the answer if the run has ended meanwhile.
    std::shared_ptr<talp::MainThreadQueue> mainThread = talp::MainThreadQueue::current();
    std::string why;
    std::thread worker = talp::tryStartThread(&why, [in, out, callback, convert, mainThread] {
        bool ok = convert(in, out);
        mainThread->post([callback, ok] { voice::invokeCallback(callback, ok); });
    });
    if (!worker.joinable()) {
        talp::logError("[VOICE] Error: no thread for %s: %s", type, why.c_str());
        voice::invokeCallback(callback, false);
        return;
    }
    worker.detach();
}

} // namespace

void voice::convertWavToAmr(const talp::ValueMap& args)
{
    convertInBackground(args, "convert2amr:", doConvertWavToAmr);
}

void voice::convertAmrToWav(const talp::ValueMap& args)
{
    convertInBackground(args, "convert2wav:", doConvertAmrToWav);
}

void voice::invokeCallback(int functionId, bool success)
{
    if (functionId <= 0) return;
    if (const CallbackDelivery& delivery = callbackDelivery()) {
        delivery(functionId, success);
        return;
    }
    static bool reported = false;
    if (!reported) talp::log("[VOICE] No callback delivery is installed: conversion results are dropped");
    reported = true;
}
