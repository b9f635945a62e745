// Both audio engines from scripts over OpenAL Soft's null output: tp.SimpleAudioEngine
// and tpexp.AudioEngine with tpexp.AudioProfile, their texts, results and callbacks.
#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/audio/AudioEngine.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

using luaengine_test::LuaEngineTest;

namespace {

// OpenAL Soft reads its output choice once, on first use.
struct SelectNullOutput
{
    // Runs during static initialisation, ahead of the tests, so the variable is in place before
    // OpenAL is first used. The last argument replaces a value already set in the environment.
    SelectNullOutput() { setenv("ALSOFT_DRIVERS", "null", 1); }
} s_selectNullOutput;

// Pairs a piece of Lua with the text it must produce: the printed value when passed to eval, the
// error message when passed to run.
struct Case
{
    const char* code;
    const char* expected;
};

// Writes the low byte first, as WAV requires, whatever the byte order of the machine: 22050, or
// 0x5622, becomes 22 56.
void put16(std::ofstream& f, uint16_t v)
{
    f.put(char(v & 0xff)).put(char(v >> 8));
}

void put32(std::ofstream& f, uint32_t v)
{
    put16(f, uint16_t(v & 0xffff));
    put16(f, uint16_t(v >> 16));
}

// A mono 16-bit sine tone.
std::string writeTone(const std::string& name, double seconds)
{
    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
    const uint32_t rate = 22050;
    const uint32_t frames = uint32_t(seconds * rate);
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. A tone of 0.1 s has 2205 frames, so 4410 data bytes and a size
    // of 4446.
    put32(f, 36 + frames * 2);
    f.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, one channel, the sample rate, 44100 bytes per
    // second, 2 bytes per frame and 16 bits per sample.
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, rate);
    put32(f, rate * 2);
    put16(f, 2);
    put16(f, 16);
    f.write("data", 4);
    put32(f, frames * 2);
    // The peak of 8000 fits in 16 bits. Going through int16_t keeps the bits of negative samples,
    // as converting a negative double straight to an unsigned type is undefined.
    for (uint32_t i = 0; i < frames; ++i)
        put16(f, uint16_t(int16_t(8000 * std::sin(i * 0.05))));
    return path;
}

// Gives each test a short tone on disk, reachable from Lua as TONE, and the means to let playback
// advance and to count the Lua functions still held by the bindings.
class AudioScriptTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        tone = writeTone("tone.wav", 0.1);
        ASSERT_EQ(run("TONE = '" + tone + "'"), "");
    }
    void TearDown() override
    {
        // Playback ends before the tone is deleted and while the Lua state still exists, since
        // finish callbacks may refer to functions in it.
        talp::experimental::AudioEngine::stopAll();
        talp::experimental::AudioEngine::end();
        std::remove(tone.c_str());
        LuaEngineTest::TearDown();
    }

    // Frames with real time passing (the mixer runs in real time) until expr holds.
    bool pumpUntil(const std::string& expr, double seconds = 30)
    {
        // The scheduler is stepped by hand, as no main loop runs here. The expression is tested
        // before the time limit, so one that already holds returns true without a frame.
        auto* scheduler = talp::Director::getInstance()->getScheduler();
        auto start = std::chrono::steady_clock::now();
        auto last = start;
        while (text(expr) != "true") {
            auto now = std::chrono::steady_clock::now();
            if (std::chrono::duration<double>(now - start).count() > seconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = std::chrono::steady_clock::now();
            // The step is the real time since the previous update, including the sleep and the
            // evaluation of the expression, so scheduler time keeps pace with the mixer.
            scheduler->update(std::chrono::duration<float>(now - last).count());
            last = now;
        }
        return true;
    }

    // Counts the entries of the registry table that maps Lua functions to reference ids. Tests
    // compare counts from before and after a callback to see whether its function was let go.
    int storedFunctions()
    {
        lua_pushstring(L, "sbindfix_refid_function_mapping");
        lua_rawget(L, LUA_REGISTRYINDEX);
        int n = 0;
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            // lua_next replaces the key with the next pair, so popping just the value leaves the
            // key for the following round. At the end it pushes nothing, and the table alone
            // remains.
            while (lua_next(L, -2)) {
                ++n;
                lua_pop(L, 1);
            }
        }
        // Removes the table, or the nil found when no table has been created yet, so the stack is
        // left as it was.
        lua_pop(L, 1);
        return n;
    }

    std::string tone;
};

