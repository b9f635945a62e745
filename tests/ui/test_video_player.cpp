// The video player over GStreamer: a clip made by videotestsrc plays into the
// node's texture, and the state events arrive in order.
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
