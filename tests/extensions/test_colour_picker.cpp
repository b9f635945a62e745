// The colour panel over a generated sprite sheet: HSV from a colour, the inner
// pickers moved to match, and touches on the ring and the square.
#include "ControlTestSupport.h"

#include "talp/extensions/ControlColourPicker.h"
#include "talp/extensions/ControlHuePicker.h"
#include "talp/extensions/ControlSaturationBrightnessPicker.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/SpriteFrameCache.h"

#include <cmath>

using namespace talp;
using namespace talp::test;
using namespace talp::extension;
using ET = Control::EventType;

namespace {

std::vector<std::string>* g_order = nullptr;

class Watcher : public Ref
{
public:
    void panel(Ref*, ET) { g_order->push_back("panel"); }
    void hue(Ref*, ET) { g_order->push_back("hue"); }
    void square(Ref*, ET) { g_order->push_back("square"); }
};

class ColourPickerTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        static const std::string dir = writeFixtures("extensions");
        saved = FileUtils::getInstance()->getSearchPaths();
        std::vector<std::string> paths = saved;
        paths.insert(paths.begin(), dir);
        FileUtils::getInstance()->setSearchPaths(paths);
        g_order = &order;
        watcher = new Watcher();
    }
    void TearDown() override
    {
        SceneTest::TearDown();
        SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(ControlColourPicker::SHEET_PLIST);
        FileUtils::getInstance()->setSearchPaths(saved);
        watcher->release();
        g_order = nullptr;
    }
    std::vector<std::string> saved;
    std::vector<std::string> order;
    Watcher* watcher = nullptr;
};

TEST_F(ColourPickerTest, ColourSetsHueSaturationAndBrightness)
{
    ControlColourPicker* picker = ControlColourPicker::create();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->getContentSize(), Size(200, 200));
    ControlHuePicker* hue = picker->getHuePicker();
    ControlSaturationBrightnessPicker* square = picker->getcolourPicker();
    ASSERT_TRUE(hue && square);
    EXPECT_EQ(square->getBoxSize(), 50);

    picker->setColor(Color3B(255, 0, 0));
    EXPECT_DOUBLE_EQ(picker->getHSV().h, 0);
    EXPECT_DOUBLE_EQ(picker->getHSV().s, 1);
    EXPECT_DOUBLE_EQ(picker->getHSV().v, 1);
    // The hue slider at the left of the ring, centre (-10, 0), radius 82 - 15.
    EXPECT_NEAR(hue->getSlider()->getPosition().x, -10 - 67, 1e-3);
    EXPECT_NEAR(hue->getSlider()->getPosition().y, 0, 1e-3);
    EXPECT_EQ(square->getBackground()->getColor(), Color3B(255, 0, 0));
    // The dragger at the box's top-left corner: start (-72, -72) + 35.
    EXPECT_NEAR(square->getSlider()->getPosition().x, -37, 1e-3);
    EXPECT_NEAR(square->getSlider()->getPosition().y, 13, 1e-3);

    picker->setColor(Color3B(0, 0, 0));
    EXPECT_DOUBLE_EQ(picker->getHSV().h, -1);
    picker->setColor(Color3B(128, 128, 128));
    EXPECT_TRUE(std::isnan(picker->getHSV().h));
    EXPECT_EQ(square->getBackground()->getColor(), Color3B(255, 0, 0));
}

TEST_F(ColourPickerTest, RingAndSquareTouchesChangeThePanel)
{
    ControlColourPicker* picker = ControlColourPicker::create();
    ASSERT_NE(picker, nullptr);
    picker->setPosition(Vec2(240, 160));
    scene->addChild(picker);
    picker->addTargetWithActionForControlEvents(watcher, TP_CONTROL_SELECTOR(Watcher::panel), ET::VALUE_CHANGED);
    picker->getHuePicker()->addTargetWithActionForControlEvents(watcher, TP_CONTROL_SELECTOR(Watcher::hue),
                                                                ET::VALUE_CHANGED);
    picker->setColor(Color3B(255, 0, 0));

    // Inside 59 and outside 80 from (-10, 0) is refused, 70 is taken.
    const Vec2 origin(240, 160);
    began(origin + Vec2(-10 + 58.5f, 0));
    ended(origin + Vec2(-10 + 58.5f, 0));
    began(origin + Vec2(-10, 80.5f));
    ended(origin + Vec2(-10, 80.5f));
    EXPECT_TRUE(order.empty());
    began(origin + Vec2(-10 + 70, 0)); // the right of the ring: hue 180
    ended(origin + Vec2(-10 + 70, 0));
    // The panel's own handler was registered first, so it speaks before later listeners.
    EXPECT_EQ(order, (std::vector<std::string>{"panel", "hue"}));
    EXPECT_NEAR(picker->getHSV().h, 180, 1e-3);
    EXPECT_EQ(picker->getColor().r, 0);
    EXPECT_GE(picker->getColor().g, 254);
    EXPECT_GE(picker->getColor().b, 254);

    // Inside the square's circle but right of the value box: the saturation stops one point short of 0.
    order.clear();
    ControlSaturationBrightnessPicker* square = picker->getcolourPicker();
    square->addTargetWithActionForControlEvents(watcher, TP_CONTROL_SELECTOR(Watcher::square), ET::VALUE_CHANGED);
    began(origin + Vec2(-22, -22)); // the square's centre
    moved(origin + Vec2(-22 + 45, -22));
    moved(origin + Vec2(-22 + 200, -22)); // outside the circle: ignored
    ended(origin + Vec2(-22 + 200, -22));
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "panel");
    EXPECT_EQ(order[1], "square");
    EXPECT_NEAR(square->getSaturation(), 1.0f / 50, 1e-4);
    EXPECT_NEAR(square->getBrightness(), 0.3f, 1e-4);
    EXPECT_NEAR(square->getSlider()->getPosition().x, 23, 1e-3);
    // Placed from outside, the slider lands on the circle.
    square->updateSliderPosition(Vec2(-22 + 200, -22));
    EXPECT_NEAR(square->getSlider()->getPosition().x, 28, 1e-3);
}

} // namespace
