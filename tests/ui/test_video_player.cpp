// The video player over GStreamer: a clip made by videotestsrc plays into the
// node's texture, the state events arrive in order, and a seek lands where it was
// asked, from a file and over HTTP, before the stream can seek and after.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "UITestSupport.h"
#include "talp/scene/LayerColor.h"
#include "talp/ui/VideoPlayer.h"
#include "talp/ui/linux/VideoViewWrapperGst.h"
#include "tests/support/HeadlessScene.h"
#include "tests/support/PythonPeer.h"

using namespace talp;
using namespace talp::experimental::ui;
using namespace talp::test;

namespace {

class VideoPlayerTest : public UITest
{
protected:
    static std::string clip()
    {
        static const std::string path = [] {
            const std::string p = uiFixtureDir() + "/red.ogv";
            const std::string cmd =
                "gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=red ! "
                "video/x-raw,width=64,height=48,framerate=30/1 ! theoraenc ! oggmux ! filesink location=" +
                p + " > /dev/null 2>&1";
            return std::system(cmd.c_str()) == 0 ? p : std::string();
        }();
        return path;
    }
    // Frames of real time until the condition holds, at most 15 s (a loaded machine).
    template <class F> bool waitFor(F done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < end) {
            step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
};

// Four seconds in bands of one colour a second (red, green, blue, white), a key frame every
// fifth of a second so that a seek lands in its band; a few kilobytes, as short clips are.
std::string bandsClip()
{
    static const std::string path = [] {
        const std::string p = uiFixtureDir() + "/bands.ogv";
        std::string cmd = "gst-launch-1.0 -q concat name=c ! videoconvert ! theoraenc keyframe-force=2 ! oggmux ! "
                          "filesink location=" +
                          p;
        for (const char* colour : {"red", "green", "blue", "white"})
            cmd += std::string(" videotestsrc num-buffers=10 pattern=") + colour +
                   " ! video/x-raw,width=64,height=48,framerate=10/1 ! c.";
        return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0 ? p : std::string();
    }();
    return path;
}

// The band of a pixel of the clip: 0 red, 1 green, 2 blue, 3 white, -1 none of them.
int bandOf(const Pixel& p)
{
    const bool r = p.r > 180, g = p.g > 180, b = p.b > 180;
    const bool nr = p.r < 80, ng = p.g < 80, nb = p.b < 80;
    if (r && ng && nb) return 0;
    if (nr && g && nb) return 1;
    if (nr && ng && b) return 2;
    if (r && g && b) return 3;
    return -1;
}

TEST_F(VideoPlayerTest, ASeekLandsInItsBandFromAFileAndOverHttp)
{
    const std::string path = bandsClip();
    ASSERT_FALSE(path.empty()) << "gst-launch-1.0 could not make the clip";
    // Byte ranges, as a web server answers them.
    PythonPeer server(std::string(TALP_SOURCE_DIR) + "/tests/extensions/update_peer.py",
                      {"--root", uiFixtureDir(), "--ranges"});
    const int port = std::atoi(server.firstLine.c_str());
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bands.ogv";

    enum When
    {
        BeforePlay,
        AsItStarts,
        WhilePlaying
    };
    const struct
    {
        const char* what;
        bool overHttp;
        When when;
    } cases[] = {
        {"file, seeked before play", false, BeforePlay},     {"file, seeked as it starts", false, AsItStarts},
        {"file, seeked while playing", false, WhilePlaying}, {"HTTP, seeked before play", true, BeforePlay},
        {"HTTP, seeked as it starts", true, AsItStarts},     {"HTTP, seeked while playing", true, WhilePlaying},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VideoPlayer* player = VideoPlayer::create();
        player->setContentSize(Size(100, 100));
        player->setAnchorPoint(Vec2::ZERO);
        bool completed = false;
        player->addEventListener([&](Ref*, VideoPlayer::EventType t) {
            if (t == VideoPlayer::EventType::COMPLETED) completed = true;
        });
        scene->addChild(player);
        if (c.overHttp)
            player->setURL(url);
        else
            player->setFileName(path);
        auto* wrapper = dynamic_cast<VideoViewWrapperGst*>(player->getVideoView());
        ASSERT_NE(wrapper, nullptr);
        // The band of each new frame the player shows.
        std::vector<int> bands;
        int shown = 0;
        auto watch = [&](size_t count) {
            return waitFor([&] {
                if (wrapper->getFramesShown() != shown) {
                    shown = wrapper->getFramesShown();
                    renderNode(player);
                    bands.push_back(bandOf(readPixel(50, 50)));
                }
                return bands.size() >= count || completed;
            });
        };

        if (c.when == BeforePlay) player->seekTo(2.5f);
        player->play();
        if (c.when == AsItStarts) player->seekTo(2.5f);
        if (c.when == WhilePlaying) {
            ASSERT_TRUE(watch(1));
            bands.clear();
            player->seekTo(2.5f);
        }
        EXPECT_TRUE(watch(2));
        // The first frame after the seek is from the band of its target, not from the start,
        // and the clip goes on from there.
        ASSERT_FALSE(bands.empty());
        EXPECT_EQ(bands.front(), 2) << ::testing::PrintToString(bands);
        for (int band : bands)
            EXPECT_GE(band, 2) << ::testing::PrintToString(bands);
        player->stop();
        player->removeFromParent();
        step(0.016f);
    }
}

TEST_F(VideoPlayerTest, PlaysAClipIntoTheNodeWithEventsInOrder)
{
    const std::string path = clip();
    ASSERT_FALSE(path.empty()) << "gst-launch-1.0 could not make the clip";
    VideoPlayer* player = VideoPlayer::create();
    player->setContentSize(Size(200, 200));
    player->setAnchorPoint(Vec2::ZERO);
    std::vector<int> events;
    player->addEventListener([&](Ref*, VideoPlayer::EventType t) { events.push_back(static_cast<int>(t)); });
    scene->addChild(player);
    // Nothing to play yet: no event.
    player->play();
    step(0.016f);
    EXPECT_TRUE(events.empty());

    player->setFileName(path);
    auto* wrapper = dynamic_cast<VideoViewWrapperGst*>(player->getVideoView());
    ASSERT_NE(wrapper, nullptr);
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->isPlaying() && wrapper->getFramesShown() > 0; }));
    renderNode(player);
    const Pixel p = readPixel(100, 100);
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 60);
    player->pause();
    ASSERT_TRUE(waitFor([&] { return !events.empty() && events.back() == 1; }));
    EXPECT_FALSE(player->isPlaying());
    // The short clip can end within one slow frame: wait for the count of events, as the
    // last one may already be the next.
    player->resume();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 4; }));
    EXPECT_EQ(events, (std::vector<int>{0, 1, 0, 3}));

    player->play();
    ASSERT_TRUE(waitFor([&] { return events.size() >= 5; }));
    EXPECT_EQ(events[4], 0);
    player->stop();
    step(0.016f);
    EXPECT_EQ(events.back(), 2);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(VideoPlayerTest, FullScreenFillsTheViewAndReturnsToTheRectangle)
{
    const std::string path = clip();
    ASSERT_FALSE(path.empty()) << "gst-launch-1.0 could not make the clip";
    VideoPlayer* player = VideoPlayer::create();
    player->setContentSize(Size(40, 40));
    player->setAnchorPoint(Vec2::ZERO);
    player->setPosition(Vec2(60, 70));
    scene->addChild(player);
    // Drawn after the player: full screen must still cover it.
    auto* cover = LayerColor::create(Color4B(0, 0, 255, 255), 30, 30);
    scene->addChild(cover);

    // Without a player there is nothing to put on the full screen.
    player->setFullScreenEnabled(true);
    EXPECT_FALSE(player->isFullScreenEnabled());

    player->setFileName(path);
    auto* wrapper = dynamic_cast<VideoViewWrapperGst*>(player->getVideoView());
    ASSERT_NE(wrapper, nullptr);
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->isPlaying() && wrapper->getFramesShown() > 0; }));
    player->pause();
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));

    const auto red = [](const Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; };
    const int all = kUIViewSize * kUIViewSize;
    renderNode(scene);
    EXPECT_EQ(countPixels(60, 70, 100, 110, red), 40 * 40);
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, red), 40 * 40);
    EXPECT_EQ(readPixel(10, 10).b, 255);

    player->setFullScreenEnabled(true);
    EXPECT_TRUE(player->isFullScreenEnabled());
    renderNode(scene);
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, red), all);

    // Moving the widget keeps the video on the whole view.
    player->setPosition(Vec2(110, 120));
    step(0.016f);
    renderNode(scene);
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, red), all);

    player->setFullScreenEnabled(false);
    EXPECT_FALSE(player->isFullScreenEnabled());
    renderNode(scene);
    EXPECT_EQ(countPixels(110, 120, 150, 160, red), 40 * 40);
    EXPECT_EQ(countPixels(0, 0, kUIViewSize, kUIViewSize, red), 40 * 40);
    EXPECT_EQ(readPixel(5, 5).b, 255);

    // A new source starts back in the rectangle.
    player->setFullScreenEnabled(true);
    player->setFileName(path);
    EXPECT_FALSE(player->isFullScreenEnabled());
    player->stop();
}

} // namespace
