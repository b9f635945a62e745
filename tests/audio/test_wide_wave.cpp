// Wave files of 24- and 32-bit integer and 32-bit float samples, and big-endian ones: both
// engines decode them to 16-bit with the right values; an encoding neither plays is refused
// with one line naming the file and its sample format.
#include "AudioTestSupport.h"

#include "talp/audio/AudioCache.h"
#include "talp/audio/AudioDecoder.h"
#include "talp/audio/AudioEngine.h"
#include "talp/audio/CDAudioFileReader.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/audio/LongAudioPlayer.h"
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

// Writes sound fixtures in several sample formats and checks either the 16-bit samples that come
// back or the wording of the refusal. One ramp feeds both the fixtures and the checks, so a
// decoded buffer is compared with values computed from the frame index, not with a stored
// reference. Fixtures that libsndfile can write come from writeWide; headers it would not produce
// are put together byte by byte through word, fmtBody and writeHandWave. Log lines are gathered in
// g_lines through a forwarder, or read from captured standard output where AudioCache does the
// reading.
constexpr int kFrames = 2000;

// Full scale 1.0: a ramp over most of the range, with both ends and beyond for float.
double sampleAt(int i)
{
    // The ramp repeats every 100 frames: frame 0 gives -0.9, frame 99 gives 0.9 and frame 100 is
    // back at -0.9. No value reaches full scale, so rounding cannot run into the 16-bit limits.
    return -0.9 + 1.8 * (i % 100) / 99.0;
}

int16_t expected16(int i)
{
    // Frame 0 gives -0.9 * 32767 = -29490.3, rounded to -29490; frame 99 gives 29490.
    return static_cast<int16_t>(std::lrint(sampleAt(i) * 32767.0));
}

// Writes the ramp as a wave file and returns its path, or an empty string when the file cannot be
// created. Every channel carries the same value in a frame, which is what lets expectSamples check
// stereo against the frame index alone. The subformat may also carry a byte-order flag, since it
// is simply or-ed into the format.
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
    // Counts every sample out of range but prints only the first five, so a wholly wrong buffer
    // does not flood the output. The allowance is needed: -0.9 in 24 bits is about -7549746, and
    // dropping its low 8 bits gives -29492 against the expected -29490.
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
        // Asks for 2000 frames when 1300 are left, so readFrames must stop at the end of the file
        // and return the short count.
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
    // Two values lie beyond full scale and two exactly on it, to tell clipping from plain scaling.
    const float loud[4] = {1.5f, -1.5f, 1.0f, -1.0f};
    sf_writef_float(file, loud, 4);
    sf_close(file);
    AudioDecoder decoder;
    ASSERT_TRUE(decoder.open(path));
    int16_t pcm[4] = {};
    ASSERT_EQ(decoder.readFrames(pcm, 4), 4);
    EXPECT_EQ(pcm[0], 32767);
    // -1.5 * 32767 is about -49150 and is held at the lowest 16-bit value, while -1.0 below scales
    // to -32767 without being clipped. The two negative results therefore differ by one.
    EXPECT_EQ(pcm[1], -32768);
    EXPECT_EQ(pcm[2], 32767);
    EXPECT_EQ(pcm[3], -32767);
}

TEST(WideWave, TheSimpleEnginesReaderAndBuffersTakeThem)
{
    CDSoundEngine* engine = CDSoundEngine::create();
    ASSERT_NE(engine, nullptr);
    // The test holds its own reference from here until the release() at its end.
    engine->retain();
    for (const WideCase& c : kWide) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " channels " + std::to_string(channels));
            // The channel count leads the name, so mono and stereo fixtures of one format are
            // separate files.
            const std::string path = writeWide(std::to_string(channels) + c.name, c.subformat, channels);
            CDAudioData data = readAudioFileForOpenAL(path);
            ASSERT_NE(data.data, nullptr) << data.error;
            EXPECT_EQ(data.format, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
            // The size is in bytes: 2000 frames of two-byte samples make 4000 for mono and 8000
            // for stereo.
            EXPECT_EQ(data.size, kFrames * 2 * channels);
            EXPECT_EQ(data.sampleRate, 22050);
            expectSamples(static_cast<const int16_t*>(data.data), kFrames, channels);
            // The caller owns the sample block and gives it back with free().
            free(data.data);
            // The same id is loaded for each file in turn, so loading over a buffer already in use
            // has to succeed as well.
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
        // Called directly, so the read has finished when the call returns and the cache can be
        // examined at once. play2d below then takes the same file through the engine itself.
        cache.readDataTask();
        ASSERT_TRUE(cache.isReady());
        ASSERT_EQ(cache._dataSize, kFrames * 2);
        expectSamples(reinterpret_cast<const int16_t*>(cache._pcmData), kFrames, 1);
        const int id = experimental::AudioEngine::play2d(path);
        ASSERT_GE(id, 0);
        // Polls instead of looking once, because the state may change only some time after play2d
        // returns; the wait is limited to 5 seconds.
        EXPECT_TRUE(audiotest::pumpUntil([id] { return experimental::AudioEngine::getState(id) == 1; }, 5.0));
    }
    experimental::AudioEngine::stopAll();
    experimental::AudioEngine::end();
}

