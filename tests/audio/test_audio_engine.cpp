// The audio engine facade over its OpenAL back end: instance ids and states,
// limits, finish callbacks on the main thread, caches and streaming.
#include "AudioTestSupport.h"

#include "talp/audio/AudioCache.h"
#include "talp/audio/AudioContextScope.h"
#include "talp/audio/AudioEngine.h"
#include "talp/audio/AudioEngineImpl.h"
#include "talp/audio/AudioWorkerPool.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using talp::experimental::AudioCache;
using talp::experimental::AudioEngine;
using talp::experimental::AudioProfile;

namespace {

// Gives each test a running engine, a mono tone of 0.15 s that ends quickly and a stereo tone of 1
// s that outlasts short waits. The engine is ended after each test, so ids start from 0 again. The
// states checked below are 0 before the start, 1 playing, 2 paused and -1 for an id without an
// instance.
class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AudioEngine::lazyInit());
        shortTone = audiotest::writeTone("short.wav", 0.15, 22050, 1);
        longTone = audiotest::writeTone("long.wav", 1.0, 22050, 2);
    }
    void TearDown() override
    {
        AudioEngine::stopAll();
        // The limit is put back to 32 so that a test which lowered it does not restrict the next
        // one.
        AudioEngine::setMaxAudioInstance(32);
        AudioEngine::end();
    }
    // Pumps the scheduler while it waits, because loading goes on in the background. An instance
    // that has already ended has state -1, so the wait then runs out and returns false.
    bool waitPlaying(int id)
    {
        return audiotest::pumpUntil([id] { return AudioEngine::getState(id) == 1; }, 5.0);
    }

    std::string shortTone;
    std::string longTone;
};

TEST_F(AudioEngineTest, PlayStartsFinishesAndCallsBackOnTheMainThread)
{
    int id = AudioEngine::play2d(shortTone);
    ASSERT_EQ(id, 0);
    // A decode that already finished starts the instance inside play2d.
    if (AudioEngine::getState(id) == 0)
        EXPECT_FLOAT_EQ(AudioEngine::getDuration(id), -1.0f);
    else
        EXPECT_EQ(AudioEngine::getState(id), 1);
    std::thread::id mainThread = std::this_thread::get_id();
    // Starts at -2 because 0 is a real id and -1 is the engine's answer for a refused play.
    int calledId = -2;
    std::string calledPath;
    bool onMain = false;
    AudioEngine::setFinishCallback(id, [&](int audioId, const std::string& path) {
        calledId = audioId;
        calledPath = path;
        onMain = std::this_thread::get_id() == mainThread;
        // The instance must already be gone when its callback runs, so a callback cannot rely on
        // querying the id it is given.
        EXPECT_EQ(AudioEngine::getState(audioId), -1);
    });
    ASSERT_TRUE(waitPlaying(id));
    // The file holds 3307 frames, which is 0.14998 s, hence the tolerance of a millisecond.
    EXPECT_NEAR(AudioEngine::getDuration(id), 0.15f, 0.001f);
    EXPECT_TRUE(audiotest::pumpUntil([&] { return calledId == id; }, 5.0));
    EXPECT_EQ(calledPath, shortTone);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(AudioEngine::getState(id), -1);
    // Ids are not reused while the back end lives.
    EXPECT_EQ(AudioEngine::play2d(shortTone), 1);
}

TEST_F(AudioEngineTest, UpdateRunsOnlyWhileInstancesExist)
{
    int id = AudioEngine::play2d(shortTone);
    ASSERT_GE(id, 0);
    ASSERT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getState(id) == -1; }, 5.0));
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    // The first instance has ended and the count is back at 0, so this play shows that an engine
    // that has fallen idle still carries a new instance to its end.
    int again = AudioEngine::play2d(shortTone);
    EXPECT_TRUE(audiotest::pumpUntil([again] { return AudioEngine::getState(again) == -1; }, 5.0));
}

