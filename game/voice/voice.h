// Voice messages for scripts: records the microphone into a WAV file (8 kHz, mono,
// 16-bit), reports the input level, and converts between WAV and AMR-NB off the main
// thread. Scripts reach it as the platform class "voice", method "call:", which the
// script side registers; it knows no script runtime.
#pragma once

#include "talp/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class voice
{
public:
    // Where a conversion's result goes, on the main thread: runs the script function of
    // the id once with the result and lets go of the id. The script side installs it;
    // without one results are dropped (logged once).
    using CallbackDelivery = std::function<void(int functionId, bool success)>;
    static void setCallbackDelivery(CallbackDelivery delivery);

    // Dispatches on "type": "start:", "stop:", "cancel:", "getVolume:", "convert2amr:",
    // "convert2wav:"; answers the level or the length (a float) or nothing.
    static talp::Value call(const talp::ValueMap* args);

    static void startRecord(const talp::ValueMap& args);
    static float stopRecord();
    static void cancelRecord();
    static float getVolume();
    static void convertWavToAmr(const talp::ValueMap& args);
    static void convertAmrToWav(const talp::ValueMap& args);

    static bool parseWavHeader(const uint8_t* data, size_t length, size_t* dataOffset, int* sampleRate, int* channels,
                               int* bitsPerSample, size_t* dataSize = nullptr);
    static bool doConvertWavToAmr(const std::string& inPath, const std::string& outPath);
    static bool doConvertAmrToWav(const std::string& inPath, const std::string& outPath);
    static void invokeCallback(int functionId, bool success);

    // The GStreamer source the recorder captures from: "autoaudiosrc" unless set
    // (tests give "audiotestsrc ...").
    static void setCaptureSource(const std::string& description);
    static bool isRecording();
};
