// The simple audio engine and the audio manager under it: effects through the
// buffer manager, background music, modes, mute and interruptions.
#include "AudioTestSupport.h"

#include "talp/audio/AudioNotificationCenter.h"
#include "talp/audio/AudioSession.h"
#include "talp/audio/CDAudioManager.h"
#include "talp/audio/CDBufferManager.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/audio/SimpleAudioEngine.h"
#include "talp/audio/SimpleAudioEngine_objc.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <chrono>

using namespace talp;

namespace {

// Each test here drives the shared engine through its public calls and then checks the result in
// the OpenAL source states or in the manager beneath. The engine is one instance for the process,
// so the tests that expect sound id 0 rely on TearDown() having ended it for the test before.
class SimpleAudioTest : public ::testing::Test
{
protected:
    // The other-audio flag is cleared before the engine is fetched, because whether music may play
    // can depend on it, as OtherAudioKeepsMusicOff shows.
    void SetUp() override
    {
        AudioSession::getInstance()->setOtherAudioPlaying(false);
        engine = LegacyAudio::SimpleAudioEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        a = audiotest::writeTone("fx-a.wav", 0.5, 22050, 1);
        b = audiotest::writeTone("fx-b.ogg", 0.3, 22050, 1, 16, "ogg");
        music = audiotest::writeTone("music.wav", 1.0, 22050, 2);
    }
    // The pool is drained while the engine still exists, and only then is the engine ended. The
    // session is not ended with it, so its flag and its count of failing activations are put back
    // by hand, or they would leak into the next test.
    void TearDown() override
    {
        audiotest::drainPool();
        LegacyAudio::SimpleAudioEngine::end();
        AudioSession::getInstance()->setOtherAudioPlaying(false);
        AudioSession::getInstance()->failNextActivations(0);
    }
    // Fetched anew on each call, so no pointer is kept past the end() in TearDown().
    CDAudioManager* manager() { return CDAudioManager::sharedManager(); }

