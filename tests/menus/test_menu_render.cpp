// A menu drawn into the headless surface: the item's state image shows at its
// place and changes as the touch selects it.
#include <gtest/gtest.h>

#include "MenuTestSupport.h"

using namespace talp;
using namespace talp::test;

namespace {

// Renders a menu with one image item and counts pixels by colour: red for normal, green once a
// touch selects it, blue when disabled. Each state is drawn afresh before it is counted.
class MenuRenderTest : public MenuTest
{
};

bool isColour(const Pixel& p, uint8_t r, uint8_t g, uint8_t b)
{
    // Full opacity is required, so blended edge pixels would not count.
    return p.r == r && p.g == g && p.b == b && p.a == 255;
}

TEST_F(MenuRenderTest, MenuDrawsTheImageOfTheItemState)
{
    const std::string dir = menuFixtureDir();
    MenuItemImage* item = MenuItemImage::create(dir + "/red.png", dir + "/green.png", dir + "/blue.png");
    item->setPosition(-50, 20); // 20 x 10 centred at window (50, 70)
    Menu* menu = Menu::create(item, nullptr);
    scene->addChild(menu);

    auto count = [](uint8_t r, uint8_t g, uint8_t b) {
        return countPixels(0, 0, kMenuViewWidth, kMenuViewHeight, [&](const Pixel& p) { return isColour(p, r, g, b); });
    };

    renderNode(menu);
    EXPECT_EQ(count(255, 0, 0), 200) << "exactly the item's 20 x 10 points are red";
    // The item covers x 40 to 59 and y 65 to 74: these two corners lie inside, the next two points
    // just outside.
    EXPECT_TRUE(isColour(readPixel(40, 65), 255, 0, 0));
    EXPECT_TRUE(isColour(readPixel(59, 74), 255, 0, 0));
    EXPECT_EQ(readPixel(60, 70).rgba(), 0u);
    EXPECT_EQ(readPixel(50, 64).rgba(), 0u);

    began(Vec2(50, 70));
    renderNode(menu);
    EXPECT_EQ(count(0, 255, 0), 200);
    EXPECT_EQ(count(255, 0, 0), 0);

    // Ends the tracking first, so blue comes from disabling alone.
    ended(Vec2(50, 70));
    item->setEnabled(false);
    renderNode(menu);
    EXPECT_EQ(count(0, 0, 255), 200);
    EXPECT_EQ(count(0, 255, 0), 0);
}

} // namespace
