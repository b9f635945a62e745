// Sound files through the readers of both audio engines: the decoder frame by frame, raw and
// after a seek; the simple engine's whole-file readers; the audio engine's cache, held whole
// or streamed; and the naming of a wave file's encoding.
#include "FuzzSupport.h"
#include "talp/audio/AudioCache.h"
#include "talp/audio/AudioDecoder.h"
#include "talp/audio/AudioEngine.h"
#include "talp/audio/CDAudioFileReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // OpenAL Soft's output without a sound card: the cache makes its buffers in the engine's context.
    setenv("ALSOFT_DRIVERS", "null", 1);
    talp::experimental::AudioEngine::lazyInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, ".wav");
    if (path.empty()) return 0;
    // A few kilobytes of compressed silence may stand for gigabytes of samples, which the
    // whole-file readers would take, as they should: such files are read frame by frame only.
    bool whole = true;
    {
        talp::AudioDecoder decoder;
        if (decoder.open(path)) {
            whole = decoder.totalFrames() <= (16 << 20) / (2 * (decoder.channels() > 0 ? decoder.channels() : 1));
            std::vector<int16_t> pcm(
                size_t(1024) * size_t(decoder.channels() > 0 && decoder.channels() < 64 ? decoder.channels() : 1));
            const int64_t frames = int64_t(pcm.size()) / (decoder.channels() > 0 ? decoder.channels() : 1);
            // A bounded number of rounds: a header may claim any length.
            for (int round = 0; round < 64 && decoder.readFrames(pcm.data(), frames) > 0; ++round) {
            }
            decoder.seekFrame(decoder.totalFrames() / 2);
            decoder.readFrames(pcm.data(), frames);
            decoder.seekFrame(0);
            decoder.readRaw(pcm.data(), int64_t(pcm.size() * sizeof(int16_t)));
            decoder.sampleFormatName();
        }
    }
    talp::AudioDecoder::waveEncodingName(path);
    if (!whole) return 0;
    talp::CDAudioData wave = talp::readWholeWaveFile(path);
    free(wave.data);
    talp::CDAudioData any = talp::readWholeAudioFileAsPcm16(path);
    free(any.data);
    talp::experimental::AudioCache cache;
    cache._fileFullPath = path;
    cache.readDataTask();
    return 0;
}
