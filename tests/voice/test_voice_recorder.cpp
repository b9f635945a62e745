// The voice message recorder: WAV files made by sox checked, AMR written by our
// encoder read back by ffmpeg's own decoder, AMR frames walked, script calls and a
// recording from a test source.
#include "VoiceTestSupport.h"
#include "tests/support/FullDisk.h"

#include "game/Classes/startup/VoiceScripts.h"
#include "game/voice/voice.h"
#include "talp/audio/AudioSession.h"

#include <cmath>
#include <gtest/gtest.h>

using voice_test::readBytes;
using voice_test::runTool;
using voice_test::samplesOf;
using voice_test::scratch;

namespace {

// Each row is used twice, by the header parser and by the converter, and both must give the answer
// in `accepted`.
struct SoxCase
{
    // Names the .wav and the .amr in the scratch folder and labels failures, so it must be unique.
    // The file of the "pcm8k" row is read again after the loop.
    const char* name;
    const char* format; // sox output options
    bool accepted;
};

TEST(VoiceWav, HeadersOfSoxFilesAcceptedOrRefused)
{
    // The first row is the only shape taken: 8000 Hz, one channel, 16-bit signed PCM. The others
    // move the rate, the channel count or the sample encoding away from it.
    const SoxCase cases[] = {
        {"pcm8k", "-r 8000 -c 1 -b 16 -e signed-integer", true},
        {"rate44k", "-r 44100 -c 1 -b 16 -e signed-integer", false},
        {"stereo", "-r 8000 -c 2 -b 16 -e signed-integer", false},
        {"bits8", "-r 8000 -c 1 -b 8 -e unsigned-integer", false},
        {"alaw", "-r 8000 -c 1 -e a-law", false},
        {"bits24", "-r 8000 -c 1 -b 24 -e signed-integer", false},
    };
    for (const auto& c : cases) {
        std::string wav = scratch(std::string(c.name) + ".wav");
        // An assertion that stops the test, because without the file the checks below would only
        // judge an empty buffer.
        ASSERT_TRUE(runTool(std::string("sox -n ") + c.format + " " + wav + " synth 0.2 sine 440")) << c.name;
        auto bytes = readBytes(wav);
        size_t offset = 0, size = 0;
        int rate = 0, ch = 0, bits = 0;
        EXPECT_EQ(voice::parseWavHeader(bytes.data(), bytes.size(), &offset, &rate, &ch, &bits, &size), c.accepted)
            << c.name;
        // Run for the refused files as well: a header the parser turns down must stop the
        // conversion too.
        EXPECT_EQ(voice::doConvertWavToAmr(wav, scratch(std::string(c.name) + ".amr")), c.accepted) << c.name;
        if (c.accepted) {
            // 0.2 s at 8000 Hz is 1600 samples of two bytes, so 3200. The data chunk is the last
            // one here, which is why offset and size add up to the file's length.
            EXPECT_EQ(size, 1600u * 2);
            EXPECT_EQ(offset + size, bytes.size());
        }
    }
    // Not RIFF, not WAVE, cut short before the fmt body, no data chunk.
    std::vector<uint8_t> good = readBytes(scratch("pcm8k.wav"));
    // Edits a fresh copy of the accepted file, so the cases do not add up, and returns true when
    // the parser refuses the result. The null pointers show that rate, channels and bits need not
    // be asked for.
    auto bad = [&](auto edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        size_t o = 0;
        return !voice::parseWavHeader(b.data(), b.size(), &o, nullptr, nullptr, nullptr);
    };
    // Byte 0 starts "RIFF", byte 8 starts "WAVE" and byte 12 starts the id of the first chunk,
    // "fmt ". One wrong letter in each must be enough for a refusal.
    EXPECT_TRUE(bad([](auto& b) { b[0] = 'X'; }));
    EXPECT_TRUE(bad([](auto& b) { b[8] = 'X'; }));
    EXPECT_TRUE(bad([](auto& b) { b[12] = 'X'; }));
    // The plain header is 44 bytes: 12 for RIFF, 24 for the fmt chunk and 8 for the start of the
    // data chunk. With 43 the data size field lacks its last byte.
    EXPECT_TRUE(bad([](auto& b) { b.resize(43); }));
    // Looks for the id instead of trusting a fixed offset. Renamed to "xata" it is just another
    // unknown chunk, so the walk reaches the end without finding samples.
    EXPECT_TRUE(bad([](auto& b) {
        for (size_t i = 12; i + 4 <= b.size(); ++i)
            if (std::equal(b.begin() + long(i), b.begin() + long(i) + 4, "data")) b[i] = 'x';
    }));
    // A chunk size that points far beyond the file ends the walk instead of reading past it.
    EXPECT_TRUE(bad([](auto& b) { b[16] = b[17] = b[18] = b[19] = 0xFF; }));
}

// Signal-to-noise ratio in decibels of `got` against `ref`, the best over shifts of 0 to 399
// samples, since a codec delays its output by an amount not known here. An error with a tenth of
// the signal's amplitude gives a ratio of 100, so 20 dB. `ref` must hold at least 400 samples,
// because `ref.size() - 400` is unsigned.
double bestSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& got)
{
    // This floor is what comes back when no shift could be measured, for instance for an empty
    // `got`, and it fails the callers' limits.
    double best = -100;
    for (size_t lag = 0; lag < 400 && lag < got.size(); ++lag) {
        double sig = 0, err = 0;
        // The first and last 400 samples of `ref` are left out, so the codec's start and the cut
        // at the end do not weigh on the ratio.
        for (size_t i = 400; i + lag < got.size() && i < ref.size() - 400; ++i) {
            double d = double(got[i + lag]) - ref[i];
            sig += double(ref[i]) * ref[i];
            err += d * d;
        }
        // `err` is 0 when the shift leaves no samples to compare or the match is exact. Such a
        // shift is passed over, which keeps the division defined.
        if (err > 0) best = std::max(best, 10 * std::log10(sig / err));
    }
    return best;
}