TEST_F(AudioEngineTest, InstanceLimitOfTheEngine)
{
    // The accepted range is 1 to 32, so the values just outside both ends are refused.
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(0));
    EXPECT_FALSE(AudioEngine::setMaxAudioInstance(33));
    EXPECT_TRUE(AudioEngine::setMaxAudioInstance(2));
    EXPECT_EQ(AudioEngine::getMaxAudioInstance(), 2);
    EXPECT_GE(AudioEngine::play2d(longTone), 0);
    EXPECT_GE(AudioEngine::play2d(longTone), 0);
    // Nothing is pumped between the three plays and the tone lasts a second, so the first two
    // still hold their places when the third asks.
    EXPECT_EQ(AudioEngine::play2d(longTone), -1);
}

TEST_F(AudioEngineTest, ProfileLimitsInstancesAndDelay)
{
    AudioProfile profile;
    profile.name = "ui";
    profile.maxInstances = 1;
    profile.minDelay = 0.5;
    int first = AudioEngine::play2d(shortTone, false, 1.0f, &profile);
    ASSERT_GE(first, 0);
    EXPECT_EQ(AudioEngine::getProfile(first)->name, "ui");
    EXPECT_NE(AudioEngine::getProfile("ui"), nullptr);
    EXPECT_EQ(AudioEngine::getProfile("none"), nullptr);
    // Here both limits of the profile are broken: one instance exists and no time has passed.
    // Stopping the first one removes the instance limit as a cause, so the next refusal comes from
    // the delay alone.
    EXPECT_EQ(AudioEngine::play2d(shortTone, false, 1.0f, &profile), -1);
    AudioEngine::stop(first);
    // Still within the minimum delay of the last start.
    EXPECT_EQ(AudioEngine::play2d(shortTone, false, 1.0f, &profile), -1);
    // Slightly longer than the delay of 0.5 s, so the play that follows is clear of the boundary.
    audiotest::pumpFor(0.55);
    EXPECT_GE(AudioEngine::play2d(shortTone, false, 1.0f, &profile), 0);
}

TEST_F(AudioEngineTest, MissingFileIsRefusedWithoutARecord)
{
    EXPECT_EQ(AudioEngine::play2d(audiotest::fixtureDir() + "/nothing.wav"), -1);
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST_F(AudioEngineTest, UndecodableFilesEndThroughTheirCallback)
{
    // Both files exist, so play2d hands out an id before the content is known to be unusable: one
    // has no valid header, the other has three channels. The failure is then reported through the
    // finish callback, although nothing was played.
    std::vector<std::string> bad = {audiotest::writeGarbage("corrupt.wav"),
                                    audiotest::writeTone("three.wav", 0.1, 8000, 3)};
    for (const std::string& path : bad) {
        int id = AudioEngine::play2d(path);
        ASSERT_GE(id, 0) << path;
        bool called = false;
        AudioEngine::setFinishCallback(id, [&](int, const std::string&) { called = true; });
        EXPECT_TRUE(audiotest::pumpUntil([&] { return called; }, 5.0)) << path;
        EXPECT_EQ(AudioEngine::getState(id), -1);
    }
}

// A finish callback that calls back into the engine, from the loop of ended instances (a tone)
// and from the loop of instances that could not start (an undecodable file): ending the engine
// (a game that shuts sound down when its last effect ends) deletes the back end under its update.
TEST_F(AudioEngineTest, FinishCallbacksMayEndStopOrPlayAgain)
{
    // One action to perform from inside a finish callback. It receives the id of the other
    // instance of the pair, and engineEnds marks the case after which no instance may be left.
    // Ending and playing again is not marked, since the new tone may still be counted.
    struct Case
    {
        const char* name;
        std::function<void(int other)> call;
        bool engineEnds;
    };
    const std::string tone = shortTone;
    const Case cases[] = {
        {"end", [](int) { AudioEngine::end(); }, true},
        {"end_and_play_again",
         [tone](int) {
             AudioEngine::end();
             AudioEngine::play2d(tone);
         },
         false},
        {"stop_the_other", [](int other) { AudioEngine::stop(other); }, false},
        {"uncache_all", [](int) { AudioEngine::uncacheAll(); }, false},
    };
    const std::string files[] = {shortTone, audiotest::writeGarbage("corrupt_end.wav")};
    for (const std::string& file : files) {
        for (const Case& c : cases) {
            // The previous round ended the engine, so each combination of file and action starts a
            // new one.
            ASSERT_TRUE(AudioEngine::lazyInit());
            int first = AudioEngine::play2d(file);
            int second = AudioEngine::play2d(file);
            ASSERT_GE(first, 0);
            ASSERT_GE(second, 0);
            int calls = 0;
            for (int id : {first, second}) {
                const int other = id == first ? second : first;
                // The lambda refers to calls and c, which live for this round only. The stopAll
                // and end at the bottom of the round drop callbacks that have not run before those
                // variables go.
                AudioEngine::setFinishCallback(id, [&calls, &c, other](int, const std::string&) {
                    ++calls;
                    c.call(other);
                });
            }
            EXPECT_TRUE(audiotest::pumpUntil([&] { return calls > 0; }, 5.0)) << c.name << " " << file;
            // Further ticks after the first callback give the engine time to work with whatever
            // the nested call left behind, so an update that still used deleted state would have a
            // chance to show itself.
            audiotest::pumpFor(0.2);
            // One call is enough: ending the engine or stopping the other instance can remove the
            // second one before its own callback is due.
            EXPECT_GE(calls, 1) << c.name;
            if (c.engineEnds) {
                EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0) << c.name;
            }
            AudioEngine::stopAll();
            AudioEngine::end();
        }
    }
}