TEST_F(AudioScriptTest, SimpleAudioEngineCases)
{
    ASSERT_EQ(run("e = tp.SimpleAudioEngine:getInstance()"), "");
    // The rows share one engine and run in order: stopMusic is checked against the music started
    // in the row before. A music volume of 2 is limited to 1, and the comparisons with e show
    // which calls can be chained.
    const Case cases[] = {
        {"sbind.type(e)", "\"tp.SimpleAudioEngine\""},
        {"type(e:playEffect(TONE))", "\"number\""},
        {"type(e:playEffect(TONE, false, 1.5))", "\"number\""},
        {"e:stopMusic(true) == e", "true"},
        {"e:preloadMusic(1) == e", "true"},
        {"(function() e:setEffectsVolume(0.25) return e:getEffectsVolume() end)()", "0.25"},
        {"(function() e:setMusicVolume(2) return e:getMusicVolume() end)()", "1"},
        {"(function() e:playMusic(TONE, true) return e:isMusicPlaying() end)()", "true"},
        {"(function() e:stopMusic() return e:isMusicPlaying() end)()", "false"},
        {"e:pauseAllEffects():resumeAllEffects():stopAllEffects() == e", "true"},
        {"e:preloadEffect(TONE):unloadEffect(TONE) == e", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;

    // The messages carry the bound names, not the short ones used in the script: playMusic reports
    // itself as playBackgroundMusic, and destroyInstance as end.
    const Case errors[] = {
        {"e:playEffect()", "tp.SimpleAudioEngine:playEffect has wrong number of arguments: 0, was expecting 1"},
        {"e:playMusic()", "tp.SimpleAudioEngine:playBackgroundMusic has wrong number of arguments: 0, was expecting 1"},
        {"e:stopMusic(1, 2)",
         "tp.SimpleAudioEngine:stopBackgroundMusic has wrong number of arguments: 2, was expecting 0"},
        {"e:setMusicVolume({})",
         "invalid arguments in function 'lua_talp_legacyaudio_SimpleAudioEngine_setBackgroundMusicVolume'"},
        {"e:pauseEffect('x')", "invalid arguments in function 'lua_talp_legacyaudio_SimpleAudioEngine_pauseEffect'"},
        {"tp.SimpleAudioEngine:getInstance(1)",
         "tp.SimpleAudioEngine:getInstance has wrong number of arguments: 1, was expecting 0"},
        {"tp.SimpleAudioEngine:destroyInstance(1)",
         "tp.SimpleAudioEngine:end has wrong number of arguments: 1, was expecting 0"},
    };
    for (const Case& c : errors)
        EXPECT_EQ(run(c.code), c.expected) << c.code;

    // A value kept past destroyInstance is retired instead of reaching a deleted engine.
    EXPECT_EQ(eval("tp.SimpleAudioEngine:destroyInstance() == tp.SimpleAudioEngine"), "true");
    EXPECT_EQ(run("e:getEffectsVolume()"), "tp.SimpleAudioEngine:getEffectsVolume: the object was destroyed (released "
                                           "and collected) — at e:getEffectsVolume():1");
    // Asking again after destroyInstance gives a usable new engine, even though the old value e
    // stays retired.
    EXPECT_EQ(eval("sbind.type(tp.SimpleAudioEngine:getInstance())"), "\"tp.SimpleAudioEngine\"");
    EXPECT_EQ(eval("type(tp.SimpleAudioEngine:getInstance():getEffectsVolume())"), "\"number\"");
}

TEST_F(AudioScriptTest, AudioEngineAndProfileCases)
{
    // Assigned values are converted: 2.9 becomes 2 for maxInstances and the number 7 becomes "7"
    // for name. A limit of 0 is refused and leaves 32 in force; the row that sets 32 again undoes
    // the 8 before it.
    const Case cases[] = {
        {"tpexp.AudioEngine:lazyInit()", "true"},
        {"(function() local p = tpexp.AudioProfile:new() return {p.name, p.maxInstances, p.minDelay} end)()",
         "{\"\", 0, 0}"},
        {"(function() local p = tpexp.AudioProfile:new() p.maxInstances = 2.9 p.minDelay = 0.5 p.name = 7"
         " return {p.name, p.maxInstances, p.minDelay} end)()",
         "{\"7\", 2, 0.5}"},
        {"{tpexp.AudioEngine:setMaxAudioInstance(0), tpexp.AudioEngine:getMaxAudioInstance()}", "{false, 32}"},
        {"{tpexp.AudioEngine:setMaxAudioInstance(8), tpexp.AudioEngine:getMaxAudioInstance()}", "{true, 8}"},
        {"{tpexp.AudioEngine:setMaxAudioInstance(32), tpexp.AudioEngine:getMaxAudioInstance()}", "{true, 32}"},
        {"tpexp.AudioEngine:play2d('/no/such.wav')", "-1"},
        {"tpexp.AudioEngine:getProfile('no such profile')", "nil"},
        {"sbind.type(tpexp.AudioEngine:getDefaultProfile())", "\"tpexp.AudioProfile\""},
        {"tpexp.AudioEngine:getState(12345)", "-1"},
        {"tpexp.AudioEngine:stopAll() == tpexp.AudioEngine", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.code), c.expected) << c.code;

    // getProfile({}) has a correct count yet gets the count message, as neither the id form nor
    // the name form accepts a table. Reading name from the class itself fails because there is no
    // object behind it.
    const Case errors[] = {
        {"tpexp.AudioEngine.play2d(TONE)",
         "tpexp.AudioEngine.play2d was called with '.' where ':' is meant (tpexp.AudioEngine:play2d(...))"},
        {"tpexp.AudioEngine:play2d(TONE, false, 1, 5)",
         "invalid arguments in function 'lua_talp_audioengine_AudioEngine_play2d'"},
        {"tpexp.AudioEngine:getProfile()",
         "tpexp.AudioEngine:getProfile has wrong number of arguments: 0, was expecting 1"},
        {"tpexp.AudioEngine:getProfile({})",
         "tpexp.AudioEngine:getProfile has wrong number of arguments: 1, was expecting 1"},
        {"tpexp.AudioProfile:new(1)",
         "tpexp.AudioProfile:AudioProfile has wrong number of arguments: 1, was expecting 0"},
        {"tpexp.AudioEngine:setFinishCallback(0, print, 1)",
         "tpexp.AudioEngine:setFinishCallback has wrong number of arguments: 3, was expecting 2"},
        {"tpexp.AudioEngine:setFinishCallback('x', print)",
         "invalid arguments in function 'lua_talp_audioengine_AudioEngine_setFinishCallback'"},
        {"local p = tpexp.AudioProfile:new() p.name = nil",
         "invalid arguments in function 'lua_talp_audioengine_AudioProfile_name'"},
        {"local x = tpexp.AudioProfile.name", "invalid 'cobj' in function 'lua_talp_audioengine_AudioProfile_name'"},
    };
    for (const Case& c : errors)
        EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(AudioScriptTest, FinishCallbackRunsOnceAndIsReleased)
{
    // The profile allows one instance, so a second play with it has to fail while this one still
    // counts.
    ASSERT_EQ(run("done = {} prof = tpexp.AudioProfile:new() prof.name = 'voices' prof.maxInstances = 1"
                  " id = tpexp.AudioEngine:play2d(TONE, false, 0.5, prof)"
                  " tpexp.AudioEngine:setFinishCallback(id, function(i, path) done[#done + 1] = {i, path} end)"),
              "");
    EXPECT_EQ(eval("id >= 0"), "true");
    // The instance carries the profile: by id the number names the instance.
    EXPECT_EQ(eval("{tpexp.AudioEngine:getProfile(id).name, tpexp.AudioEngine:getProfile(id).maxInstances}"),
              "{\"voices\", 1}");
    // Has to come before any frames are pumped, as the first instance would otherwise finish and
    // free its place. The refused call also leaves the first one's volume at 0.5.
    EXPECT_EQ(eval("tpexp.AudioEngine:play2d(TONE, false, 1, prof)"), "-1");
    EXPECT_EQ(eval("tpexp.AudioEngine:getVolume(id)"), "0.5");
    // This count includes the waiting callback, so it has to drop by exactly one after the
    // callback has run.
    const int before = storedFunctions();
    ASSERT_TRUE(pumpUntil("#done == 1"));
    EXPECT_EQ(eval("done[1][1] == id and done[1][2] == TONE"), "true");
    EXPECT_EQ(storedFunctions(), before - 1);

    // A replaced callback and one for an id that names no instance are released too.
    ASSERT_EQ(run("id2 = tpexp.AudioEngine:play2d(TONE)"
                  " tpexp.AudioEngine:setFinishCallback(id2, function() done[#done + 1] = 'first' end)"
                  " tpexp.AudioEngine:setFinishCallback(id2, function() done[#done + 1] = 'second' end)"
                  " tpexp.AudioEngine:setFinishCallback(99999, function() done[#done + 1] = 'none' end)"),
              "");
    // Traced from before - 1: three functions are added, then the replaced one and the one for
    // 99999 are let go, which gives before again.
    EXPECT_EQ(storedFunctions(), before);
    // The second entry being 'second' shows that the replaced function did not run ahead of it;
    // its own release brings the count back to before - 1.
    ASSERT_TRUE(pumpUntil("#done == 2"));
    EXPECT_EQ(eval("done[2]"), "\"second\"");
    EXPECT_EQ(storedFunctions(), before - 1);
}

} // namespace
