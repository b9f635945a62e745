// Without a sound device the program logs one line about it at the first sound (OpenAL's
// own complaint stays out of the log) and goes on without sounds; an effect that does not
// play answers 0xFEEDBAB. With one, a sound's end reaches its script through the frame loop,
// once, and not while the director is paused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "MonoWav.h"
#include "ProgramRun.h"

using namespace shell_test;

namespace {

// A tenth of a second of 8 kHz mono 16-bit silence.
std::string silentWav()
{
    return monoWav(1, 8000, 16, std::string(800 * 2, '\0'));
}

const char* const kSoundBundle = R"lua(
local audio = tp.SimpleAudioEngine:getInstance()
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 or frames == 4 then release_print('sound: played ' .. tostring(audio:playEffect('res/tone.wav'))) end
  if frames == 6 then release_print('sound: missing ' .. string.format('0x%X', audio:playEffect('res/missing.wav'))) end
end, 0)
)lua";

TEST(SoundDevice, NoDeviceLogsOneLine)
{
    const std::string bundle = writeBundle("sound_device", kSoundBundle);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/tone.wav", silentWav()));
    // No sound server and no ALSA device: the test's own, whatever the machine has.
    ProgramRun run({bundle, "--headless", "--frames", "10"},
                   {"ALSA_CONFIG_PATH=/nonexistent", "PULSE_SERVER=unix:/nonexistent", "ALSOFT_DRIVERS=alsa"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    size_t ours = 0, openal = 0, played = 0;
    for (const std::string& line : run.lines()) {
        ours += line == "audio: no sound device could be opened; sounds are not played";
        openal += line.find("AL lib") != std::string::npos || line.find("ALSOFT") != std::string::npos ||
                  line.find("ALSA") != std::string::npos;
        played += line.find("sound: played") != std::string::npos;
    }
    EXPECT_EQ(ours, 1u) << run.output();
    EXPECT_EQ(openal, 0u) << run.output();
    EXPECT_EQ(played, 2u) << run.output();
    // As the reference notes: nothing plays, so the id says so.
    EXPECT_NE(run.output().find("sound: missing 0xFEEDBAB"), std::string::npos) << run.output();
}

// The tone (0.1 s) is played and the director paused as soon as it sounds; it resumes once a
// second or two have passed, long after the tone has ended, and only then may its end be reported.
const char* const kPausedSoundBundle = R"lua(
local audio = tpexp.AudioEngine
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local frames, finished, id, pausedAt = 0, 0, nil, nil
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then
    id = audio:play2d('res/tone.wav')
    audio:setFinishCallback(id, function()
      finished = finished + 1
      release_print('sound: finished ' .. finished .. (pausedAt and ' while paused' or ''))
    end)
  end
  -- Paused once it sounds: its start comes through the main-thread queue, which waits too.
  if id and audio:getState(id) == 1 and finished == 0 and frames < 30 then
    id = nil
    director:pause()
    pausedAt = os.time()
  end
  if finished > 0 and frames > 30 then director:endToLua() end
end, 0)
-- Drawn frames go on while paused.
local afterDraw = tp.EventListenerCustom:create('director_after_draw', function()
  if pausedAt and os.time() >= pausedAt + 2 then
    release_print('sound: resumed, finished ' .. finished)
    pausedAt = nil
    director:resume()
  end
end)
director:getEventDispatcher():addEventListenerWithFixedPriority(afterDraw, 1)
)lua";

TEST(SoundDevice, ASoundsEndReachesItsScriptOnceAndNotWhilePaused)
{
    const std::string bundle = writeBundle("sound_paused", kPausedSoundBundle);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/tone.wav", silentWav()));
    ProgramRun run({bundle, "--headless"}, {"ALSOFT_DRIVERS=null"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(60)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("sound: resumed, finished 0"), std::string::npos) << out;
    EXPECT_NE(out.find("sound: finished 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("while paused"), std::string::npos) << out;
    EXPECT_EQ(out.find("sound: finished 2"), std::string::npos) << out;
}

} // namespace