TEST_F(AudioEngineTest, VolumeLoopAndPauseBookKeeping)
{
    // Volumes are clamped to the range 0 to 1, at the start as well as later: 2.0 becomes 1.0, and
    // -3.0 below becomes 0.0.
    int id = AudioEngine::play2d(longTone, false, 2.0f);
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 1.0f);
    AudioEngine::setVolume(id, -3.0f);
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(id), 0.0f);
    EXPECT_FALSE(AudioEngine::isLoop(id));
    AudioEngine::setLoop(id, true);
    EXPECT_TRUE(AudioEngine::isLoop(id));
    ASSERT_TRUE(waitPlaying(id));
    // Resuming a playing instance changes nothing, and neither does the second pause of a paused
    // one further down.
    AudioEngine::resume(id);
    EXPECT_EQ(AudioEngine::getState(id), 1);
    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), 2);
    AudioEngine::pause(id);
    EXPECT_EQ(AudioEngine::getState(id), 2);
    AudioEngine::resumeAll();
    EXPECT_EQ(AudioEngine::getState(id), 1);
    AudioEngine::pauseAll();
    EXPECT_EQ(AudioEngine::getState(id), 2);
    // An id that was not handed out gets neutral answers, not an error: no loop, volume 0 and
    // state -1.
    EXPECT_FALSE(AudioEngine::isLoop(999));
    EXPECT_FLOAT_EQ(AudioEngine::getVolume(999), 0.0f);
    EXPECT_EQ(AudioEngine::getState(999), -1);
}

TEST_F(AudioEngineTest, LoopSetBeforeTheStartDecidesLooping)
{
    int id = AudioEngine::play2d(shortTone);
    AudioEngine::setLoop(id, true);
    ASSERT_TRUE(waitPlaying(id));
    // More than three times the length of the tone, so state 1 afterwards can come only from
    // looping.
    audiotest::pumpFor(0.5);
    EXPECT_EQ(AudioEngine::getState(id), 1);
    EXPECT_TRUE(AudioEngine::setCurrentTime(id, 0.1f));
    EXPECT_FALSE(AudioEngine::setCurrentTime(999, 0.1f));
}

TEST_F(AudioEngineTest, StopAllCallsNoCallbacks)
{
    bool called = false;
    for (int i = 0; i < 3; ++i) {
        int id = AudioEngine::play2d(shortTone);
        AudioEngine::setFinishCallback(id, [&](int, const std::string&) { called = true; });
    }
    AudioEngine::stopAll();
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
    // Longer than the 0.15 s tones, so a callback that had merely been delayed would have arrived
    // by now.
    audiotest::pumpFor(0.4);
    EXPECT_FALSE(called);
}

