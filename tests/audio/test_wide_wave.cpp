// Wave files of 24- and 32-bit integer and 32-bit float samples: both engines decode them to
// 16-bit with the right values; an encoding neither plays is refused with one line naming the
// file and its sample format.
#include "AudioTestSupport.h"

#include "talp/audio/AudioCache.h"
#include "talp/audio/AudioDecoder.h"
#include "talp/audio/AudioEngine.h"
#include "talp/audio/CDAudioFileReader.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/foundation/Log.h"

#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace talp;

namespace {

constexpr int kFrames = 2000;

// Full scale 1.0: a ramp over most of the range, with both ends and beyond for float.
double sampleAt(int i)
{
    return -0.9 + 1.8 * (i % 100) / 99.0;
}

int16_t expected16(int i)
{
    return static_cast<int16_t>(std::lrint(sampleAt(i) * 32767.0));
}

std::string writeWide(const std::string& name, int subformat, int channels = 1)
{
    const std::string path = audiotest::fixtureDir() + "/" + name;
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subformat;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return "";
    std::vector<double> data(size_t(kFrames) * channels);
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < channels; ++c)
            data[size_t(i) * channels + c] = sampleAt(i);
    // Written as doubles: the file's own format takes them without scaling surprises.
    sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    sf_writef_double(file, data.data(), kFrames);
    sf_close(file);
    return path;
}

struct WideCase
{
    const char* name;
    int subformat;
};
const WideCase kWide[] = {
    {"int24.wav", SF_FORMAT_PCM_24},
    {"int32.wav", SF_FORMAT_PCM_32},
    {"float32.wav", SF_FORMAT_FLOAT},
    {"float64.wav", SF_FORMAT_DOUBLE},
};

// Within two steps: integer samples are cut to 16 bits (scale 32768), float ones rounded (32767).
void expectSamples(const int16_t* pcm, int frames, int channels)
{
    int off = 0;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            if (std::abs(pcm[i * channels + c] - expected16(i)) > 2 && off++ < 5)
                ADD_FAILURE() << "frame " << i << ": " << pcm[i * channels + c] << " for " << expected16(i);
    EXPECT_EQ(off, 0);
}

TEST(WideWave, DecoderGivesSixteenBitSamplesOfTheRightValue)
{
    for (const WideCase& c : kWide) {
        SCOPED_TRACE(c.name);
        const std::string path = writeWide(c.name, c.subformat);
        ASSERT_FALSE(path.empty());
        AudioDecoder decoder;
        ASSERT_TRUE(decoder.open(path));
        EXPECT_TRUE(decoder.isLinearPcmOrFloat());
        std::vector<int16_t> pcm(kFrames);
        // Read in two pieces: the second starts where the first ended.
        ASSERT_EQ(decoder.readFrames(pcm.data(), 700), 700);
        ASSERT_EQ(decoder.readFrames(pcm.data() + 700, kFrames), kFrames - 700);
        expectSamples(pcm.data(), kFrames, 1);
    }
}

TEST(WideWave, FloatBeyondFullScaleIsClipped)
{
    const std::string path = audiotest::fixtureDir() + "/loud.wav";
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const float loud[4] = {1.5f, -1.5f, 1.0f, -1.0f};
    sf_writef_float(file, loud, 4);
    sf_close(file);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path));
    int16_t pcm[4] = {};
    ASSERT_EQ(decoder.readFrames(pcm, 4), 4);
    EXPECT_EQ(pcm[0], 32767);
    EXPECT_EQ(pcm[1], -32768);
    EXPECT_EQ(pcm[2], 32767);
    EXPECT_EQ(pcm[3], -32767);
}

TEST(WideWave, TheSimpleEnginesReaderAndBuffersTakeThem)
{
    CDSoundEngine* engine = CDSoundEngine::create();
    ASSERT_NE(engine, nullptr);
    engine->retain();
    for (const WideCase& c : kWide) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(channels));
            const std::string path = writeWide(std::to_string(channels) + c.name, c.subformat, channels);
            CDAudioData data = readAudioFileForOpenAL(path);
            ASSERT_NE(data.data, nullptr) << data.error;
            EXPECT_EQ(data.format, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
            EXPECT_EQ(data.size, kFrames * 2 * channels);
            EXPECT_EQ(data.sampleRate, 22050);
            expectSamples(static_cast<const int16_t*>(data.data), kFrames, channels);
            free(data.data);
            EXPECT_TRUE(engine->loadBuffer(1, path));
        }
    }
    engine->release();
}

TEST(WideWave, TheAudioEngineCachesAndPlaysThem)
{
    ASSERT_TRUE(experimental::AudioEngine::lazyInit());
    for (const WideCase& c : kWide) {
        SCOPED_TRACE(c.name);
        const std::string path = writeWide(std::string("e") + c.name, c.subformat);
        experimental::AudioCache cache;
        cache._fileFullPath = path;
        cache.readDataTask();
        ASSERT_TRUE(cache.isReady());
        ASSERT_EQ(cache._dataSize, kFrames * 2);
        expectSamples(reinterpret_cast<const int16_t*>(cache._pcmData), kFrames, 1);
        const int id = experimental::AudioEngine::play2d(path);
        ASSERT_GE(id, 0);
        EXPECT_TRUE(audiotest::pumpUntil([id] { return experimental::AudioEngine::getState(id) == 1; }, 5.0));
    }
    experimental::AudioEngine::stopAll();
    experimental::AudioEngine::end();
}

std::vector<std::string> g_lines;

TEST(WideWave, AnEncodingNotPlayedIsRefusedWithOneLine)
{
    CDSoundEngine* engine = CDSoundEngine::create();
    ASSERT_NE(engine, nullptr);
    engine->retain();
    struct Case
    {
        const char* name;
        int subformat;
        const char* format;
    } cases[] = {
        {"ulaw.wav", SF_FORMAT_ULAW, "U-Law"},
        {"ima.wav", SF_FORMAT_IMA_ADPCM, "IMA ADPCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeWide(c.name, c.subformat);
        ASSERT_FALSE(path.empty());
        g_lines.clear();
        setLogForwarder([](const char* text) { g_lines.emplace_back(text); });
        EXPECT_FALSE(engine->loadBuffer(2, path));
        setLogForwarder(nullptr);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find(path), std::string::npos) << g_lines[0];
        EXPECT_NE(g_lines[0].find(c.format), std::string::npos) << g_lines[0];
        EXPECT_FALSE(engine->validateBufferId(2));
    }
    engine->release();
}

} // namespace