    LegacyAudio::SimpleAudioEngine* engine = nullptr;
    std::string a, b, music;
};

// An effect id is used directly as an OpenAL source name. If the query fails, state stays 0, which
// equals none of the AL_PLAYING, AL_PAUSED or AL_STOPPED values compared here, so a bad id fails
// the check.
ALint stateOf(unsigned source)
{
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Values outside 0 to 1 are pulled to the nearer end, for effects and music alike: 1.7 reads back
// as 1.0 and -0.2 as 0.0.
TEST_F(SimpleAudioTest, VolumesAreClamped)
{
    engine->setEffectsVolume(1.7f);
    EXPECT_FLOAT_EQ(engine->getEffectsVolume(), 1.0f);
    engine->setEffectsVolume(-0.2f);
    EXPECT_FLOAT_EQ(engine->getEffectsVolume(), 0.0f);
    engine->setBackgroundMusicVolume(1.7f);
    EXPECT_FLOAT_EQ(engine->getBackgroundMusicVolume(), 1.0f);
    engine->setBackgroundMusicVolume(-0.2f);
    EXPECT_FLOAT_EQ(engine->getBackgroundMusicVolume(), 0.0f);
}

TEST_F(SimpleAudioTest, OneFileLoadsOnceAndPlaysOnTwoSources)
{
    // Both effects loop, so the 0.5 s tone cannot run out before the states are read.
    unsigned first = engine->playEffect(a.c_str(), true);
    unsigned second = engine->playEffect(a.c_str(), true);
    EXPECT_NE(first, second);
    EXPECT_NE(first, kCDSoundMuted);
    EXPECT_EQ(stateOf(first), AL_PLAYING);
    EXPECT_EQ(stateOf(second), AL_PLAYING);
    CDBufferManager* buffers = SimpleAudioEngine::sharedEngine()->bufferManager();
    // With false the lookup does not load the file, it gives -1 for one that is not loaded. Id 0
    // is the first one handed out.
    EXPECT_EQ(buffers->bufferForFile(a, false), 0);

    engine->pauseEffect(first);
    EXPECT_EQ(stateOf(first), AL_PAUSED);
    engine->stopEffect(second);
    // Only the paused source may start again. The second was stopped, and a resume of all effects
    // must leave it so.
    engine->resumeAllEffects();
    EXPECT_EQ(stateOf(first), AL_PLAYING);
    EXPECT_EQ(stateOf(second), AL_STOPPED);
    engine->stopAllEffects();
    EXPECT_EQ(stateOf(first), AL_STOPPED);
}

// The first file takes id 0 and gives it back on unloading. The second file then gets 0 rather
// than 1, so ids do not climb as effects come and go.
TEST_F(SimpleAudioTest, UnloadedSoundIdIsReused)
{
    engine->preloadEffect(a.c_str());
    CDBufferManager* buffers = SimpleAudioEngine::sharedEngine()->bufferManager();
    EXPECT_EQ(buffers->bufferForFile(a, false), 0);
    engine->unloadEffect(a.c_str());
    EXPECT_EQ(buffers->bufferForFile(a, false), -1);
    // No preload comes first: playing an unknown file loads it on the way.
    EXPECT_NE(engine->playEffect(b.c_str()), kCDSoundMuted);
    EXPECT_EQ(buffers->bufferForFile(b, false), 0);
}

// A missing file and an undecodable one give the same return value. It is written out as a number,
// so a change to what a failed play returns shows up here.
TEST_F(SimpleAudioTest, MissingOrBrokenEffectIsMuted)
{
    EXPECT_EQ(engine->playEffect((audiotest::fixtureDir() + "/none.wav").c_str()), 267312043u);
    std::string broken = audiotest::writeGarbage("broken.wav");
    EXPECT_EQ(engine->playEffect(broken.c_str()), 267312043u);
    // The id taken for the broken file goes to the next good one.
    engine->preloadEffect(a.c_str());
    // Id 0 also shows that the missing file, tried first, kept no id either.
    EXPECT_EQ(SimpleAudioEngine::sharedEngine()->bufferManager()->bufferForFile(a, false), 0);
}

TEST_F(SimpleAudioTest, BackgroundMusicPauseStopAndResume)
{
    engine->playBackgroundMusic(music.c_str(), true);
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    // A loop count of -1 means endless repeats, and the unlooped play further down gives 0, which
    // is one pass.
    EXPECT_EQ(manager()->backgroundMusic()->numberOfLoops(), -1);
    engine->pauseBackgroundMusic();
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    engine->resumeBackgroundMusic();
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    engine->stopBackgroundMusic(true);
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    // A stop is final for resume: unlike after a pause, the music needs a new play call to be
    // heard again.
    engine->resumeBackgroundMusic();
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    engine->playBackgroundMusic(music.c_str(), false);
    EXPECT_EQ(manager()->backgroundMusic()->numberOfLoops(), 0);
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
}

// Preloading the file that is already loaded is not a no-op. It rewinds the music and starts it,
// even from a pause.
TEST_F(SimpleAudioTest, PreloadOfTheLoadedFileRestartsIt)
{
    engine->playBackgroundMusic(music.c_str());
    engine->pauseBackgroundMusic();
    engine->preloadBackgroundMusic(music.c_str());
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    EXPECT_LT(manager()->backgroundMusic()->audioSourcePlayer()->getCurrentTime(), 0.2);
}

TEST_F(SimpleAudioTest, MusicEndReachesTheCompletionListener)
{
    std::string shortMusic = audiotest::writeTone("short-music.wav", 0.2, 22050, 1);
    int finished = 0;
    // The listener is set before the music starts, so the end cannot come first. It holds a
    // reference to the local counter and must not be called after this body returns.
    manager()->setBackgroundMusicCompletionListener([&]() { ++finished; });
    engine->playBackgroundMusic(shortMusic.c_str(), false);
    // The end is reported while the test pumps, so it waits up to 5 s for a 0.2 s tone.
    EXPECT_TRUE(audiotest::pumpUntil([&] { return finished == 1; }, 5.0));
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
}

TEST_F(SimpleAudioTest, BackgroundAndForegroundResumeOnlyWhatWasPaused)
{
    unsigned fx = engine->playEffect(a.c_str(), true);
    unsigned stopped = engine->playEffect(a.c_str(), true);
    // Stopped before the general pause, so this source is not among those that the later resume
    // may wake.
    engine->stopEffect(stopped);
    engine->playBackgroundMusic(music.c_str(), true);
    engine->pauseBackgroundMusic();
    engine->pauseAllEffects();
    engine->resumeBackgroundMusic();
    engine->resumeAllEffects();
    EXPECT_TRUE(engine->isBackgroundMusicPlaying());
    EXPECT_EQ(stateOf(fx), AL_PLAYING);
    EXPECT_EQ(stateOf(stopped), AL_STOPPED);
}

// Mute is set on the platform object while the music is driven through the LegacyAudio one. Both
// act on the same manager.
TEST_F(SimpleAudioTest, MuteStartsNoMusicAndUnmuteRestoresVolume)
{
    SimpleAudioEngine* platform = SimpleAudioEngine::sharedEngine();
    engine->setBackgroundMusicVolume(0.4f);
    platform->setMute(true);
    engine->playBackgroundMusic(music.c_str());
    EXPECT_FALSE(engine->isBackgroundMusicPlaying());
    platform->setMute(false);
    // Read from the player itself, not from the engine's getter, to show that the volume really
    // reaches it. The play made while muted started nothing but must have left a player to ask.
    EXPECT_FLOAT_EQ(manager()->backgroundMusic()->audioSourcePlayer()->getVolume(), 0.4f);
}

// This does not use the fixture, whose SetUp() clears the flag and fetches the engine, since here
// the flag must be set before the manager is configured.
TEST(AudioManagerModes, OtherAudioKeepsMusicOff)
{
    AudioSession* session = AudioSession::getInstance();
    session->setOtherAudioPlaying(true);
    CDAudioManager::configure(kAMM_FxPlusMusicIfNoOtherAudio);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateInitialised);
    EXPECT_FALSE(manager->willPlayBackgroundMusic());
    EXPECT_EQ(session->getCategory(), AudioSession::CategoryAmbient);
    std::string music = audiotest::writeTone("m.wav", 0.5, 22050, 1);
    manager->playBackgroundMusic(music, false);
    // The file is loaded even though it may not play; only the start is held back.
    EXPECT_EQ(manager->backgroundMusic()->state(), kLAS_Loaded);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());