TEST_F(AudioEngineTest, StopBeforeReadyPlaysNothingAndFreesTheSource)
{
    AudioEngine::setMaxAudioInstance(32);
    std::vector<int> ids;
    // Fills all 32 places with looping instances, which do not end by themselves. They are stopped
    // without a tick in between, so the extra play below succeeds only if stopping gave a place
    // back at once.
    for (int i = 0; i < 32; ++i)
        ids.push_back(AudioEngine::play2d(longTone, true));
    for (int id : ids)
        ASSERT_GE(id, 0);
    for (int id : ids)
        AudioEngine::stop(id);
    EXPECT_GE(AudioEngine::play2d(longTone), 0);
    audiotest::pumpFor(0.2);
    // Just the last play may count: a stopped instance whose load finishes during the wait must
    // not come to life.
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 1);
}

TEST_F(AudioEngineTest, UncacheStopsTheInstancesOfThePath)
{
    int a = AudioEngine::play2d(longTone, true);
    int b = AudioEngine::play2d(longTone, true);
    // Only the first instance is waited for. The second may or may not have started, and uncache
    // has to end it in either state.
    ASSERT_TRUE(waitPlaying(a));
    AudioEngine::uncache(longTone);
    EXPECT_EQ(AudioEngine::getState(a), -1);
    EXPECT_EQ(AudioEngine::getState(b), -1);
    // The path stays usable after uncache, so playing it again works like a first play.
    int c = AudioEngine::play2d(longTone);
    EXPECT_TRUE(waitPlaying(c));
    AudioEngine::uncacheAll();
    EXPECT_EQ(AudioEngine::getPlayingAudioCount(), 0);
}

TEST_F(AudioEngineTest, OggFilesPlay)
{
    std::string ogg = audiotest::writeTone("tone.ogg", 0.3, 22050, 2, 16, "ogg");
    ASSERT_FALSE(ogg.empty());
    int id = AudioEngine::play2d(ogg);
    ASSERT_TRUE(waitPlaying(id));
    EXPECT_NEAR(AudioEngine::getDuration(id), 0.3f, 0.01f);
}

TEST_F(AudioEngineTest, LargeFilesStreamToTheEnd)
{
    // 1.5 s of 192 kHz stereo is above the whole-file limit.
    std::string big = audiotest::writeTone("big.wav", 1.5, 192000, 2);
    // 288000 frames of 4 bytes make 1152000 bytes, above the 1048576 that are still held whole.
    int id = AudioEngine::play2d(big);
    ASSERT_TRUE(waitPlaying(id));
    // Valid times lie from 0 up to, but not including, the duration, so 1.5 is refused for a file
    // of 1.5 s.
    EXPECT_FALSE(AudioEngine::setCurrentTime(id, -1.0f));
    EXPECT_FALSE(AudioEngine::setCurrentTime(id, 1.5f));
    bool finished = false;
    AudioEngine::setFinishCallback(id, [&](int, const std::string&) { finished = true; });
    EXPECT_TRUE(audiotest::pumpUntil([&] { return finished; }, 6.0));
}

TEST_F(AudioEngineTest, LoopingStreamWrapsItsTime)
{
    std::string big = audiotest::writeTone("bigloop.wav", 1.5, 192000, 2);
    int id = AudioEngine::play2d(big, true);
    ASSERT_TRUE(waitPlaying(id));
    // Seeks to 0.2 s before the end so that the wrap comes soon. The first wait sees the new
    // position take effect, the second sees the time fall back to the beginning, and the state
    // shows that the instance went on through the wrap.
    ASSERT_TRUE(AudioEngine::setCurrentTime(id, 1.3f));
    EXPECT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getCurrentTime(id) >= 1.3f; }, 3.0));
    EXPECT_TRUE(audiotest::pumpUntil([id] { return AudioEngine::getCurrentTime(id) < 0.5f; }, 3.0));
    EXPECT_EQ(AudioEngine::getState(id), 1);
}

// The engine's source that plays a queue of streamed buffers (0 when none does).
ALuint streamingSource()
{
    // OpenAL calls act on the current context, so the engine's own is made current for as long as
    // this scope lasts.
    talp::AudioContextScope scope(talp::experimental::AudioEngineImpl::alContext());
    // Source names are found by trying small numbers. The first streaming source is returned, so a
    // caller must have just one streamed instance playing to know which it got.
    for (ALuint s = 1; s < 256; ++s) {
        if (!alIsSource(s)) continue;
        ALint type = 0;
        alGetSourcei(s, AL_SOURCE_TYPE, &type);
        if (type == AL_STREAMING) return s;
    }
    // Clears a pending error so that it is not blamed on a later OpenAL call.
    alGetError();
    return 0;
}

