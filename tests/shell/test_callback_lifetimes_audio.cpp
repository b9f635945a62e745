// Finish callbacks of the audio engine that call back into it, under the program: a game that
// shuts sound down when its last effect ends, or stops and plays again from the callback, for
// a sound that played to its end and for one that could not start. The frames go on, playing
// again and collecting garbage, to the script's end.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "MonoWav.h"
#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace callback_lifetimes_audio {

// A tenth of a second of a 16-bit tone.
std::string shortTone()
{
    const uint32_t rate = 22050;
    std::string data;
    for (uint32_t i = 0; i < rate / 10; ++i) {
        const auto v = int16_t(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
        data.push_back(char(v & 0xFF));
        data.push_back(char((v >> 8) & 0xFF));
    }
    return monoWav(1, rate, 16, data);
}

// main.lua: two sounds of `file` start together, each with the case's finish callback
// (`onFinish(id, other)`); 30 frames after the first callback the script plays once more,
// waits for that one too and ends. The frame count bounds a run that hangs.
std::string bundleFor(const std::string& file, const std::string& onFinish)
{
    return R"lua(
local audio = tpexp.AudioEngine
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local file = ')lua" +
           file + R"lua('
local finished, again, since = 0, nil, nil
)lua" + onFinish +
           R"lua(
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  collectgarbage()
  if frames == 2 then
    local first = audio:play2d(file)
    local second = audio:play2d(file)
    audio:setFinishCallback(first, function(id) finished = finished + 1 onFinish(id, second) end)
    audio:setFinishCallback(second, function(id) finished = finished + 1 onFinish(id, first) end)
  end
  if finished > 0 and not since then since = frames end
  if since and not again and frames >= since + 30 then
    again = audio:play2d(file)
    audio:setFinishCallback(again, function() release_print('played again') end)
  end
  if again and audio:getState(again) == -1 then
    release_print('finished ' .. tostring(finished > 0))
    director:endToLua()
  end
  if frames > 20000 then
    release_print('gave up')
    director:endToLua()
  end
end, 0)
)lua";
}

struct AudioCase
{
    const char* name;
    const char* onFinish;
};

void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.name;
}

const AudioCase kCases[] = {
    {"ends_the_engine", "local function onFinish() audio['end'](audio) end"},
    {"ends_the_engine_and_plays_again", "local function onFinish() audio['end'](audio) audio:play2d(file) end"},
    {"stops_the_other", "local function onFinish(id, other) audio:stop(other) end"},
    {"uncaches_everything", "local function onFinish() audio:uncacheAll() end"},
    {"ends_the_engine_and_the_simple_engine",
     "local function onFinish() audio['end'](audio) tp.SimpleAudioEngine:getInstance():destroyInstance() end"},
};

class CallbackLifetimesAudio : public testing::TestWithParam<AudioCase>
{
};

TEST_P(CallbackLifetimesAudio, AFinishCallbackMayCallTheEngineBack)
{
    const AudioCase& c = GetParam();
    // A tone that plays to its end, and a file no decoder opens, which ends before it starts.
    for (const char* file : {"res/tone.wav", "res/broken.wav"}) {
        const std::string bundle = writeBundle(std::string("callback_audio_") + c.name, bundleFor(file, c.onFinish));
        ASSERT_FALSE(bundle.empty());
        ASSERT_TRUE(writeFile(bundle + "/res/tone.wav", shortTone()));
        ASSERT_TRUE(writeFile(bundle + "/res/broken.wav", "RIFF but not a wave file"));
        ProgramRun run({bundle, "--headless", "--frames", "100000"}, {"DISPLAY=", "ALSOFT_DRIVERS=null"});
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << file << "\n" << run.output();
        const std::string out = run.output();
        EXPECT_NE(out.find("finished true"), std::string::npos) << file << "\n" << out;
        EXPECT_NE(out.find("played again"), std::string::npos) << file << "\n" << out;
    }
}

INSTANTIATE_TEST_SUITE_P(, CallbackLifetimesAudio, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

} // namespace callback_lifetimes_audio
