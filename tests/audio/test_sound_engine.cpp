// The older layer's sound engine: buffers, source groups and their rotation, and
// the OpenAL re-initialisation.
#include "AudioTestSupport.h"

#include "talp/audio/AudioNotificationCenter.h"
#include "talp/audio/CDAudioFileReader.h"
#include "talp/audio/CDBufferLoadRequest.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/audio/CDSoundSource.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

using namespace talp;

namespace {

// Each test gets an engine of its own with a 0.5 s mono tone loaded as sound 0, so changes to
// groups, gains or buffers do not carry over.
class SoundEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = CDSoundEngine::create();
        ASSERT_NE(engine, nullptr);
        // This reference keeps the engine alive when a test drains the pool, and it is paired with
        // the release() in TearDown().
        engine->retain();
        ASSERT_TRUE(engine->functioning());
        tone = audiotest::writeTone("tone.wav", 0.5, 22050, 1);
        ASSERT_FALSE(tone.empty());
        ASSERT_TRUE(engine->loadBuffer(0, tone));
    }
    // The pool is drained first, while the engine is still held. The null check matters because
    // TearDown() also runs after a failed assertion in SetUp(), when there may be no engine.
    void TearDown() override
    {
        audiotest::drainPool();
        if (engine) engine->release();
    }

    CDSoundEngine* engine = nullptr;
    std::string tone;
};

// A name that is no source leaves state at 0, which matches none of the states the tests expect.
ALint sourceState(unsigned source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

TEST_F(SoundEngineTest, StartsWithOneGroupOfAllSourcesAndAWorkingGainReadBack)
{
    EXPECT_EQ(engine->sourceTotal(), 32);
    EXPECT_EQ(engine->sourceGroupTotal(), 1u);
    EXPECT_TRUE(engine->getGainWorks());
    EXPECT_EQ(engine->bufferTotal(), 64);
}

// The table grows to the next multiple of 16 above the id. Id 64 makes it 80, id 79 still fits in
// 80, and id 96 makes it 112, skipping a step. The rows share one engine, so their order matters.
TEST_F(SoundEngineTest, BufferTableGrowsInStepsOfSixteen)
{
    std::vector<short> pcm(100);
    struct Case
    {
        int id;
        int total;
    } cases[] = {{64, 80}, {79, 80}, {96, 112}};
    for (const Case& c : cases) {
        EXPECT_TRUE(engine->loadBufferFromData(c.id, pcm.data(), AL_FORMAT_MONO16, 200, 22050)) << c.id;
        EXPECT_EQ(engine->bufferTotal(), c.total) << c.id;
    }
    // A negative id is refused and does not reach the table.
    EXPECT_FALSE(engine->loadBufferFromData(-1, pcm.data(), AL_FORMAT_MONO16, 200, 22050));
}

// Duration is bytes divided by bytes per second. Mono 16-bit at 44100 Hz uses 88200 bytes a
// second, so the data lasts 1.0 s; stereo uses twice that, which gives 0.5 s.
TEST_F(SoundEngineTest, DurationFollowsFormat)
{
    std::vector<char> bytes(88200);
    ASSERT_TRUE(engine->loadBufferFromData(1, bytes.data(), AL_FORMAT_MONO16, 88200, 44100));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(1), 1.0f);
    ASSERT_TRUE(engine->loadBufferFromData(2, bytes.data(), AL_FORMAT_STEREO16, 88200, 44100));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(2), 0.5f);
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(0), 0.5f);
    // Id 40 lies inside the table of 64 but holds no sound, and the queries answer -1 rather than
    // 0.
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(40), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(40), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(0), 22050);
}

TEST_F(SoundEngineTest, ThirtyThirdEffectCutsTheFirst)
{
    std::vector<uint32_t> ids;
    // The sounds loop, so all 32 sources are still busy when the last play comes.
    for (int i = 0; i < 33; ++i)
        ids.push_back(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true));
    for (int i = 0; i < 32; ++i)
        for (int j = i + 1; j < 32; ++j)
            EXPECT_NE(ids[i], ids[j]);
    // With no source free, the rotation comes back to the oldest one and reuses its name. An id
    // held by a caller can therefore come to mean a newer sound.
    EXPECT_EQ(ids[32], ids[0]);
    EXPECT_NE(ids[0], kCDSoundMuted);
    EXPECT_NE(ids[0], kCDSoundNoSource);
    engine->stopAllSounds();
}

