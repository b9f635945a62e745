// Interpolation curves and the property modifiers driven by caller-supplied progress.
#include "AudioTestSupport.h"

#include "talp/audio/CDAudioManager.h"
#include "talp/audio/CDFloatInterpolator.h"
#include "talp/audio/CDPropertyModifier.h"
#include "talp/audio/CDSoundEngine.h"
#include "talp/audio/CDSoundSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talp;

// The S-curve follows 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625. Progress above 1
// gives the end value. The rising exponential reaches just 0.999 short of the end and jumps to 1
// there. An unknown type such as 7 yields 0 until progress is complete, then the end value.
TEST(FloatInterpolator, CurvesReachTheirTargets)
{
    struct Case
    {
        int type;
        float start, end, t, expected;
    } cases[] = {
        {kIT_Linear, 1.0f, 0.0f, 0.25f, 0.75f},
        {kIT_Linear, 1.0f, 0.0f, 1.0f, 0.0f},
        {kIT_Linear, 1.0f, 0.0f, 1.5f, 0.0f},
        {kIT_SCurve, 0.0f, 1.0f, 0.5f, 0.5f},
        {kIT_SCurve, 0.0f, 1.0f, 0.25f, 0.15625f},
        {kIT_Exponential, 0.0f, 1.0f, 0.0f, 0.0f},
        {kIT_Exponential, 0.0f, 1.0f, 0.9999999f, 0.999f},
        {kIT_Exponential, 0.0f, 1.0f, 1.0f, 1.0f},
        {kIT_Exponential, 1.0f, 0.0f, 0.1f, 0.5f},
        {7, 0.2f, 0.9f, 0.5f, 0.0f},
        {7, 0.2f, 0.9f, 1.0f, 0.9f},
    };
    for (const Case& c : cases) {
        CDFloatInterpolator interpolator(c.type, c.start, c.end);
        EXPECT_NEAR(interpolator.interpolate(c.t), c.expected, 1e-5f) << c.type << " at " << c.t;
    }
    CDFloatInterpolator linear(kIT_Linear, 0.0f, 0.4f);
    // NaN fails every ordered comparison, so it needs a defined result; here it counts as
    // complete.
    EXPECT_EQ(linear.interpolate(std::numeric_limits<float>::quiet_NaN()), 0.4f);
}

// Provides the shared audio manager with a half-second tone loaded as sound 0, and ends the
// manager after each test so that gains and modes do not carry over.
class ModifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = CDAudioManager::sharedManager();
        ASSERT_TRUE(manager->soundEngine()->functioning());
        tone = audiotest::writeTone("mod.wav", 0.5, 22050, 1);
        ASSERT_TRUE(manager->soundEngine()->loadBuffer(0, tone));
    }
    void TearDown() override
    {
        // Autoreleased objects are let go first, while the manager and its sound engine still
        // exist.
        audiotest::drainPool();
        CDAudioManager::end();
    }
    CDAudioManager* manager = nullptr;
    std::string tone;
};

TEST_F(ModifierTest, SoundSourceFaderPannerAndPitchBender)
{
    CDSoundSource* source = manager->soundEngine()->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    CDSoundSourceFader* fader = CDSoundSourceFader::create(source, kIT_Linear, 1.0f, 0.0f);
    ASSERT_NE(fader, nullptr);
    fader->modify(0.25f);
    EXPECT_NEAR(source->gain(), 0.75f, 1e-6f);
    EXPECT_TRUE(source->play());
    fader->setStopTargetWhenComplete(true);
    // Completion sets the end value and, with the flag on, also stops the source.
    fader->modify(1.0f);
    EXPECT_EQ(source->gain(), 0.0f);
    EXPECT_FALSE(source->isPlaying());

    CDSoundSourcePanner* panner = CDSoundSourcePanner::create(source, kIT_Linear, -1.0f, 1.0f);
    panner->modify(0.75f);
    // Three quarters of the way from -1 to 1 is -1 + 2 * 0.75 = 0.5.
    EXPECT_NEAR(source->pan(), 0.5f, 1e-6f);
    CDSoundSourcePitchBender* bender = CDSoundSourcePitchBender::create(source, kIT_SCurve, 1.0f, 2.0f);
    bender->modify(0.5f);
    EXPECT_NEAR(source->pitch(), 1.5f, 1e-6f);
    bender->setEndValue(0.3f);
    EXPECT_FLOAT_EQ(bender->endValue(), 0.3f);
    // The end value can be changed after creation, and progress beyond 1 lands exactly on the new
    // one.
    bender->modify(2.0f);
    EXPECT_NEAR(source->pitch(), 0.3f, 1e-6f);
    // A modifier refuses a target of another kind.
    EXPECT_EQ(CDSoundSourceFader::create(manager->soundEngine(), kIT_Linear, 0.0f, 1.0f), nullptr);
}

TEST_F(ModifierTest, EngineFaderReachesItsTargetOverSteps)
{
    CDSoundEngine* engine = manager->soundEngine();
    CDSoundEngineFader* fader = CDSoundEngineFader::create(engine, kIT_Exponential, 1.0f, 0.0f);
    ASSERT_NE(fader, nullptr);
    // Lies above the starting gain of 1, so the first comparison holds. From then on the gain must
    // fall strictly at each step, reaching exactly 0 at the last.
    float previous = 2.0f;
    for (int step = 0; step <= 10; ++step) {
        fader->modify(step / 10.0f);
        EXPECT_LT(engine->masterGain(), previous);
        previous = engine->masterGain();
    }
    EXPECT_EQ(engine->masterGain(), 0.0f);
}

TEST_F(ModifierTest, LongAudioFaderPausesSoTheChannelCanResume)
{
    std::string music = audiotest::writeTone("music.wav", 1.0, 22050, 2);
    manager->setMode(kAMM_FxPlusMusic);
    manager->playBackgroundMusic(music, true);
    CDLongAudioSource* channel = manager->backgroundMusic();
    ASSERT_TRUE(channel->isPlaying());
    CDLongAudioSourceFader* fader = CDLongAudioSourceFader::create(channel, kIT_Linear, 1.0f, 0.2f);
    fader->setStopTargetWhenComplete(true);
    fader->modify(0.5f);
    // Halfway from 1 to 0.2 is 1 - 0.8 * 0.5 = 0.6.
    EXPECT_NEAR(channel->volume(), 0.6f, 1e-6f);
    fader->modify(1.0f);
    EXPECT_FLOAT_EQ(channel->volume(), 0.2f);
    // For long audio, completion pauses the channel where a sound source would be stopped, which
    // is what lets the resume below continue it.
    EXPECT_TRUE(channel->paused());
    EXPECT_FALSE(channel->isPlaying());
    manager->resumeBackgroundMusic();
    EXPECT_TRUE(channel->isPlaying());
}
