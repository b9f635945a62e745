// Both audio engines in one process: each keeps its own OpenAL context, and neither engine's
// use of it (the legacy engine makes its own current and leaves it so) reaches the other.
#include "AudioTestSupport.h"

#include "talp/audio/AudioContextScope.h"
#include "talp/audio/AudioEngine.h"
#include "talp/audio/AudioEngineImpl.h"
#include "talp/audio/SimpleAudioEngine.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <thread>

using talp::experimental::AudioEngine;

namespace {

class TwoEngines : public ::testing::Test
{
protected:
    void SetUp() override
    {
        effect = audiotest::writeTone("two-fx.wav", 0.2, 22050, 1);
        // Held whole in one buffer, and long enough to be streamed from the file.
        held = audiotest::writeTone("two-held.wav", 2.0, 22050, 2);
        streamed = audiotest::writeTone("two-streamed.wav", 8.0, 44100, 2);
        ASSERT_FALSE(effect.empty());
        ASSERT_FALSE(held.empty());
        ASSERT_FALSE(streamed.empty());
    }
    void TearDown() override
    {
        AudioEngine::stopAll();
        AudioEngine::end();
        audiotest::drainPool();
        LegacyAudio::SimpleAudioEngine::end();
    }
    std::string effect, held, streamed;
};

TEST_F(TwoEngines, LoopingMusicKeepsPlayingWhenTheSimpleEngineStartsInTheSameFrame)
{
    for (const std::string* music : {&held, &streamed}) {
        SCOPED_TRACE(*music);
        ASSERT_TRUE(AudioEngine::lazyInit());
        int finished = 0;
        // The music is still loading on a worker when the simple engine makes its context.
        const int id = AudioEngine::play2d(*music, true);
        ASSERT_GE(id, 0);
        AudioEngine::setFinishCallback(id, [&](int, const std::string&) { ++finished; });
        LegacyAudio::SimpleAudioEngine::getInstance()->playEffect(effect.c_str());
        ASSERT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getState(id) == 1; }, 5.0));
        // Past the effect and some updates: a music sent to the other context is ended here.
        audiotest::pumpFor(0.6);
        EXPECT_EQ(AudioEngine::getState(id), 1);
        EXPECT_EQ(finished, 0);
        EXPECT_GT(AudioEngine::getCurrentTime(id), 0.0f);
        // The simple engine's context is still the process's current one: its own calls work.
        EXPECT_NE(alcGetCurrentContext(), nullptr);
        EXPECT_NE(alcGetCurrentContext(), talp::experimental::AudioEngineImpl::alContext());
        LegacyAudio::SimpleAudioEngine::getInstance()->playEffect(effect.c_str());
        audiotest::pumpFor(0.3);
        EXPECT_EQ(AudioEngine::getState(id), 1);
        AudioEngine::stop(id);
        EXPECT_EQ(AudioEngine::getState(id), -1);
        AudioEngine::end();
        audiotest::drainPool();
        LegacyAudio::SimpleAudioEngine::end();
    }
}

TEST_F(TwoEngines, TheSimpleEngineStartedFirstKeepsItsContextCurrent)
{
    LegacyAudio::SimpleAudioEngine::getInstance()->playEffect(effect.c_str());
    ALCcontext* legacy = alcGetCurrentContext();
    ASSERT_NE(legacy, nullptr);
    ASSERT_TRUE(AudioEngine::lazyInit());
    const int id = AudioEngine::play2d(held, true);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getState(id) == 1; }, 5.0));
    EXPECT_EQ(alcGetCurrentContext(), legacy);
    audiotest::pumpFor(0.3);
    EXPECT_EQ(AudioEngine::getState(id), 1);
    // The new engine gone, the legacy one still finds its own context.
    AudioEngine::end();
    EXPECT_EQ(alcGetCurrentContext(), legacy);
}

TEST_F(TwoEngines, PauseAndResumeReachTheAudioEnginesSoundWhileTheSimpleEnginesContextIsCurrent)
{
    for (const std::string* music : {&held, &streamed}) {
        SCOPED_TRACE(*music);
        LegacyAudio::SimpleAudioEngine::getInstance()->playEffect(effect.c_str());
        ALCcontext* legacy = alcGetCurrentContext();
        ASSERT_NE(legacy, nullptr);
        ASSERT_TRUE(AudioEngine::lazyInit());
        const int id = AudioEngine::play2d(*music, true);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getState(id) == 1; }, 5.0));
        ASSERT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getCurrentTime(id) > 0.0f; }, 3.0));
        ASSERT_EQ(alcGetCurrentContext(), legacy);
        AudioEngine::pause(id);
        EXPECT_EQ(AudioEngine::getState(id), 2);
        // A pause sent to the other context leaves the sound playing: its time goes on. (A
        // refill round that began before the pause has ended by the first reading.)
        audiotest::pumpFor(0.3);
        const float paused = AudioEngine::getCurrentTime(id);
        audiotest::pumpFor(0.5);
        EXPECT_FLOAT_EQ(AudioEngine::getCurrentTime(id), paused);
        EXPECT_EQ(alcGetCurrentContext(), legacy);
        AudioEngine::resume(id);
        EXPECT_EQ(AudioEngine::getState(id), 1);
        EXPECT_TRUE(audiotest::pumpUntil([id, paused] { return AudioEngine::getCurrentTime(id) > paused; }, 3.0));
        EXPECT_EQ(AudioEngine::getState(id), 1);
        EXPECT_EQ(alcGetCurrentContext(), legacy);
        AudioEngine::stop(id);
        AudioEngine::end();
        audiotest::drainPool();
        LegacyAudio::SimpleAudioEngine::end();
    }
}

TEST(AudioContextScope, PutsBackWhatWasCurrentOnThisThreadOnly)
{
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(device, nullptr);
    ALCcontext* a = alcCreateContext(device, nullptr);
    ALCcontext* b = alcCreateContext(device, nullptr);
    ASSERT_TRUE(a && b);
    alcMakeContextCurrent(a);
    ALuint sourceInB = 0;
    {
        talp::AudioContextScope scope(b);
        EXPECT_TRUE(scope.active());
        EXPECT_EQ(alcGetCurrentContext(), b);
        alGenSources(1, &sourceInB);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_EQ(alIsSource(sourceInB), AL_TRUE);
        if (talp::AudioContextScope::perThread()) {
            // Another thread still sees the process's context.
            ALCcontext* seen = nullptr;
            std::thread([&seen] { seen = alcGetCurrentContext(); }).join();
            EXPECT_EQ(seen, a);
        }
        {
            talp::AudioContextScope inner(b);
            EXPECT_EQ(alcGetCurrentContext(), b);
        }
        EXPECT_EQ(alcGetCurrentContext(), b);
    }
    EXPECT_EQ(alcGetCurrentContext(), a);
    {
        talp::AudioContextScope none(nullptr);
        EXPECT_FALSE(none.active());
        EXPECT_EQ(alcGetCurrentContext(), a);
    }
    {
        talp::AudioContextScope scope(b);
        alDeleteSources(1, &sourceInB);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(a);
    alcDestroyContext(b);
    alcCloseDevice(device);
}

} // namespace
