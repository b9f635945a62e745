// Voice messages for scripts: records the microphone into a WAV file (8 kHz, mono,
// 16-bit), reports the input level, and converts between WAV and AMR-NB off the main
// thread. Scripts reach it as the platform class "voice", method "call:".
#pragma once

#include "talp/scripting/lua_extensions/PlatformClassRegistry.h"

#include <cstddef>
#include <cstdint>
#include <string>

class voice
{
public:
    static void registerPlatformClass();

    // Dispatches on "type": "start:", "stop:", "cancel:", "getVolume:", "convert2amr:", "convert2wav:".
    static talp::PlatformValue call(const talp::PlatformDict* args);

    static void startRecord(const talp::PlatformDict& args);
    static float stopRecord();
    static void cancelRecord();
    static float getVolume();
    static void convertWavToAmr(const talp::PlatformDict& args);
    static void convertAmrToWav(const talp::PlatformDict& args);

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
