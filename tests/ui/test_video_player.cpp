// The video player over GStreamer: a clip made by videotestsrc plays into the
// node's texture, and the state events arrive in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "UITestSupport.h"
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
            const std::string cmd = "gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=red ! "
                                    "video/x-raw,width=64,height=48,framerate=30/1 ! theoraenc ! oggmux ! filesink location=" +
                                    p + " > /dev/null 2>&1";
            return std::system(cmd.c_str()) == 0 ? p : std::string();
        }();
        return path;
    }
    // Frames of real time until the condition holds, at most 5 s.
    template <class F> bool waitFor(F done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
    player->resume();
    ASSERT_TRUE(waitFor([&] { return events.back() == 0; }));
    ASSERT_TRUE(waitFor([&] { return events.back() == 3; }));
    EXPECT_EQ(events, (std::vector<int>{0, 1, 0, 3}));

    player->play();
    ASSERT_TRUE(waitFor([&] { return events.back() == 0; }));
    player->stop();
    step(0.016f);
    EXPECT_EQ(events.back(), 2);
    EXPECT_FALSE(player->isPlaying());
}

} // namespace