    // The other-audio flag is still set during these cases, so modes 1, 3 and 4 allow music
    // regardless of it. Mode 9 ends up like mode 0. One manager runs through all the rows, each
    // switching from the mode before.
    struct Case
    {
        int mode;
        const char* category;
        bool music;
    } cases[] = {{0, AudioSession::CategoryAmbient, false},
                 {1, AudioSession::CategorySoloAmbient, true},
                 {3, AudioSession::CategoryPlayback, true},
                 {4, AudioSession::CategoryPlayAndRecord, true},
                 {9, AudioSession::CategoryAmbient, false}};
    for (const Case& c : cases) {
        manager->setMode(c.mode);
        EXPECT_EQ(session->getCategory(), c.category) << c.mode;
        EXPECT_EQ(manager->willPlayBackgroundMusic(), c.music) << c.mode;
    }
    session->setOtherAudioPlaying(false);
    audiotest::drainPool();
    CDAudioManager::end();
    EXPECT_EQ(CDAudioManager::sharedManagerState(), kAMStateUninitialised);
}

// An interruption takes the current context away, and its end brings OpenAL back in two steps: the
// session first, the context later.
TEST(AudioManagerInterruption, SuspendsAndRebuildsOpenAL)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    CDSoundEngine* engine = manager->soundEngine();
    std::string tone = audiotest::writeTone("i.wav", 0.2, 22050, 1);
    ASSERT_TRUE(engine->loadBuffer(0, tone));
    ALCcontext* before = engine->openALContext();

    AudioSession::getInstance()->beginInterruption();
    EXPECT_TRUE(manager->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // A second interruption notice during the first must change nothing.
    manager->audioSessionInterrupted();
    EXPECT_TRUE(manager->interrupted());

    // Two activations are refused before one succeeds. The time is taken around endInterruption()
    // alone, so at least 0.9 s shows that the retries and their waits happen inside that call and
    // block its thread.
    AudioSession::getInstance()->failNextActivations(2);
    auto start = std::chrono::steady_clock::now();
    AudioSession::getInstance()->endInterruption();
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 0.9);
    EXPECT_TRUE(AudioSession::getInstance()->isActive());
    EXPECT_FALSE(manager->interrupted());
    // The rebuild comes 150 ms later on the main thread.
    EXPECT_TRUE(audiotest::pumpUntil([&] { return alcGetCurrentContext() != nullptr; }, 3.0));
    EXPECT_NE(engine->openALContext(), nullptr);
    // The rebuild loses the buffers, so sound 0 has to be loaded again before it can play.
    EXPECT_FALSE(engine->validateBufferId(0));
    (void)before;
    // Resuming without an interruption does nothing.
    manager->audioSessionResumed();
    audiotest::drainPool();
    CDAudioManager::end();
}

TEST(AudioManagerResign, StopAndReplayContinuesMarkedChannels)
{
    CDAudioManager::configure(kAMM_FxPlusMusic);
    CDAudioManager* manager = CDAudioManager::sharedManager();
    manager->setResignBehavior(kAMRBStopPlay, true);
    std::string music = audiotest::writeTone("r.wav", 1.0, 22050, 1);
    manager->playBackgroundMusic(music, true);
    // Resigning pauses the music and marks it as paused by the system. Becoming active again uses
    // that mark to resume it and then clears it. The category drops to ambient in between and goes
    // back to solo ambient.
    AudioNotificationCenter::getInstance()->postNotification(UIApplicationWillResignActiveNotification);
    EXPECT_TRUE(manager->backgroundMusic()->systemPaused());
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(AudioSession::getInstance()->getCategory(), AudioSession::CategoryAmbient);
    AudioNotificationCenter::getInstance()->postNotification(UIApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_FALSE(manager->backgroundMusic()->systemPaused());
    EXPECT_EQ(AudioSession::getInstance()->getCategory(), AudioSession::CategorySoloAmbient);
    audiotest::drainPool();
    CDAudioManager::end();
}

} // namespace
