// Both audio engines driven by a script, read from the input: sounds played (a tone of a few
// milliseconds that ends while the input runs, a file no decoder opens), stopped, paused,
// resumed, uncached, the engines ended and started again, and finish callbacks that carry steps
// of their own (a length byte and that many bytes, taken when the callback is set), so that
// they stop, play, uncache or end the engine inside its own update. Each step is a byte and its
// operands:
//   0 play a file into id slot s, looping or not   5 end the engine
//   1 stop an id, or every sound                   6 volume, loop, time or state of an id
//   2 pause or resume an id, or all                7 the simple engine: play, stop, preload or
//   3 set an id's finish callback                     unload an effect, play or stop music,
//   4 uncache a file, or every file                   or end it
//                                                  8 collect garbage
//                                                  9 draw a frame
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, leak or touch freed memory.
#include "FuzzScriptSteps.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

const char kScript[] = R"(
local director = tp.Director:getInstance()
local audio = tpexp.AudioEngine
local ids = {}
local kIds, kSteps = 4, 120
local seq = fuzzSequence(kSteps)
local byte, callbackSteps = seq.byte, seq.callbackSteps
local files = {fuzzTone, fuzzBroken}

local function anyFile() return files[byte() % #files + 1] end
local function anyId() return ids[byte() % kIds] or -1 end
local function simple() return tp.SimpleAudioEngine:getInstance() end

local ops = {
    [0] = function()
        ids[byte() % kIds] = audio:play2d(anyFile(), byte() % 4 == 0)
    end,
    function()
        if byte() % 3 == 0 then audio:stopAll() else audio:stop(anyId()) end
    end,
    function()
        local how, id = byte() % 4, anyId()
        if how == 0 then audio:pause(id) elseif how == 1 then audio:resume(id)
        elseif how == 2 then audio:pauseAll() else audio:resumeAll() end
    end,
    function()
        local id = anyId()
        local run = callbackSteps()
        audio:setFinishCallback(id, function() run() end)
    end,
    function()
        if byte() % 2 == 0 then audio:uncache(anyFile()) else audio:uncacheAll() end
    end,
    function() audio['end'](audio) end,
    function()
        local how, id = byte() % 4, anyId()
        if how == 0 then audio:setVolume(id, byte() / 128)
        elseif how == 1 then audio:setLoop(id, byte() % 2 == 0)
        elseif how == 2 then audio:setCurrentTime(id, byte() / 1024)
        else audio:getState(id) end
    end,
    function()
        local how = byte() % 6
        if how == 0 then simple():playEffect(anyFile())
        elseif how == 1 then simple():stopAllEffects()
        elseif how == 2 then simple():preloadEffect(anyFile())
        elseif how == 3 then simple():unloadEffect(anyFile())
        elseif how == 4 then simple():playMusic(anyFile(), byte() % 2 == 0)
        else simple():destroyInstance() end
    end,
    function() collectgarbage() end,
    function() end, -- a frame: the caller returns to draw it
}
seq.setOps(ops, 9) -- 9 draws a frame

function fuzzBegin(input)
    seq.begin(input)
    ids = {}
    director:replaceScene(tp.Scene:create())
end

fuzzSteps = seq.steps

-- Stops what the input started; the engines stay for the next input, as a game's do.
function fuzzEnd()
    seq.finish()
    ids = {}
    audio:stopAll()
    simple():stopMusic()
    simple():stopAllEffects()
    director:replaceScene(tp.Scene:create())
end
)";

// Four milliseconds of a 16-bit tone: it ends within a few frames of the input.
std::string toneWav()
{
    const uint32_t rate = 22050, samples = 88;
    std::string wav = "RIFF";
    auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&wav](uint16_t v) {
        wav.push_back(char(v & 0xFF));
        wav.push_back(char(v >> 8));
    };
    u32(36 + samples * 2);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        u16(uint16_t(int16_t(8000 * std::sin(0.125 * i))));
    return wav;
}

fuzz::ScriptSteps g_steps;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No sound card: OpenAL mixes into nothing, in real time.
    setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string tone = toneWav();
    const std::string broken = "RIFF but not a wave file";
    const std::string tonePath = fuzz::writeInput(reinterpret_cast<const uint8_t*>(tone.data()), tone.size(), ".wav");
    const std::string brokenPath =
        fuzz::writeInput(reinterpret_cast<const uint8_t*>(broken.data()), broken.size(), "-broken.wav");
    if (tonePath.empty() || brokenPath.empty()) __builtin_trap();
    // The mixer and the decoding workers run in real time: a frame waits a little for them.
    g_steps.afterFrame = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
    g_steps.startScene();
    g_steps.setGlobal("fuzzTone", tonePath);
    g_steps.setGlobal("fuzzBroken", brokenPath);
    g_steps.load(kScript, sizeof(kScript) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048) return 0;
    // Frames go on after the steps, so that sounds end and their callbacks run.
    g_steps.run(data, size, 24, 20);
    return 0;
}