// In a non-interruptible group the new sound is refused instead of cutting an old one. Group 0 has
// two sources, so the third looping play finds none.
TEST_F(SoundEngineTest, NonInterruptibleGroupDropsTheNewSound)
{
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{2, 30}));
    engine->setSourceGroupNonInterruptible(0, true);
    uint32_t a = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    uint32_t b = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    EXPECT_NE(a, b);
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true), kCDSoundNoSource);
    EXPECT_EQ(sourceState(a), AL_PLAYING);
    EXPECT_EQ(sourceState(b), AL_PLAYING);
    // The other group is untouched.
    EXPECT_NE(engine->playSound(0, 1, 1.0f, 0.0f, 1.0f, false), kCDSoundNoSource);
    // There are only groups 0 and 1. An unknown group gives the same answer as a full one.
    EXPECT_EQ(engine->playSound(0, 7, 1.0f, 0.0f, 1.0f, false), kCDSoundNoSource);
    engine->stopAllSounds();
}

TEST_F(SoundEngineTest, GroupsAskingForTooManySourcesAreRefused)
{
    // 20 and 20 make 40, more than the 32 sources there are. The refusal leaves the old single
    // group in place.
    EXPECT_FALSE(engine->defineSourceGroups(std::vector<int>{20, 20}));
    EXPECT_EQ(engine->sourceGroupTotal(), 1u);
    // 8, 8 and 16 use exactly 32, which is still allowed.
    int counts[] = {8, 8, 16};
    EXPECT_TRUE(engine->defineSourceGroups(counts, 3));
    EXPECT_EQ(engine->sourceGroupTotal(), 3u);
}

TEST_F(SoundEngineTest, BlockedGroupPlaysNothingUntilReleased)
{
    // The flag works the other way round from its name: true blocks the group and false lets it
    // play.
    engine->setSourceGroupEnabled(0, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
    engine->setSourceGroupEnabled(0, false);
    EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
    // A group that does not exist reads as false, just like one that is not blocked.
    EXPECT_FALSE(engine->sourceGroupEnabled(9));
}

// An unloaded sound and a disabled engine give the same id, so a caller cannot tell them apart by
// it. Enabling the engine again needs no reload of sound 0.
TEST_F(SoundEngineTest, RefusalsOfADisabledEngineOrUnloadedSound)
{
    EXPECT_EQ(engine->playSound(5, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
    engine->setEnabled(false);
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
    engine->setEnabled(true);
    EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
}

TEST_F(SoundEngineTest, PauseResumeAndStopOfOneSound)
{
    uint32_t id = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    engine->pauseSound(id);
    EXPECT_EQ(sourceState(id), AL_PAUSED);
    engine->resumeSound(id);
    EXPECT_EQ(sourceState(id), AL_PLAYING);
    engine->stopSound(id);
    // Resume acts on a paused source only; a stopped one stays stopped.
    engine->resumeSound(id);
    EXPECT_EQ(sourceState(id), AL_STOPPED);
    // A name that is no source changes nothing.
    engine->stopSound(987654);
    engine->pauseAllSounds();
    engine->resumeAllSounds();
}

TEST_F(SoundEngineTest, HeldSourceStaysOutOfRotationUntilReleased)
{
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{3}));
    CDSoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    // Holding the object is what reserves its source, so it needs a reference that outlasts the
    // pool.
    held->retain();
    unsigned heldName = held->sourceId();
    // Six plays go round the two remaining sources three times, enough to meet the held one if it
    // were still in the rotation.
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), heldName);
    held->release();
    // The pool may hold the last reference, so the source is only sure to be back after the drain.
    audiotest::drainPool();
    bool seen = false;
    // Three plays are one full round of the group. Once the name has turned up, the || skips the
    // remaining plays.
    for (int i = 0; i < 3; ++i)
        seen = seen || engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false) == heldName;
    EXPECT_TRUE(seen);
    EXPECT_EQ(engine->soundSourceForSound(33, 0), nullptr);
}

