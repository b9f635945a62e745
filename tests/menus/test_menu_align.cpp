// Layouts of a menu's items: a padded column, a padded row, and the two grids
// with their whole-point row heights and column widths.
#include <gtest/gtest.h>

#include <vector>

#include "MenuTestSupport.h"

using namespace talp;
using namespace talp::test;

namespace {

class MenuAlignTest : public MenuTest
{
protected:
    Menu* menuOf(const std::vector<Size>& sizes)
    {
        Menu* menu = Menu::create();
        for (const Size& s : sizes)
            menu->addChild(boxItem(s.width, s.height));
        return menu;
    }

    static std::vector<Vec2> positions(Menu* menu)
    {
        std::vector<Vec2> out;
        for (Node* child : menu->getChildren())
            out.push_back(child->getPosition());
        return out;
    }

    static ValueVector counts(std::initializer_list<int> list)
    {
        ValueVector v;
        for (int n : list)
            v.push_back(Value(n));
        return v;
    }
};

void expectPositions(const std::vector<Vec2>& actual, const std::vector<Vec2>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-3f) << "item " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-3f) << "item " << i;
    }
}

TEST_F(MenuAlignTest, VerticalColumnCentredOnTheMenu)
{
    Menu* menu = menuOf({Size(30, 20), Size(40, 20), Size(10, 20)});
    menu->alignItemsVertically();
    expectPositions(positions(menu), {Vec2(0, 25), Vec2(0, 0), Vec2(0, -25)});

    // Scaled heights count; the padding is as given.
    menu->getChildren().at(1)->setScaleY(2.0f);
    menu->alignItemsVerticallyWithPadding(10);
    // total = 20 + 40 + 20 + 2 * 10 = 100
    expectPositions(positions(menu), {Vec2(0, 40), Vec2(0, 0), Vec2(0, -40)});
}

TEST_F(MenuAlignTest, HorizontalRowCentredOnTheMenu)
{
    Menu* menu = menuOf({Size(30, 20), Size(40, 10), Size(10, 5)});
    menu->alignItemsHorizontally();
    // total = 30 + 40 + 10 + 2 * 5 = 90
    expectPositions(positions(menu), {Vec2(-30, 0), Vec2(10, 0), Vec2(40, 0)});

    menu->getChildren().at(0)->setScaleX(0.5f);
    menu->alignItemsHorizontallyWithPadding(0);
    // total = 15 + 40 + 10 = 65
    expectPositions(positions(menu), {Vec2(-25, 0), Vec2(2.5f, 0), Vec2(27.5f, 0)});
}

TEST_F(MenuAlignTest, RowGridSpreadsEachRowOverTheWindow)
{
    const float W = kMenuViewWidth;
    Menu* menu = menuOf({Size(40, 20), Size(30, 10), Size(50, 30)});
    menu->alignItemsInColumnsWithArray(counts({2, 1}));
    // Rows 20 and 30 high, 5 apart: height 55, top at 55 / 2 = 27 in whole points.
    expectPositions(positions(menu),
                    {Vec2(W / 3 - W / 2, 27 - 10), Vec2(2 * W / 3 - W / 2, 27 - 5), Vec2(W / 2 - W / 2, 27 - 25 - 15)});

    // Row heights are whole points: 20.7 counts as 20, but the item is placed by its own height.
    Menu* fractional = menuOf({Size(10, 20.7f), Size(10, 9)});
    fractional->alignItemsInColumnsWithArray(counts({1, 1}));
    // height = -5 + 25 + 14 = 34, top at 17
    expectPositions(positions(fractional), {Vec2(0, 17 - 10.35f), Vec2(0, 17 - 25 - 4.5f)});
}

TEST_F(MenuAlignTest, ColumnGridStacksEachColumnFromItsHeight)
{
    const float H = kMenuViewHeight;
    Menu* menu = menuOf({Size(40, 20), Size(30, 10), Size(50, 30)});
    menu->alignItemsInRowsWithArray(counts({2, 1}));
    // Column widths 40 and 50, column heights 35 and 30; total width 100, left edge at -50.
    expectPositions(positions(menu),
                    {Vec2(-50 + 20, 35 - H / 2), Vec2(-50 + 20, 35 - 30 - H / 2), Vec2(-50 + 40 + 5 + 25, 30 - H / 2)});

    // Widths are whole points and halved in whole points: 41.9 counts as 41, placed at 20 from the left edge.
    Menu* fractional = menuOf({Size(41.9f, 10), Size(10, 10)});
    fractional->alignItemsInRowsWithArray(counts({1, 1}));
    // width = -10 + 51 + 20 = 61, left edge at -30; the second column starts after 41 + 5.
    expectPositions(positions(fractional), {Vec2(-30 + 20, 10 - H / 2), Vec2(-30 + 46 + 5, 10 - H / 2)});
}

TEST_F(MenuAlignTest, GridCountsTakenAsIntegers)
{
    Menu* menu = menuOf({Size(40, 20), Size(30, 10), Size(50, 30)});
    ValueVector rows{Value(2.9f), Value("1")};
    menu->alignItemsInColumnsWithArray(rows);
    const float W = kMenuViewWidth;
    EXPECT_NEAR(menu->getChildren().at(0)->getPositionX(), W / 3 - W / 2, 1e-3f);
    EXPECT_NEAR(menu->getChildren().at(2)->getPositionX(), 0.0f, 1e-3f);
}

TEST_F(MenuAlignTest, GridWithTooFewOrBadCountsLeavesTheItems)
{
    Menu* menu = menuOf({Size(40, 20), Size(30, 10), Size(50, 30)});
    int i = 0;
    for (Node* child : menu->getChildren())
        child->setPosition(float(++i), 0);
    const std::vector<Vec2> before = positions(menu);
    for (const ValueVector& bad : {counts({2}), counts({}), counts({1, 0, 2}), counts({-1, 4})}) {
        menu->alignItemsInColumnsWithArray(bad);
        EXPECT_EQ(positions(menu), before);
        menu->alignItemsInRowsWithArray(bad);
        EXPECT_EQ(positions(menu), before);
    }

    // A last column short of its count is still laid out from its own measures.
    menu->alignItemsInRowsWithArray(counts({2, 3}));
    const float H = kMenuViewHeight;
    expectPositions(positions(menu),
                    {Vec2(-50 + 20, 35 - H / 2), Vec2(-50 + 20, 35 - 30 - H / 2), Vec2(-50 + 40 + 5 + 25, 30 - H / 2)});
}

} // namespace