TEST(WideWave, BigEndianSixteenBitSamplesReachTheSimpleEngineInTheMachinesOrder)
{
    CDSoundEngine* engine = CDSoundEngine::create();
    ASSERT_NE(engine, nullptr);
    engine->retain();
    for (int channels : {1, 2}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        const std::string path =
            writeWide("big16_" + std::to_string(channels) + ".wav", SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, channels);
        ASSERT_FALSE(path.empty());
        FILE* f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char magic[4] = {};
        ASSERT_EQ(fread(magic, 1, 4, f), 4u);
        fclose(f);
        // Proves that the fixture really is big-endian; with an ordinary RIFF file the checks
        // below would pass without any byte swapping.
        ASSERT_EQ(std::string(magic, 4), "RIFX");
        CDAudioData data = readAudioFileForOpenAL(path);
        ASSERT_NE(data.data, nullptr) << data.error;
        EXPECT_EQ(data.format, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
        EXPECT_EQ(data.size, kFrames * 2 * channels);
        EXPECT_EQ(data.sampleRate, 22050);
        // Unswapped samples cannot slip through the tolerance: -29490 is 0x8CCE, and with its
        // bytes exchanged it reads 0xCE8C, which is -12660.
        expectSamples(static_cast<const int16_t*>(data.data), kFrames, channels);
        free(data.data);
        EXPECT_TRUE(engine->loadBuffer(4, path));
    }
    engine->release();
}

// Kept at namespace scope so that the forwarder lambdas, which capture nothing, can append to it.
// Each case clears it before installing its forwarder.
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
        // Taken away before the first ASSERT, which would leave the test at once and keep the
        // forwarder installed for later tests.
        setLogForwarder(nullptr);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find(path), std::string::npos) << g_lines[0];
        EXPECT_NE(g_lines[0].find(c.format), std::string::npos) << g_lines[0];
        // A refused load must not leave the id registered as a buffer.
        EXPECT_FALSE(engine->validateBufferId(2));
    }
    engine->release();
}

// A number of `bytes` bytes in either byte order.
std::string word(uint32_t v, int bytes, bool big)
{
    // Big-endian output takes the highest byte first: word(0x1234, 2, true) gives 12 34, and with
    // false 34 12. The value has 32 bits, so bytes must not exceed 4.
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((v >> (8 * (big ? bytes - 1 - i : i))) & 0xFF));
    return out;
}

// A wave file written by hand: `fmt` is the body of its format chunk, in the file's byte order.
std::string writeHandWave(const std::string& name, const char* riff, const std::string& fmt)
{
    // The four-letter tag decides the byte order of every size field written here; fmt must
    // already be in that same order.
    const bool big = std::string(riff) == "RIFX";
    const std::string data(1024, '\0');
    std::string body = "WAVE";
    // A chunk the reader skips before the format chunk.
    body += "LIST" + word(3, 4, big) + "abc" + '\0';
    // No padding is added after this chunk, so fmt needs an even length. The bodies used here have
    // 10, 16, 20 or 40 bytes.
    body += "fmt " + word(uint32_t(fmt.size()), 4, big) + fmt;
    body += "data" + word(uint32_t(data.size()), 4, big) + data;
    // The outer size counts the body from "WAVE" on, without the tag and the size field
    // themselves.
    const std::string file = std::string(riff) + word(uint32_t(body.size()), 4, big) + body;
    const std::string path = audiotest::fixtureDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    return path;
}

// The body of a format chunk: tag, one channel, 22050 Hz, then what follows the bit width.
std::string fmtBody(uint16_t tag, uint16_t blockAlign, uint16_t bits, const std::string& extra, bool big = false)
{
    // The fixed part is 16 bytes long. The extra bytes are appended untouched, so a big-endian
    // caller has to pass them already in big-endian order.
    return word(tag, 2, big) + word(1, 2, big) + word(22050, 4, big) + word(11100, 4, big) + word(blockAlign, 2, big) +
           word(bits, 2, big) + extra;
}