ALint engineSourceState(ALuint source)
{
    talp::AudioContextScope scope(talp::experimental::AudioEngineImpl::alContext());
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

TEST_F(AudioEngineTest, AStreamWhoseQueuePlayedOutPlaysOn)
{
    // A refill thread late on a busy machine finds every queued buffer played and the source
    // stopped by itself, which a stop of the source here does on purpose.
    std::string big = audiotest::writeTone("bigstarve.wav", 1.5, 192000, 2);
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "looping" : "once");
        int id = AudioEngine::play2d(big, loop);
        ASSERT_TRUE(waitPlaying(id));
        const ALuint source = streamingSource();
        ASSERT_NE(source, 0u);
        {
            // The inner block ends the context scope before the scheduler runs the engine's
            // update.
            talp::AudioContextScope scope(talp::experimental::AudioEngineImpl::alContext());
            alSourceStop(source);
        }
        // The engine's update looks at once, before the refill thread comes round.
        talp::Director::getInstance()->getScheduler()->update(0.06f);
        // A stopped source alone must not be taken for the end of the sound: the stream still has
        // data to play, so the instance has to remain in state 1.
        EXPECT_EQ(AudioEngine::getState(id), 1);
        const float before = AudioEngine::getCurrentTime(id);
        // The source has to be started again without any call from here, and the wait below then
        // checks that its time moves on and not merely its state.
        EXPECT_TRUE(audiotest::pumpUntil([source] { return engineSourceState(source) == AL_PLAYING; }, 3.0));
        EXPECT_EQ(AudioEngine::getState(id), 1);
        EXPECT_TRUE(audiotest::pumpUntil([id, before] { return AudioEngine::getCurrentTime(id) > before; }, 3.0));
        EXPECT_EQ(AudioEngine::getState(id), 1);
        AudioEngine::stop(id);
        // Stopped by the engine, it stays so.
        audiotest::pumpFor(0.3);
        EXPECT_NE(engineSourceState(source), AL_PLAYING);
    }
}

TEST(AudioCacheLimits, WholeFileLimitAndBufferSizes)
{
    ASSERT_TRUE(AudioEngine::lazyInit());
    // The limit is 1048576 bytes of 16-bit samples. In mono that is 524288 frames, and one frame
    // more must stream; in stereo 262145 frames take 1048580 bytes and are over it as well.
    struct Case
    {
        const char* name;
        double seconds;
        int rate;
        int channels;
        bool streaming;
    } cases[] = {
        {"exact.wav", 524288.0 / 8000, 8000, 1, false},
        {"over.wav", 524289.0 / 8000, 8000, 1, true},
        {"stereo44.wav", 262145.0 / 44100, 44100, 2, true},
    };
    for (const Case& c : cases) {
        AudioCache cache;
        cache._fileFullPath = audiotest::writeTone(c.name, c.seconds, c.rate, c.channels);
        // Called directly on this thread, so the results can be checked as soon as it returns,
        // without pumping.
        cache.readDataTask();
        EXPECT_TRUE(cache.isReady()) << c.name;
        EXPECT_EQ(cache.isStreaming(), c.streaming) << c.name;
        if (c.streaming) {
            // A queue buffer holds a tenth of a second: 800 frames or 1600 bytes for over.wav,
            // 4410 frames or 17640 bytes for stereo44.wav.
            EXPECT_EQ(cache._queueBufferFrames, static_cast<uint32_t>(c.rate / 10)) << c.name;
            EXPECT_EQ(cache._queueBufferBytes, cache._queueBufferFrames * 2u * c.channels) << c.name;
        } else {
            EXPECT_EQ(cache._dataSize, 1048576) << c.name;
            EXPECT_EQ(cache._bytesRead, cache._dataSize) << c.name;
        }
    }
    AudioCache shortCache;
    shortCache._fileFullPath = audiotest::writeTone("tiny.wav", 0.05, 44100, 2);
    shortCache.readDataTask();
    EXPECT_TRUE(shortCache.isReady());
    EXPECT_EQ(shortCache._bytesRead, shortCache._dataSize);
    AudioEngine::end();
}