TEST_F(SoundEngineTest, SoundSourceProperties)
{
    CDSoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    source->retain();
    EXPECT_FLOAT_EQ(source->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(source->gain(), 1.0f);
    EXPECT_FALSE(source->looping());
    source->setPan(-0.5f);
    EXPECT_FLOAT_EQ(source->pan(), -0.5f);
    source->setGain(0.4f);
    // Mute does not change the gain that is reported. A gain set while muted is kept and applies
    // once mute is lifted.
    source->setMute(true);
    EXPECT_FLOAT_EQ(source->gain(), 0.4f);
    source->setGain(0.6f);
    source->setMute(false);
    EXPECT_FLOAT_EQ(source->gain(), 0.6f);
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->isPlaying());
    // Disabling stops the sound at once and makes play() fail from then on.
    source->setEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->play());
    EXPECT_FLOAT_EQ(source->durationInSeconds(), 0.5f);
    source->release();
}

// OpenAL does not let a buffer be refilled while a source uses it, so loading over a sound must
// first stop the sources playing it.
TEST_F(SoundEngineTest, ReloadingASoundStopsItsSources)
{
    uint32_t id = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_EQ(sourceState(id), AL_PLAYING);
    std::string other = audiotest::writeTone("other.wav", 0.2, 11025, 2);
    ASSERT_TRUE(engine->loadBuffer(0, other));
    EXPECT_EQ(sourceState(id), AL_STOPPED);
    EXPECT_EQ(engine->bufferFrequencyInHertz(0), 11025);
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_FALSE(engine->validateBufferId(0));
    // Id 500 is beyond the table, and unloading it reports failure.
    EXPECT_FALSE(engine->unloadBuffer(500));
}

// Garbage under two extensions, a missing file and a three-channel wave all fail. They share slot
// 3, which must still count as empty afterwards.
TEST_F(SoundEngineTest, UndecodableFilesFailToLoad)
{
    EXPECT_FALSE(engine->loadBuffer(3, audiotest::writeGarbage("bad.wav")));
    EXPECT_FALSE(engine->loadBuffer(3, audiotest::writeGarbage("bad.ogg")));
    EXPECT_FALSE(engine->loadBuffer(3, audiotest::fixtureDir() + "/missing.wav"));
    EXPECT_FALSE(engine->loadBuffer(3, audiotest::writeTone("three.wav", 0.1, 8000, 3)));
    EXPECT_FALSE(engine->validateBufferId(3));
}

// Wave files keep their 8 or 16 bits, while Ogg files come out as 16-bit. The upper-case extension
// in the second row must be recognised as well.
TEST_F(SoundEngineTest, FileReadersKeepWaveSampleSizesAndDecodeOthersTo16Bit)
{
    struct Case
    {
        std::string path;
        int format;
    } cases[] = {
        {audiotest::writeTone("m8.wav", 0.1, 8000, 1, 8), AL_FORMAT_MONO8},
        {audiotest::writeTone("s8.WAV", 0.1, 8000, 2, 8), AL_FORMAT_STEREO8},
        {audiotest::writeTone("m16.wav", 0.1, 8000, 1, 16), AL_FORMAT_MONO16},
        {audiotest::writeTone("s16.ogg", 0.3, 22050, 2, 16, "ogg"), AL_FORMAT_STEREO16},
        {audiotest::writeTone("m16.ogg", 0.3, 22050, 1, 16, "ogg"), AL_FORMAT_MONO16},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.path.empty());
        CDAudioData data = readAudioFileForOpenAL(c.path);
        ASSERT_NE(data.data, nullptr) << c.path;
        EXPECT_EQ(data.format, c.format) << c.path;
        EXPECT_GT(data.size, 0) << c.path;
        // The reader hands over a malloc'ed block that the caller has to free.
        free(data.data);
    }
    // 0.1 s at 8000 Hz in mono with one byte a sample makes 800 bytes, so the size counts sample
    // data without the file header.
    CDAudioData eight = readWholeWaveFile(cases[0].path);
    EXPECT_EQ(eight.size, 800);
    free(eight.data);
}

