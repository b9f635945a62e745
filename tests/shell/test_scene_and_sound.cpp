// The program on bundles that clear their scene and build it again (it is drawn, not left
// black), and that use both audio engines in one frame (looping music of one stays playing
// while the other plays an effect; both take 32-bit wave files; both name an encoding they
// cannot read).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "MonoWav.h"
#include "ProgramRun.h"
#include "talp/platform/Image.h"

using namespace shell_test;

namespace {

// A tone of 32-bit samples: integer PCM (format 1) or IEEE float (format 3).
std::string wideWav(double seconds, bool floating)
{
    const uint32_t rate = 22050;
    const uint32_t samples = uint32_t(seconds * rate);
    std::string data;
    for (uint32_t i = 0; i < samples; ++i) {
        const double v = 0.3 * std::sin(2 * M_PI * 440.0 * i / rate);
        uint32_t word;
        if (floating) {
            const float f = float(v);
            std::memcpy(&word, &f, 4);
        } else {
            word = uint32_t(int32_t(v * 2147483647.0));
        }
        for (int k = 0; k < 4; ++k)
            data.push_back(char((word >> (8 * k)) & 0xFF));
    }
    return monoWav(floating ? 3 : 1, rate, 32, data);
}

const char* const kTwoEnginesBundle = R"lua(
local audio = tpexp.AudioEngine
local simple = tp.SimpleAudioEngine:getInstance()
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local frames, id, since, finished = 0, nil, nil, 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then
    -- Both engines start in one frame, the music still loading when the effect plays.
    id = audio:play2d('res/music.wav', true)
    audio:setFinishCallback(id, function() finished = finished + 1 end)
    release_print('sound: effect ' .. tostring(simple:playEffect('res/effect.wav')))
  end
  if id and not since and audio:getState(id) == 1 then since = os.time() end
  -- Two to three seconds: the music (half a second) has looped several times.
  if since and os.time() >= since + 3 then
    release_print('sound: music state ' .. audio:getState(id) .. ' finished ' .. finished)
    director:endToLua()
  end
  if frames > 3000 then
    release_print('sound: gave up, music state ' .. tostring(id and audio:getState(id)))
    director:endToLua()
  end
end, 0)
)lua";

TEST(SceneAndSound, LoopingMusicStaysPlayingWhileTheSimpleEngineStartsBesideIt)
{
    const std::string bundle = writeBundle("two_engines", kTwoEnginesBundle);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/music.wav", wideWav(0.5, true)));
    ASSERT_TRUE(writeFile(bundle + "/res/effect.wav", wideWav(0.2, false)));
    ProgramRun run({bundle, "--headless"}, {"ALSOFT_DRIVERS=null"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(90)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("sound: music state 1 finished 0\n"), std::string::npos) << out;
    // The 32-bit effect loaded: no refusal, and an id that is not the no-sound answer.
    EXPECT_EQ(out.find("cannot load sound"), std::string::npos) << out;
    EXPECT_EQ(out.find("sound: effect 267312043"), std::string::npos) << out;
}

// IMA ADPCM of 3-bit samples, as some converters write it, which the decoder cannot open.
std::string imaAdpcm3BitWav()
{
    std::string wav;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](uint16_t v) {
        wav.push_back(char(v & 0xFF));
        wav.push_back(char(v >> 8));
    };
    const std::string data(4 * 256, '\x11');
    wav += "RIFF";
    u32(4 + 28 + 8 + uint32_t(data.size()));
    wav += "WAVEfmt ";
    u32(20);
    u16(0x11);
    u16(1);
    u32(22050);
    u32(8268);
    u16(256);
    u16(3);
    u16(2);
    u16(673);
    wav += "data";
    u32(uint32_t(data.size()));
    return wav + data;
}

const char* const kUnreadableEncodingBundle = R"lua(
local audio = tpexp.AudioEngine
local simple = tp.SimpleAudioEngine:getInstance()
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
director:runWithScene(scene)
local frames, ended = 0, false
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 2 then
    simple:playEffect('res/adpcm.wav')
    local id = audio:play2d('res/adpcm.wav')
    audio:setFinishCallback(id, function() ended = true end)
  end
  if ended or frames > 3000 then
    release_print('sound: ended ' .. tostring(ended))
    director:endToLua()
  end
end, 0)
)lua";

TEST(SceneAndSound, BothEnginesNameAnEncodingTheyCannotRead)
{
    const std::string bundle = writeBundle("unreadable_encoding", kUnreadableEncodingBundle);
    ASSERT_FALSE(bundle.empty());
    ASSERT_TRUE(writeFile(bundle + "/res/adpcm.wav", imaAdpcm3BitWav()));
    ProgramRun run({bundle, "--headless"}, {"ALSOFT_DRIVERS=null"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(90)), 0) << run.output();
    const std::string out = run.output();
    EXPECT_NE(out.find("sound: ended true\n"), std::string::npos) << out;
    // The simple engine's line, then the audio engine's: each names the file and its encoding.
    const std::string named = "res/adpcm.wav: sample format \"IMA ADPCM\" is not played\n";
    const size_t simple = out.find("cannot load sound");
    ASSERT_NE(simple, std::string::npos) << out;
    EXPECT_EQ(out.find(named, simple), out.find('\n', simple) + 1 - named.size()) << out;
    EXPECT_NE(out.find("AudioCache::readDataTask()"), std::string::npos) << out;
    size_t count = 0;
    for (size_t at = out.find(named); at != std::string::npos; at = out.find(named, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << out;
    EXPECT_EQ(out.find("not a readable sound file"), std::string::npos) << out;
}

// Red, then cleared and rebuilt green a few frames later, as a game rebuilding its level.
const char* const kRebuildBundle = R"lua(
local director = tp.Director:getInstance()
local scene = tp.Scene:create()
scene:addChild(tp.LayerColor:create({ r = 220, g = 0, b = 0, a = 255 }))
director:runWithScene(scene)
local frames = 0
scene:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  if frames == 3 then
    scene:removeAllChildren()
    scene:addChild(tp.LayerColor:create({ r = 0, g = 200, b = 0, a = 255 }))
    release_print('scene: rebuilt')
  end
end, 0)
)lua";