TEST(AudioCacheLimits, RatesOfAFewHertzAreReadToTheEnd)
{
    // Under 10 Hz a queue buffer's tenth of a second holds no whole frame, under 4 Hz neither
    // does the first chunk: a read by chunks of none never ended.
    ASSERT_TRUE(AudioEngine::lazyInit());
    struct Case
    {
        const char* name;
        int rate;
        int channels;
        int frames;
        bool streaming;
    } cases[] = {
        {"rate1.wav", 1, 1, 40, false},
        {"rate3.wav", 3, 2, 41, false},
        {"rate5stream.wav", 5, 1, 524289, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cache = std::make_shared<AudioCache>();
        cache->_fileFullPath = audiotest::writeTone(c.name, double(c.frames) / c.rate, c.rate, c.channels);
        ASSERT_FALSE(cache->_fileFullPath.empty());
        std::atomic<bool> done{false};
        // The read runs on its own thread so that one which does not end fails the test instead of
        // hanging it. The thread shares ownership of the cache but only refers to done, so it must
        // be joined before this round ends.
        std::thread reader([cache, &done] {
            cache->readDataTask();
            done = true;
        });
        // Waits at most 1000 times 10 ms, about ten seconds.
        for (int waited = 0; waited < 1000 && !done; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(done.load()) << "the read did not end";
        // Cancelling comes before the join, which would otherwise wait forever on a read that is
        // stuck.
        cache->cancelRead();
        reader.join();
        EXPECT_TRUE(cache->isReady());
        EXPECT_EQ(cache->isStreaming(), c.streaming);
        // At 5 Hz a tenth of a second is 5 / 10 = 0 frames in integers, so the buffer is raised to
        // one. The whole files must be read completely: 41 stereo frames are 164 bytes.
        if (c.streaming)
            EXPECT_EQ(cache->_queueBufferFrames, 1u);
        else
            EXPECT_EQ(cache->_bytesRead, int64_t(c.frames) * 2 * c.channels);
    }
    AudioEngine::end();
}

TEST(AudioWorkerPool, GrowsByOneWhenAllWorkersAreBusy)
{
    talp::experimental::AudioWorkerPool pool;
    EXPECT_EQ(pool.threadCount(), 6);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> running{0};
    // Each task counts itself and then blocks, which keeps its worker busy. The wait checks
    // release first, so a task that starts after the notification does not sleep forever.
    auto task = [&]() {
        ++running;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    };
    for (int i = 0; i < 6; ++i)
        pool.addTask(task);
    // All six must be inside their task before the seventh is added; otherwise it could meet a
    // worker that is still free and the pool would have no reason to grow.
    EXPECT_TRUE(audiotest::pumpUntil([&] { return running.load() == 6; }, 5.0));
    pool.addTask(task);
    EXPECT_EQ(pool.threadCount(), 7);
    EXPECT_TRUE(audiotest::pumpUntil([&] { return running.load() == 7; }, 5.0));
    {
        // The flag changes under the mutex so that a worker cannot miss the notification between
        // checking it and going to sleep.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // The pool is declared before the mutex and the condition variable, so its destructor runs
    // after theirs. Destroying it here happens while both still exist.
    pool.destroy();
}

TEST(AudioEngineNoDevice, PlaysAreRefused)
{
    // In a normal run the test starts the program again without output and reports that result.
    // The child, seeing the variable set, skips this branch and does the real checks.
    if (!audiotest::noDeviceProcess()) {
        EXPECT_TRUE(audiotest::runWithoutDevice("AudioEngineNoDevice.*"));
        return;
    }
    EXPECT_FALSE(AudioEngine::lazyInit());
    std::string tone = audiotest::writeTone("t.wav", 0.1, 8000, 1);
    EXPECT_EQ(AudioEngine::play2d(tone), -1);
    EXPECT_EQ(AudioEngine::getState(0), -1);
    // With no back end started, these calls must still return normally.
    AudioEngine::stopAll();
    AudioEngine::uncacheAll();
    AudioEngine::end();
}

} // namespace