TEST_F(SoundEngineTest, MuteKeepsTheMasterGainForLater)
{
    engine->setMasterGain(0.5f);
    engine->setMute(true);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    float listener = 1.0f;
    alGetListenerf(AL_GAIN, &listener);
    EXPECT_FLOAT_EQ(listener, 0.0f);
    engine->setMasterGain(0.8f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.8f);
}

TEST_F(SoundEngineTest, ReinitialisationEmptiesBuffersAndTellsObservers)
{
    int told = 0;
    // The counter is a local, so the observer has to be removed before the test returns.
    AudioNotificationCenter::getInstance()->addObserver(kCDN_OpenALReinitialized, this, [&]() { ++told; });
    engine->setMasterGain(0.3f);
    ASSERT_TRUE(engine->defineSourceGroups(std::vector<int>{4, 4}));
    // Reinitialising puts the engine back to its starting state: no sounds, one group instead of
    // two, and a master gain of 1.0. Callers must load their sounds again, which is what observers
    // are told for.
    EXPECT_TRUE(engine->reinitializeOpenAL());
    AudioNotificationCenter::getInstance()->removeObserver(this);
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(engine->sourceGroupTotal(), 1u);
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
    EXPECT_TRUE(engine->functioning());
    EXPECT_TRUE(engine->loadBuffer(0, tone));
    EXPECT_NE(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
}

TEST_F(SoundEngineTest, AsynchronousLoadingReportsProgressAndCompletion)
{
    std::atomic<int> done{0};
    // Added before loading starts, so the notice cannot be missed.
    AudioNotificationCenter::getInstance()->addObserver(kCDN_AsynchLoadComplete, this, [&]() { ++done; });
    // The middle file cannot be decoded, and id 70 lies past the 64 slots, so the table has to
    // grow during the load.
    std::vector<CDBufferLoadRequest*> requests = {
        CDBufferLoadRequest::create(tone, 10), CDBufferLoadRequest::create(audiotest::writeGarbage("x.wav"), 11),
        CDBufferLoadRequest::create(audiotest::writeTone("a.ogg", 0.2, 22050, 1, 16, "ogg"), 70)};
    engine->loadBuffersAsynchronously(requests);
    EXPECT_TRUE(audiotest::pumpUntil([&] { return done.load() == 1; }, 10.0));
    AudioNotificationCenter::getInstance()->removeObserver(this);
    // Progress counts requests dealt with, not those that succeeded: it reaches 1.0 and completion
    // is told once, although id 11 stays empty.
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    EXPECT_TRUE(engine->validateBufferId(10));
    EXPECT_FALSE(engine->validateBufferId(11));
    EXPECT_TRUE(engine->validateBufferId(70));
}

TEST(SoundEngineNoDevice, EveryLoadAndPlayRefuses)
{
    // The ordinary run only starts this suite again without a device and checks that it passes.
    // The steps below belong to that second run.
    if (!audiotest::noDeviceProcess()) {
        EXPECT_TRUE(audiotest::runWithoutDevice("SoundEngineNoDevice.*"));
        return;
    }
    // Without a device create() still returns an object, so callers must ask functioning() rather
    // than test for null. It is not retained here and is left to the pool drained at the end.
    CDSoundEngine* engine = CDSoundEngine::create();
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->functioning());
    std::string tone = audiotest::writeTone("t.wav", 0.1, 8000, 1);
    EXPECT_FALSE(engine->loadBuffer(0, tone));
    EXPECT_EQ(engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false), kCDSoundMuted);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    EXPECT_FALSE(engine->reinitializeOpenAL());
    engine->stopAllSounds();
    audiotest::drainPool();
}

} // namespace