// Runs the bundle headless for eight frames in a view of width x height and reads the last
// one back, after checking the run ended well and logged `line`; the image's bytes a pixel
// in *bpp.
void screenshotOf(const char* name, const char* mainLua, int width, int height, const std::string& line,
                  talp::Image** image, ssize_t* bpp)
{
    const std::string bundle = writeBundle(name, mainLua);
    ASSERT_FALSE(bundle.empty());
    const std::string shot = bundle + "/shot.png";
    unlink(shot.c_str());
    ProgramRun run({bundle, "--headless", "--frames", "8", "--screenshot", shot, "--size",
                    std::to_string(width) + "x" + std::to_string(height)});
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.waitForExit(std::chrono::seconds(120)), 0) << run.output();
    ASSERT_NE(run.output().find(line), std::string::npos) << run.output();
    *image = new talp::Image();
    ASSERT_TRUE((*image)->initWithImageFile(shot)) << run.output();
    ASSERT_EQ((*image)->getWidth(), width);
    ASSERT_EQ((*image)->getHeight(), height);
    *bpp = (*image)->getDataLen() / (width * height);
    ASSERT_GE(*bpp, 3);
}

TEST(SceneAndSound, ASceneClearedAndRebuiltIsDrawn)
{
    talp::Image* image = nullptr;
    ssize_t bpp = 0;
    screenshotOf("scene_rebuild", kRebuildBundle, 320, 240, "scene: rebuilt", &image, &bpp);
    if (HasFatalFailure()) {
        if (image) image->release();
        return;
    }
    // The middle of the view (the design size may leave bands at the edges of a 4:3 window).
    int green = 0;
    for (int y = 40; y < 200; y += 8)
        for (int x = 0; x < 320; x += 8) {
            const unsigned char* p = image->getData() + (y * 320 + x) * bpp;
            green += p[0] < 30 && p[1] > 170 && p[2] < 30;
        }
    EXPECT_EQ(green, 40 * 20);
    image->release();
}

// A scene of 20,000 sprites and a render texture, replaced on the third frame by one with a
// scripted background, a red square and a green sprite clipped to a 100-point box: once the
// big scene is gone the driver's frame storage is let go, and the next frames must be drawn
// exactly as without it.
const char* const kReplacedBigSceneBundle = R"lua(
local director = tp.Director:getInstance()
local big = tp.Scene:create()
for i = 1, 20000 do
  local s = tp.Sprite:create()
  s:setTextureRect({ x = 0, y = 0, width = 4, height = 4 })
  s:setPosition((i * 7) % 960, (i * 13) % 640)
  big:addChild(s)
end
local rt = tp.RenderTexture:create(64, 64)
rt:setPosition(100, 100)
big:addChild(rt)
director:runWithScene(big)
local frames = 0
big:scheduleUpdateWithPriorityLua(function()
  frames = frames + 1
  rt:beginWithClear(1, 1, 0, 1)
  rt:endToLua()
  if frames ~= 3 then return end
  gl.clearColor(0, 0, 1, 1)
  local scene = tp.Scene:create()
  local square = tp.Sprite:create()
  square:setTextureRect({ x = 0, y = 0, width = 40, height = 40 })
  square:setColor({ r = 255, g = 0, b = 0 })
  square:setPosition(480, 320)
  scene:addChild(square)
  local clip = tp.ClippingRectangleNode:create({ x = 100, y = 100, width = 100, height = 100 })
  local inside = tp.Sprite:create()
  inside:setTextureRect({ x = 0, y = 0, width = 300, height = 300 })
  inside:setColor({ r = 0, g = 255, b = 0 })
  inside:setPosition(150, 150)
  clip:addChild(inside)
  scene:addChild(clip)
  director:replaceScene(scene)
  release_print('scene: replaced')
end, 0)
)lua";

TEST(SceneAndSound, TheSceneAfterABigOneIsDrawnAsItIs)
{
    talp::Image* image = nullptr;
    ssize_t bpp = 0;
    screenshotOf("scene_after_big", kReplacedBigSceneBundle, 960, 640, "scene: replaced", &image, &bpp);
    if (HasFatalFailure()) {
        if (image) image->release();
        return;
    }
    auto at = [&](int x, int yUp) {
        const unsigned char* p = image->getData() + ((639 - yUp) * 960 + x) * bpp;
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    struct Expect
    {
        int x, y;
        uint32_t rgb;
        const char* what;
    };
    for (const Expect& e :
         {Expect{10, 10, 0x0000ffu, "background"}, Expect{940, 620, 0x0000ffu, "background"},
          Expect{75, 75, 0x0000ffu, "where the render texture was"}, Expect{480, 320, 0xff0000u, "square"},
          Expect{150, 150, 0x00ff00u, "clipped sprite"}, Expect{105, 195, 0x00ff00u, "clipped sprite"},
          Expect{90, 150, 0x0000ffu, "outside the clip"}, Expect{250, 150, 0x0000ffu, "outside the clip"}})
        EXPECT_EQ(at(e.x, e.y), e.rgb) << e.what << " at " << e.x << ", " << e.y;
    image->release();
}

} // namespace
