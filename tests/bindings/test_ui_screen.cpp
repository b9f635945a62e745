// A screen built by a script from widgets: touches go in through the GL view and
// the real dispatcher, the script's handlers log what they receive, and the drawn
// screen is read back pixel by pixel.
#include "UiBindingTestSupport.h"

#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/ui/Widget.h"

#include <X11/keysym.h>

#include <initializer_list>

using namespace ui_binding_test;
using talp::test::Pixel;

namespace {

// An opaque colour expected at a point of the drawn screen.
struct Expected
{
    int x, y;
    uint8_t r, g, b;
};

void expectPixels(std::initializer_list<Expected> points)
{
    for (const Expected& e : points) {
        Pixel p = talp::test::readPixel(e.x, e.y);
        EXPECT_TRUE(p.r == e.r && p.g == e.g && p.b == e.b && p.a == 255)
            << "at " << e.x << "," << e.y << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b) << " " << int(p.a);
    }
}

// GL coordinates: a blue layout over the whole view; a row box along the top with a
// red and a green button (16 x 12, centres 12,41 and 32,41) and a text on the right;
// a check box (10 x 10, centre 12,22); a slider bar from x 20 to 60 around y 10.
const char* const kScreen = R"LUA(
root = tpui.Layout:create()
root:setAnchorPoint({x = 0, y = 0})
root:setContentSize({width = 64, height = 48})
root:setBackGroundColorType(1)
root:setBackGroundColor({r = 0, g = 0, b = 96})
scene:addChild(root)

row = tpui.HBox:create({width = 64, height = 14})
row:setAnchorPoint({x = 0, y = 0})
row:setPosition({x = 0, y = 34})
root:addChild(row)
function rowItem(w)
  local p = tpui.LinearLayoutParameter:create()
  p:setMargin({left = 4, top = 1})
  w:setLayoutParameter(p)
  row:addChild(w)
  return w
end
a = rowItem(tpui.Button:create(F .. 'red.png'))
b = rowItem(tpui.Button:create(F .. 'green.png'))
label = tpui.Text:create('Hi', '', 12)
label:setPosition({x = 54, y = 41})
root:addChild(label)

box = tpui.CheckBox:create(F .. 'white.png', F .. 'white.png', F .. 'magenta.png', F .. 'grey.png', F .. 'grey.png')
box:setPosition({x = 12, y = 22})
root:addChild(box)

slider = tpui.Slider:create()
slider:loadBarTexture(F .. 'bar.png')
slider:loadProgressBarTexture(F .. 'yellow.png')
slider:loadSlidBallTextures(F .. 'ball.png', F .. 'ball.png', F .. 'ball.png')
slider:setPosition({x = 40, y = 10})
root:addChild(slider)

a:addTouchEventListener(function(s, e) note('A', s, e) end)
a:addClickEventListener(function(s) note('clickA', s) end)
b:addTouchEventListener(function(s, e) note('B', s, e) end)
box:addEventListener(function(s, e) note('box', s, e, s:isSelected()) end)
box:addTPSEventListener(function(s, e) note('tps', s, e) end)
slider:addEventListener(function(s, e) note('slider', s, e, s:getPercent()) end)
)LUA";

class UiScreenTest : public UiBindingTest
{
protected:
    void SetUp() override
    {
        UiBindingTest::SetUp();
        ASSERT_EQ(run(kScreen), "");
        frames(2);
    }
};