TEST(VoiceAmr, OurEncoderDecodedByFfmpeg)
{
    std::string wav = scratch("tone.wav"), amr = scratch("deep/er/tone.amr"), raw = scratch("tone.raw");
    ASSERT_TRUE(runTool("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 1 sine 400 vol 0.5"));
    ASSERT_TRUE(voice::doConvertWavToAmr(wav, amr));
    auto amrBytes = readBytes(amr);
    ASSERT_GT(amrBytes.size(), 6u);
    EXPECT_EQ(std::string(amrBytes.begin(), amrBytes.begin() + 6), "#!AMR\n");
    // 8000 samples: 50 frames of mode 7, each 1 + 31 bytes.
    EXPECT_EQ(amrBytes.size(), 6u + 50 * 32);
    // The decoder is named before `-i` so that it applies to the input. The output is raw 16-bit
    // samples with no header, which is why it is read below without an offset, unlike the WAV with
    // its 44 bytes.
    ASSERT_TRUE(runTool("ffmpeg -nostdin -y -c:a amrnb -i " + amr + " -f s16le -ar 8000 -ac 1 " + raw));
    auto ref = samplesOf(readBytes(wav), 44);
    auto got = samplesOf(readBytes(raw));
    // Up to 1000 of the 8000 samples may be missing, as a decoder need not return exactly the
    // length that went in.
    ASSERT_GE(got.size(), 7000u);
    // The codec is lossy, so samples cannot be compared for equality. 8 dB means the signal
    // carries about 6.3 times the energy of the error.
    EXPECT_GT(bestSnr(ref, got), 8.0);

    // And back through our decoder: whole frames, a header with both sizes.
    std::string back = scratch("back.wav");
    ASSERT_TRUE(voice::doConvertAmrToWav(amr, back));
    auto backBytes = readBytes(back);
    // 50 frames of 160 samples make 8000 samples again, two bytes each, after the 44-byte header.
    ASSERT_EQ(backBytes.size(), 44u + 8000 * 2);
    size_t offset = 0, size = 0;
    ASSERT_TRUE(voice::parseWavHeader(backBytes.data(), backBytes.size(), &offset, nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(size, 16000u);
    EXPECT_GT(bestSnr(ref, samplesOf(backBytes, 44)), 8.0);
    EXPECT_TRUE(runTool("soxi " + back));
}

TEST(VoiceAmr, FramesWalkedPaddedSkippedAndCut)
{
    // 170 samples: two frames, the second padded with zeros.
    std::string wav = scratch("short.wav"), amr = scratch("short.amr");
    // 0.02125 s at 8000 Hz is 170 samples: 160 fill the first frame, and the 10 left over need 150
    // zeros to fill the second.
    ASSERT_TRUE(runTool("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 0.02125 sine 300"));
    ASSERT_TRUE(voice::doConvertWavToAmr(wav, amr));
    auto frames = readBytes(amr);
    // Six bytes of magic, then the first frame at bytes 6 to 37 and the second at 38 to 69. The
    // slices below are cut at these positions.
    ASSERT_EQ(frames.size(), 6u + 2 * 32);
    // The frame type sits in bits 3 to 6 of a frame's first byte. 0x3C, for example, shifted right
    // by three is 7.
    EXPECT_EQ((frames[6] >> 3) & 0x0F, 7);

    // Writes the bytes as an AMR file, converts it and counts the samples behind the 44-byte
    // header, 0 if the output is shorter than that. The old output is removed first, so a failing
    // call is not credited with the samples of the call before.
    auto convert = [&](const std::vector<uint8_t>& bytes, size_t* samples) {
        std::string in = scratch("walk.amr"), out = scratch("walk.wav");
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the converter opens it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        std::remove(out.c_str());
        bool ok = voice::doConvertAmrToWav(in, out);
        auto w = readBytes(out);
        *samples = w.size() >= 44 ? (w.size() - 44) / 2 : 0;
        return ok;
    };
    size_t n = 0;
    // NO_DATA frames (type 15) between and after the speech frames are skipped.
    std::vector<uint8_t> withGaps(frames.begin(), frames.begin() + 6);
    // 0x7C shifted right by three and masked gives 15. Such a frame is its header byte alone, so
    // each byte pushed here is one whole frame.
    withGaps.push_back(0x7C);
    withGaps.insert(withGaps.end(), frames.begin() + 6, frames.begin() + 38);
    withGaps.push_back(0x7C);
    withGaps.push_back(0x7C);
    withGaps.insert(withGaps.end(), frames.begin() + 38, frames.end());
    withGaps.push_back(0x7C);
    EXPECT_TRUE(convert(withGaps, &n));
    // Two speech frames of 160 samples. The four NO_DATA frames add no silence of their own.
    EXPECT_EQ(n, 320u);
    // A file cut in the middle of its second frame keeps the first.
    EXPECT_TRUE(convert(std::vector<uint8_t>(frames.begin(), frames.end() - 10), &n));
    // The second frame has 22 of its 32 bytes left. It is dropped whole, and the call still
    // succeeds because one complete frame came before it.
    EXPECT_EQ(n, 160u);
    // No frames at all, or nothing but NO_DATA, or a reserved type first: a failure.
    EXPECT_FALSE(convert(std::vector<uint8_t>(frames.begin(), frames.begin() + 6), &n));
    EXPECT_FALSE(convert({'#', '!', 'A', 'M', 'R', '\n', 0x7C, 0x7C}, &n));
    // 0x6C carries type 13, for which no frame length is defined, so the walk cannot step over it
    // to the bytes behind.
    EXPECT_FALSE(convert({'#', '!', 'A', 'M', 'R', '\n', 0x6C, 1, 2, 3}, &n));
    // Too small, wrong magic, unreadable input, output folder that cannot be made.
    EXPECT_FALSE(convert({'#', '!', 'A', 'M', 'R'}, &n));
    EXPECT_FALSE(convert({'#', '!', 'A', 'M', 'X', '\n', 0x3C}, &n));
    EXPECT_FALSE(voice::doConvertAmrToWav(scratch("missing.amr"), scratch("x.wav")));
    // Nothing can create folders under /proc, not even root, so this fails whoever runs the tests.
    EXPECT_FALSE(voice::doConvertAmrToWav(amr, "/proc/no/such/x.wav"));
    EXPECT_FALSE(voice::doConvertWavToAmr(wav, "/proc/no/such/x.amr"));
    // A WAV with a header and no samples.
    std::string empty = scratch("empty.wav");
    ASSERT_TRUE(runTool("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + empty + " trim 0 0"));
    EXPECT_FALSE(voice::doConvertWavToAmr(empty, scratch("empty.amr")));
}

// Sets the recorder up with its script classes and deliveries. The recorder and the audio session
// outlive a single test, so TearDown puts back what a test may have changed.
class VoiceCalls : public voice_test::VoiceScriptTest
{
protected:
    void SetUp() override
    {
        VoiceScriptTest::SetUp();
        VoiceScripts::registerPlatformClasses();
        VoiceScripts::installDeliveries();
    }
    void TearDown() override
    {
        // An assertion that fails leaves the test body at once, possibly with a recorder still
        // running. It is cancelled here before the base class takes its own parts down.
        if (voice::isRecording()) voice::cancelRecord();
        talp::AudioSession::getInstance()->setRecordPermission(talp::AudioSession::RecordPermission::Granted);
        talp::AudioSession::getInstance()->setRecordPermissionAnswer(true);
        VoiceScriptTest::TearDown();
    }
};

TEST_F(VoiceCalls, ConversionsReportToTheirCallbackOnce)
{
    std::string wav = scratch("script.wav");
    ASSERT_TRUE(runTool("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 0.1 sine 500"));
    // The paths go in as script globals, so the raw string chunks below can use them without being
    // pieced together. BAD names a file made only on the next line, before anything reads it.
    ASSERT_EQ(run("IN = '" + wav + "' OUT = '" + scratch("script.amr") + "' BACK = '" + scratch("script-back.wav") +
                  "' BAD = '" + scratch("script-44k.wav") + "'"),
              "");
    ASSERT_TRUE(runTool("sox -n -r 44100 -c 1 -b 16 " + scratch("script-44k.wav") + " synth 0.1 sine 500"));
    // `cb` makes a callback that notes its name and the result. The four calls cover a good file,
    // one at 44100 Hz that the converter refuses, one without an input path and one without a
    // callback.
    ASSERT_EQ(run(R"(
        results = {}
        local call = LuaObjcBridge.callStaticMethod
        function cb(name) return function(ok) results[#results + 1] = name .. '=' .. tostring(ok) end end
        assert(call('voice', 'call', {type = 'convert2amr:', inPath = IN, outPath = OUT, callback = cb('amr')}))
        assert(call('voice', 'call', {type = 'convert2amr:', inPath = BAD, outPath = OUT .. '2', callback = cb('bad')}))
        -- Missing paths answer false at once; no callback is fine.
        call('voice', 'call', {type = 'convert2wav:', outPath = OUT, callback = cb('nopath')})
        call('voice', 'call', {type = 'convert2amr:', inPath = IN, outPath = OUT .. '3'})
    )"),
              "");
    // The third call comes first in the list: it was answered inside the call, while the
    // conversions before it report only once the main loop is pumped.
    EXPECT_EQ(text("results[1]"), "nopath=false");
    ASSERT_TRUE(pumpUntil("#results == 3"));
    // Sorted, because the two conversions may finish in either order.
    EXPECT_EQ(text("(function() table.sort(results) return table.concat(results, ',') end)()"),
              "amr=true,bad=false,nopath=false");
    // Started only now because it reads the AMR file that the first conversion had to finish.
    ASSERT_EQ(run(R"(LuaObjcBridge.callStaticMethod('voice', 'call',
                  {type = 'convert2wav:', inPath = OUT, outPath = BACK, callback = cb('wav')}))"),
              "");
    ASSERT_TRUE(pumpUntil("#results == 4"));
    EXPECT_EQ(text("results[4]"), "wav=true");
    // Gives a second, unwanted report time to arrive before the count is checked again.
    pumpFor(50);
    EXPECT_EQ(text("#results"), "4");
    EXPECT_TRUE(runTool("soxi " + scratch("script-back.wav")));
}

// The recorder knows no script runtime: a conversion's result goes to the installed delivery,
// once, with the callback's id; no id, no delivery.
TEST_F(VoiceCalls, ConversionResultsGoToTheInstalledDelivery)
{
    std::vector<std::pair<int, bool>> delivered;
    // Takes the place of the delivery that SetUp installed. The lambda refers to `delivered`, a
    // local, so it must be replaced before this test returns.
    voice::setCallbackDelivery([&](int id, bool ok) { delivered.push_back({id, ok}); });
    std::string wav = scratch("delivery.wav");
    ASSERT_TRUE(runTool("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 0.1 sine 500"));
    const talp::ValueMap noPath{{"type", talp::Value("convert2wav:")}, {"callback", talp::Value(5)}};
    const talp::ValueMap noCallback{{"type", talp::Value("convert2amr:")},
                                    {"inPath", talp::Value(wav)},
                                    {"outPath", talp::Value(scratch("delivery-0.amr"))}};
    // The id is a float here and an integer in `noPath`. Both have to reach the delivery as plain
    // integers, 6 and 5.
    const talp::ValueMap good{{"type", talp::Value("convert2amr:")},
                              {"inPath", talp::Value(wav)},
                              {"outPath", talp::Value(scratch("delivery.amr"))},
                              {"callback", talp::Value(6.0f)}};
    voice::call(&noPath);
    // Checked without pumping: a missing path is answered before `call` returns.
    EXPECT_EQ(delivered, (std::vector<std::pair<int, bool>>{{5, false}}));
    voice::call(&noCallback);
    voice::call(&good);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivered.size() < 2 && std::chrono::steady_clock::now() < end)
        pumpFor(10);
    pumpFor(50);
    // Three calls, two entries: the conversion without a callback id ran but was not reported.
    EXPECT_EQ(delivered, (std::vector<std::pair<int, bool>>{{5, false}, {6, true}}));
    VoiceScripts::registerPlatformClasses();
    VoiceScripts::installDeliveries();
}

TEST_F(VoiceCalls, DispatchStopWithoutRecordingAndBadTypes)
{
    // The braces collect every return value, so the text also shows how many there were. Stop and
    // getVolume add a number, 0 while nothing records; the other types here return the plain
    // `true`.
    EXPECT_EQ(eval("{LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'stop:'})}"), "{true, 0}");
    EXPECT_EQ(eval("{LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'getVolume:'})}"), "{true, 0}");
    EXPECT_EQ(eval("{LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'nope:'})}"), "{true}");
    EXPECT_EQ(eval("{LuaObjcBridge.callStaticMethod('voice', 'call', {})}"), "{true}");
    // A start without a path still returns true to the script, but makes no recorder, as the check
    // below shows.
    EXPECT_EQ(eval("{LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'start:'})}"), "{true}");
    EXPECT_FALSE(voice::isRecording());
}

TEST_F(VoiceCalls, RecordsLevelsStopsAndCancels)
{
    // A live source hands out its samples in real time, so the time slept below turns into about
    // as much recorded sound. The volume of 0.8 is there to lift the level past 0.5.
    voice::setCaptureSource("audiotestsrc is-live=true wave=sine freq=440 volume=0.8");
    std::string path = scratch("rec/one.wav");
    ASSERT_EQ(run("REC = '" + path + "'"), "");
    ASSERT_EQ(run("LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'start:', path = REC})"), "");
    ASSERT_TRUE(voice::isRecording());
    EXPECT_EQ(talp::AudioSession::getInstance()->getCategory(), talp::AudioSession::CategoryPlayAndRecord);
    // The first level message comes once the pipeline runs, late on a loaded machine.
    float level = 0;
    const auto levelDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls instead of sleeping a fixed time, so a quick machine goes on at once and a slow one
    // has 30 seconds.
    while (level < 0.5f && std::chrono::steady_clock::now() < levelDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        level = voice::getVolume();
    }
    EXPECT_GT(level, 0.5f);
    EXPECT_LE(level, 1.f);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // `select(2, ...)` skips the success flag and keeps the duration, in a global so that the next
    // line can read it.
    ASSERT_EQ(run("DURATION = select(2, LuaObjcBridge.callStaticMethod('voice', 'call', {type = 'stop:'}))"), "");
    EXPECT_GT(std::stof(text("DURATION")), 0.25f);
    EXPECT_FALSE(voice::isRecording());
    EXPECT_EQ(talp::AudioSession::getInstance()->getCategory(), talp::AudioSession::CategoryAmbient);
    auto bytes = readBytes(path);
    size_t offset = 0, size = 0;
    ASSERT_TRUE(voice::parseWavHeader(bytes.data(), bytes.size(), &offset, nullptr, nullptr, nullptr, &size));
    // 8000 * 2 / 5 is 3200 bytes, or 0.2 s of sound, less than the 0.3 s slept above so that a
    // slow start does not fail the test.
    EXPECT_GT(size, 8000u * 2 / 5);
    EXPECT_LE(offset + size, bytes.size());
    EXPECT_TRUE(runTool("soxi " + path));
    EXPECT_TRUE(voice::doConvertWavToAmr(path, scratch("rec/one.amr")));

    // Cancel deletes the file; a start while recording replaces the recorder.
    std::string second = scratch("rec/two.wav");
    voice::startRecord({{"path", talp::Value(path)}});
    // Starts again with no stop in between. The finished one.wav, which the replaced recorder was
    // aimed at, must still exist afterwards.
    voice::startRecord({{"path", talp::Value(second)}});
    ASSERT_TRUE(voice::isRecording());
    // Cancel once the recorder's file is on disc, so that there is something to delete.
    const auto fileDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A recording grows under the name with ".part" added, so that is the file to wait for, not
    // the final name.
    while (!std::filesystem::exists(second + ".part") && std::chrono::steady_clock::now() < fileDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    voice::cancelRecord();
    EXPECT_FALSE(voice::isRecording());
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::exists(path));

    // Refused or broken capture leaves no recorder.
    auto* session = talp::AudioSession::getInstance();
    session->setRecordPermission(talp::AudioSession::RecordPermission::Denied);
    voice::startRecord({{"path", talp::Value(second)}});
    EXPECT_FALSE(voice::isRecording());
    session->setRecordPermission(talp::AudioSession::RecordPermission::Undetermined);
    session->setRecordPermissionAnswer(false);
    // Permission has to be asked for first, and the answer comes through the main loop. A refusal
    // starts nothing and leaves the permission at Denied.
    voice::startRecord({{"path", talp::Value(second)}});
    pumpFor(30);
    EXPECT_FALSE(voice::isRecording());
    EXPECT_EQ(session->getRecordPermission(), talp::AudioSession::RecordPermission::Denied);
    session->setRecordPermission(talp::AudioSession::RecordPermission::Undetermined);
    session->setRecordPermissionAnswer(true);
    voice::startRecord({{"path", talp::Value(second)}});
    // Not recording yet although the answer will be yes: the start goes on only when the loop
    // delivers that answer.
    EXPECT_FALSE(voice::isRecording());
    ASSERT_TRUE(pumpUntil("true"));
    pumpFor(30);
    EXPECT_TRUE(voice::isRecording());
    voice::cancelRecord();
    voice::setCaptureSource("nosuchelement");
    voice::startRecord({{"path", talp::Value(second)}});
    EXPECT_FALSE(voice::isRecording());
    // The capture source stays set from one recording to the next, so the broken one must not be
    // left for later tests.
    voice::setCaptureSource("");
}

// Conversions and a recording into `dir`, whose files cannot be written.
void checkFullDisk(const std::string& wav, const std::string& amr, const std::string& dir);

TEST_F(VoiceCalls, FullDiskFailsRecordingsAndConversionsAndLeavesNoFiles)
{
    // The sources are made in the ordinary scratch folder before any write is made to fail, so
    // only the outputs can go wrong.
    std::string wav = scratch("full-source.wav");
    ASSERT_TRUE(runTool("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + wav + " synth 0.5 sine 500"));
    std::string amr = scratch("full-source.amr");
    ASSERT_TRUE(voice::doConvertWavToAmr(wav, amr));
    std::string dir;
    // The test plays two parts. Run under the shim it checks the folder the shim names; otherwise
    // it starts the shim runs itself, once for each set of failing calls.
    if (FullDiskShim::active()) {
        dir = FullDiskShim::dir();
    } else {
        // Through the shim, each step alone and all at once: no root needed.
        for (const char* calls : {"write", "flush", "close", "write,flush,fsync,close"}) {
            SCOPED_TRACE(calls);
            std::string output;
            EXPECT_TRUE(FullDiskShim::rerun(scratch(std::string("full-shim-") + calls), calls, &output)) << output;
        }
        // And a real full file system where one can be mounted.
        FullDisk disk(scratch("full-disk"));
        // Where nothing can be mounted the test ends here without a failure, the shim runs having
        // covered the same checks.
        if (!disk.mounted()) return;
        ASSERT_TRUE(disk.fill());
        checkFullDisk(wav, amr, disk.dir());
        return;
    }
    checkFullDisk(wav, amr, dir);
}

// Needs a `dir` in which writing fails, and sources that lie elsewhere. It is shared by the shim
// runs and the mounted disk, so it must not assume which of the two made the writes fail.
void checkFullDisk(const std::string& wav, const std::string& amr, const std::string& dir)
{
    // Conversions: failure, and neither the target nor a partial file.
    const std::string amrOut = dir + "/out.amr";
    const std::string wavOut = dir + "/out.wav";
    EXPECT_FALSE(voice::doConvertWavToAmr(wav, amrOut));
    EXPECT_FALSE(voice::doConvertAmrToWav(amr, wavOut));
    for (const std::string& path : {amrOut, wavOut}) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
        EXPECT_FALSE(std::filesystem::exists(path + ".part")) << path;
    }

    // A recording: stop reports no duration and leaves no file. Not for a failed flush alone:
    // the writer writes past the stream's buffer, so a flush has nothing to lose.
    if (FullDiskShim::active() && FullDiskShim::calls() == "flush") return;
    voice::setCaptureSource("audiotestsrc is-live=true wave=sine freq=440 volume=0.8");
    const std::string rec = dir + "/rec.wav";
    voice::startRecord({{"path", talp::Value(rec)}});
    // Either the start already failed, or the pipeline meets the full disk once it writes.
    if (voice::isRecording()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The expected 0 holds both ways, whether the start had already failed or the recorder broke
    // while writing, so no case has to be told apart.
    EXPECT_EQ(voice::stopRecord(), 0.f);
    voice::setCaptureSource("");
    EXPECT_FALSE(voice::isRecording());
    EXPECT_FALSE(std::filesystem::exists(rec));
    EXPECT_FALSE(std::filesystem::exists(rec + ".part"));
}

} // namespace