TEST(WideWave, AnEncodingTheDecoderCannotOpenIsNamedByBothEngines)
{
    // IMA ADPCM as other tools write it and the decoder refuses: 3-bit samples, no samples
    // per block, a format chunk without its extra part; and a few more encodings.
    const std::string ima3 = std::string("\x02\x00\xF9\x01", 4);
    const std::string noBlock = std::string("\x02\x00\x00\x00", 4);
    std::string extensible =
        std::string("\x16\x00\x10\x00\x04\x00\x00\x00", 8) + std::string("\x11\x00", 2) + std::string(14, '\x01');
    // The rows cover three outcomes. A known encoding is given by name, also when its tag 0x11
    // sits inside an extensible header whose outer tag is 0xFFFE; an unknown tag is given as its
    // hexadecimal number; and a format chunk cut to 10 of its 16 bytes names no encoding at all.
    struct Case
    {
        const char* name;
        const char* riff;
        std::string fmt;
        const char* format; // null: no encoding to name
    } cases[] = {
        {"ima3.wav", "RIFF", fmtBody(0x11, 256, 3, ima3), "IMA ADPCM"},
        {"imanoblock.wav", "RIFF", fmtBody(0x11, 256, 4, noBlock), "IMA ADPCM"},
        {"imashort.wav", "RIFF", fmtBody(0x11, 256, 4, ""), "IMA ADPCM"},
        {"imabig.wav", "RIFX", fmtBody(0x11, 256, 3, std::string("\x00\x02\x01\xF9", 4), true), "IMA ADPCM"},
        {"imaext.wav", "RIFF", fmtBody(0xFFFE, 256, 3, extensible), "IMA ADPCM"},
        {"msadpcm.wav", "RIFF", fmtBody(0x02, 256, 4, ""), "Microsoft ADPCM"},
        {"unknown.wav", "RIFF", fmtBody(0x1234, 256, 4, ""), "wave format tag 0x1234"},
        {"pcmshort.wav", "RIFF", fmtBody(0x01, 2, 16, "").substr(0, 10), nullptr},
    };
    CDSoundEngine* engine = CDSoundEngine::create();
    ASSERT_NE(engine, nullptr);
    engine->retain();
    ASSERT_TRUE(experimental::AudioEngine::lazyInit());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeHandWave(c.name, c.riff, c.fmt);
        ASSERT_FALSE(path.empty());
        AudioDecoder decoder;
        ASSERT_FALSE(decoder.open(path)) << "the decoder reads it now: the case shows nothing";
        g_lines.clear();
        setLogForwarder([](const char* text) { g_lines.emplace_back(text); });
        EXPECT_FALSE(engine->loadBuffer(3, path));
        setLogForwarder(nullptr);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find(path), std::string::npos) << g_lines[0];
        if (c.format)
            EXPECT_NE(g_lines[0].find(std::string("sample format \"") + c.format + "\" is not played"),
                      std::string::npos)
                << g_lines[0];
        else
            EXPECT_NE(g_lines[0].find("not a readable sound file"), std::string::npos) << g_lines[0];
        // The other engine's reader says the same after its own line.
        experimental::AudioCache cache;
        cache._fileFullPath = path;
        ::testing::internal::CaptureStdout();
        cache.readDataTask();
        // Pushes out text still held in the C library's buffer, so that it is part of the captured
        // output.
        fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(cache.isReady());
        EXPECT_NE(out.find("ExtAudioFileOpenURL FAILED"), std::string::npos) << out;
        if (c.format)
            EXPECT_NE(out.find(path + ": sample format \"" + c.format + "\" is not played\n"), std::string::npos)
                << out;
        else
            EXPECT_EQ(out.find("sample format"), std::string::npos) << out;
    }
    experimental::AudioEngine::end();
    engine->release();
}

TEST(WideWave, AFileWhoseLengthTheDecoderCannotTellIsRefusedByEveryReader)
{
    // An Ogg file with a byte after its last page: the decoder opens it but cannot tell its
    // length, and answers the largest count of frames.
    const std::string path = audiotest::writeTone("tail.ogg", 0.3, 22050, 1, 16, "ogg");
    ASSERT_FALSE(path.empty());
    FILE* f = fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    fputc('x', f);
    fclose(f);
    {
        // Lives in a scope of its own, so this decoder is gone before the other readers open the
        // same file.
        AudioDecoder decoder;
        ASSERT_TRUE(decoder.open(path));
        // The tone has only about 6615 frames (0.3 s at 22050 Hz), so a count above 2^40 can only
        // mean that the length is unknown.
        ASSERT_GT(decoder.totalFrames(), int64_t(1) << 40) << "the decoder tells the length: the case shows nothing";
        // No usable byte size exists for such a count, and -1 reports that instead of a product
        // that could overflow.
        EXPECT_EQ(decoder.bytesOfAllFrames(2), -1);
    }
    CDAudioData data = readAudioFileForOpenAL(path);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(data.error, "no samples, or too many");
    // Does nothing for the expected null, but returns the block if the check above failed and
    // samples did come back. The delete of the player below works the same way.
    free(data.data);
    // The simple engine's music player holds a file whole.
    LongAudioPlayer* player = LongAudioPlayer::createWithContentsOfFile(path);
    EXPECT_EQ(player, nullptr);
    delete player;
    ASSERT_TRUE(experimental::AudioEngine::lazyInit());
    experimental::AudioCache cache;
    cache._fileFullPath = path;
    ::testing::internal::CaptureStdout();
    cache.readDataTask();
    fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(cache.isReady());
    EXPECT_NE(out.find("kExtAudioFileProperty_FileLengthFrames) FAILED"), std::string::npos) << out;
    experimental::AudioEngine::end();
}

} // namespace