TEST_F(UiScreenTest, TouchesReachTheScriptHandlersWithTheirEventCodes)
{
    // Pressed and released inside: began and ended, then the click.
    tap(12, 41);
    EXPECT_EQ(takeLog(), "A tpui.Button 0 | A tpui.Button 2 | clickA tpui.Button");
    // Dragged out and released outside: the release is a cancel.
    touchBegin(32, 41);
    touchMove(32, 5);
    touchEnd(32, 5);
    EXPECT_EQ(takeLog(), "B tpui.Button 0 | B tpui.Button 1 | B tpui.Button 3");
    // The check box toggles on release and reports the new state to both listeners.
    tap(12, 22);
    EXPECT_EQ(takeLog(), "box tpui.CheckBox 0 true | tps tpui.CheckBox 0");
    tap(12, 22);
    EXPECT_EQ(takeLog(), "box tpui.CheckBox 1 false | tps tpui.CheckBox 1");
    // The ball, at 0 percent on the bar's left end, is dragged to three quarters.
    touchBegin(20, 10);
    touchMove(50, 10);
    touchEnd(50, 10);
    EXPECT_EQ(takeLog(), "slider tpui.Slider 0 0 | slider tpui.Slider 0 75");
    // A touch on the background reaches no handler.
    tap(60, 24);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(UiScreenTest, TheDrawnScreenShowsEveryWidget)
{
    tap(12, 22);
    touchBegin(20, 10);
    touchMove(30, 10);
    touchEnd(30, 10);
    ASSERT_EQ(takeLog(),
              "box tpui.CheckBox 0 true | tps tpui.CheckBox 0 | slider tpui.Slider 0 0 | slider tpui.Slider 0 25");
    frames(1);
    auto* root = global<talp::Node>("root");
    ASSERT_NE(root, nullptr);
    talp::test::renderNode(root);

    expectPixels({
        {2, 24, 0, 0, 96},
        {12, 41, 255, 0, 0},
        {32, 41, 0, 255, 0},
        // Margins: the row box leaves 4 pixels before each button and 1 above.
        {2, 41, 0, 0, 96},
        {22, 41, 0, 0, 96},
        {12, 47, 0, 0, 96},
        // The selected check box shows its cross.
        {12, 22, 255, 0, 255},
        // The slider's progress covers the bar up to 25 percent, then the bar shows.
        {24, 10, 255, 255, 0},
        {50, 10, 128, 128, 128},
    });
    // The text draws light pixels in its corner, and the background stays between.
    int light =
        talp::test::countPixels(44, 34, 64, 48, [](const Pixel& p) { return p.r > 160 && p.g > 160 && p.b > 160; });
    EXPECT_GT(light, 5);
}

// Setting a listener again releases the function it replaces; nil installs a
// callback that calls nothing.
TEST_F(UiScreenTest, ReplacedHandlersAreReleased)
{
    auto* button = global<talp::ui::Widget>("a");
    ASSERT_NE(button, nullptr);
    auto* mgr = talp::ScriptHandlerMgr::getInstance();
    const auto touchType = talp::ScriptHandlerMgr::HandlerType::EVENT_CUSTOM_BEGAN;
    int first = mgr->findObjectHandler(button, touchType);
    ASSERT_NE(first, 0);

    ASSERT_EQ(run("a:addTouchEventListener(function(s, e) note('second', e) end)"), "");
    int second = mgr->findObjectHandler(button, touchType);
    EXPECT_NE(second, first);
    sbindfix_push_function(L, first);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    tap(12, 41);
    EXPECT_EQ(takeLog(), "second 0 | second 2 | clickA tpui.Button");

    ASSERT_EQ(run("a:addTouchEventListener(nil) a:addClickEventListener(nil)"), "");
    EXPECT_EQ(mgr->findObjectHandler(button, touchType), 0);
    tap(12, 41);
    EXPECT_EQ(takeLog(), "");
}

// Focus moving between two widgets calls the listener's script handler with the
// widget losing focus first; a clone calls the same function through its own id.
TEST_F(UiScreenTest, FocusListenerHandlers)
{
    ASSERT_EQ(run("a:setFocusEnabled(true) b:setFocusEnabled(true)"
                  " focus = tp.EventListenerFocus:create()"
                  " focus:registerScriptHandler(function(lose, gain) note('focus', lose, gain, gain == b) end)"
                  " copy = focus:clone() copy:retain()"
                  " tp.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(focus, 1)"),
              "");
    ASSERT_EQ(run("a:requestFocus() log = {} b:requestFocus()"), "");
    EXPECT_EQ(takeLog(), "focus tpui.Button tpui.Button true");
    EXPECT_EQ(run("tp.EventListenerFocus:create(1)"),
              "tp.EventListenerFocus:create has wrong number of arguments: 1, was expecting 0");
    EXPECT_EQ(eval("copy"), "<tp.EventListenerFocus>");
    ASSERT_EQ(run("tp.Director:getInstance():getEventDispatcher():removeEventListener(focus) focus = nil"
                  " tp.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(copy, 1)"
                  " copy:release() a:requestFocus()"),
              "");
    EXPECT_EQ(takeLog(), "focus tpui.Button tpui.Button false");
}

namespace {

// GL coordinates: a blue layout over the whole view; a red button top right (centre
// 54,41); a list view 32 x 30 from y 6 holding three green buttons with a margin of 2
// (centred at x 16: the first from y 24 to 36, the second 10 to 22, the third from -4
// to 8, clipped at the list's bottom edge); a password text field of at most three
// characters around 48,14.
const char* const kListScreen = R"LUA(
root = tpui.Layout:create()
root:setAnchorPoint({x = 0, y = 0})
root:setContentSize({width = 64, height = 48})
root:setBackGroundColorType(1)
root:setBackGroundColor({r = 0, g = 0, b = 96})
scene:addChild(root)

ok = tpui.Button:create(F .. 'red.png')
ok:setPosition({x = 54, y = 41})
root:addChild(ok)

list = tpui.ListView:create()
list:setAnchorPoint({x = 0, y = 0})
list:setPosition({x = 0, y = 6})
list:setContentSize({width = 32, height = 30})
list:setClippingEnabled(true)
list:setGravity(2)
list:setItemsMargin(2)
for i = 1, 3 do
  local item = tpui.Button:create(F .. 'green.png')
  item:setTag(i)
  list:pushBackCustomItem(item)
end
root:addChild(list)

field = tpui.TextField:create('name', '', 10)
field:setPosition({x = 48, y = 14})
field:setPasswordEnabled(true)
field:setPasswordStyleText('*')
field:setMaxLengthEnabled(true)
field:setMaxLength(3)
root:addChild(field)

scrolls = {}
ok:addTouchEventListener(function(s, e) note('ok', s, e) end)
list:addEventListener(function(s, e) note('item', s, e, s:getCurSelectedIndex()) end)
list:addScrollViewEventListener(function(s, e) scrolls[#scrolls + 1] = e end)
field:addEventListener(function(s, e) note('field', s, e, s:getString()) end)
)LUA";

class UiListScreenTest : public UiBindingTest
{
protected:
    void SetUp() override
    {
        UiBindingTest::SetUp();
        ASSERT_EQ(run(kListScreen), "");
        frames(2);
    }
};

} // namespace

TEST_F(UiListScreenTest, ListItemsAndTheTextFieldCallTheirHandlers)
{
    tap(54, 41);
    EXPECT_EQ(takeLog(), "ok tpui.Button 0 | ok tpui.Button 2");
    // A tap on the second item: selection starts and ends on it.
    tap(16, 16);
    EXPECT_EQ(takeLog(), "item tpui.ListView 0 1 | item tpui.ListView 1 1");
    // A drag up scrolls the list: the scroll handler hears scrolling; the item
    // handler hears the touch begin on the first item, and no end, since the drag
    // took the item's highlight.
    touchBegin(16, 30);
    touchMove(16, 33);
    touchMove(16, 40);
    touchEnd(16, 40);
    frames(10);
    EXPECT_EQ(takeLog(), "item tpui.ListView 0 0");
    EXPECT_EQ(text("scrolls[1]"), "4");
    EXPECT_EQ(eval("(function() for _, e in ipairs(scrolls) do if e < 0 or e > 8 then return e end end end)()"), "nil");

    // A tap opens the keyboard: attached on the next frame; then each key is an
    // insert on the frame after it, up to the maximum length.
    tap(48, 14);
    frames(1);
    EXPECT_EQ(takeLog(), "field tpui.TextField 0 ");
    typeKeys("ab");
    frames(1);
    typeKeys("cd");
    frames(1);
    EXPECT_EQ(takeLog(), "field tpui.TextField 2 ab | field tpui.TextField 2 abc");
    EXPECT_EQ(text("field:getString()"), "abc");
    // A key and a backspace in one frame: insert reported before delete.
    pressKey(XK_BackSpace, "");
    typeKeys("x");
    frames(1);
    EXPECT_EQ(takeLog(), "field tpui.TextField 2 abx | field tpui.TextField 3 abx");
    // A tap elsewhere closes the keyboard: detached.
    tap(40, 44);
    frames(1);
    EXPECT_EQ(takeLog(), "field tpui.TextField 1 abx");
}

TEST_F(UiListScreenTest, TheDrawnListAndFieldShowTheirContent)
{
    tap(48, 14);
    typeKeys("abc");
    frames(2);
    auto* root = global<talp::Node>("root");
    ASSERT_NE(root, nullptr);
    talp::test::renderNode(root);
    expectPixels({
        {54, 41, 255, 0, 0},
        // The first two items, centred in the list, with the margin between them.
        {16, 30, 0, 255, 0},
        {16, 16, 0, 255, 0},
        {16, 23, 0, 0, 96},
        {4, 30, 0, 0, 96},
        // The third item shows inside the list's frame and is clipped below it.
        {16, 7, 0, 255, 0},
        {16, 3, 0, 0, 96},
    });
    // The masked text draws light pixels where the field is; none above the list.
    int light = talp::test::countPixels(36, 6, 64, 24, [](const Pixel& p) { return p.r > 160 && p.b > 160; });
    EXPECT_GT(light, 3);
    EXPECT_EQ(talp::test::countPixels(0, 37, 40, 48, [](const Pixel& p) { return p.g > 160; }), 0);
}

} // namespace
