// The widget classes as scripts see them: defaults, trial order of forms, results
// and error texts, one table of cases per class group.
#include "UiBindingTestSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/ui/LuaUiBindings.h"
#include "talp/ui/Button.h"

#include <map>

using namespace ui_binding_test;

// The count comes from sizeof, so the argument must be a real array in scope. A pointer would
// compile and give a wrong count. The rows are Lua expressions without "return", which is why
// cases of several steps are wrapped in a function that is called at once.
#define EXPECT_VALUES(cases) expectValues(cases, sizeof(cases) / sizeof(cases[0]))
// The same array rule holds here, but the rows are Lua statements, so a row may start with "local"
// or "for". An empty expected text stands for a chunk that runs without an error.
#define EXPECT_ERRORS(cases) expectErrors(cases, sizeof(cases) / sizeof(cases[0]))

namespace {
using UiCases = UiBindingTest;
}

TEST_F(UiCases, LayoutParameters)
{
    // setMargin returns nothing, as the select('#') row shows, so it cannot be chained and the
    // margin cases keep the object in a local. Cloning keeps the derived class: a linear parameter
    // gives a linear clone. A string passed as the margin resets it to zeros, because Lua lets a
    // string be indexed and the missing fields then read as 0.
    const Case values[] = {
        {"tpui.LinearLayoutParameter:create():getLayoutType()", "1"},
        {"tpui.RelativeLayoutParameter:new():getLayoutType()", "2"},
        {"tpui.LayoutParameter:create():getLayoutType()", "0"},
        {"tpui.LinearLayoutParameter:new():getGravity()", "0"},
        {"tpui.LinearLayoutParameter:create():clone()", "<tpui.LinearLayoutParameter>"},
        {"tpui.RelativeLayoutParameter:create():createCloneInstance()", "<tpui.RelativeLayoutParameter>"},
        {"tpui.RelativeLayoutParameter:create():setAlign(30):getAlign()", "30"},
        {"{tpui.RelativeLayoutParameter:new():getRelativeName(), "
         "tpui.RelativeLayoutParameter:new():getRelativeToWidgetName()}",
         "{\"\", \"\"}"},
        {"tpui.RelativeLayoutParameter:create():setRelativeName(''):getRelativeName()", "\"\""},
        {"tpui.RelativeLayoutParameter:create():setRelativeToWidgetName('top'):getRelativeToWidgetName()", "\"top\""},
        // A linear parameter copies only the margin from a relative one.
        {"(function() local l = tpui.LinearLayoutParameter:create() l:setGravity(5)"
         " local r = tpui.RelativeLayoutParameter:create() r:setMargin({left = 3}) r:setAlign(9)"
         " l:copyProperties(r) return {l:getGravity(), l:getMargin().left} end)()",
         "{5, 3}"},
        {"(function() local a = tpui.LinearLayoutParameter:create() a:setGravity(6) a:setMargin({top = 2})"
         " local b = tpui.LinearLayoutParameter:create() b:copyProperties(a) return {b:getGravity(), "
         "b:getMargin().top} end)()",
         "{6, 2}"},
        // The margin as a table: missing fields read 0, numeric strings convert.
        {"(function() local p = tpui.LayoutParameter:create() p:setMargin({left = 5}) return p:getMargin() end)()",
         "{bottom=0, left=5, right=0, top=0}"},
        {"(function() local p = tpui.LayoutParameter:create() p:setMargin({left = 1, top = '7', right = 2.5, bottom = "
         "-1})"
         " return p:getMargin() end)()",
         "{bottom=-1, left=1, right=2.5, top=7}"},
        {"(function() local p = tpui.LayoutParameter:create() p:setMargin({left = 4}) p:setMargin('x') return "
         "p:getMargin() end)()",
         "{bottom=0, left=0, right=0, top=0}"},
        {"select('#', tpui.LayoutParameter:create():setMargin({}))", "0"},
    };
    EXPECT_VALUES(values);
    // The rows pin four message forms. A wrong count names the class and method, a failed
    // conversion names the C function, setMargin and getMargin use a wording of their own, and a
    // call without an object reports an invalid 'cobj'. For constructors the class name stands in
    // for the method name, as in LinearLayoutParameter:LinearLayoutParameter. Scripts see these
    // texts word for word, so a change in wording breaks the rows.
    const Case errors[] = {
        {"tpui.LayoutParameter:create():copyProperties(nil)",
         "invalid arguments in function 'lua_talp_ui_LayoutParameter_copyProperties'"},
        {"tpui.RelativeLayoutParameter:create():setAlign('x')",
         "invalid arguments in function 'lua_talp_ui_RelativeLayoutParameter_setAlign'"},
        {"tpui.LinearLayoutParameter:new(1)",
         "tpui.LinearLayoutParameter:LinearLayoutParameter has wrong number of arguments: 1, was expecting 0"},
        {"tpui.LayoutParameter:create(1)",
         "tpui.LayoutParameter:create has wrong number of arguments: 1, was expecting 0"},
        {"tpui.LayoutParameter:create():setMargin()",
         "'setMargin' function of LayoutParameter has wrong number of arguments: 0, was expecting 1"},
        {"tpui.LayoutParameter:create():getMargin(1)",
         "'getMargin' function of LayoutParameter has wrong number of arguments: 1, was expecting 0"},
        {"tpui.LayoutParameter.getMargin()", "invalid 'cobj' in function 'lua_talp_ui_LayoutParameter_getMargin'"},
    };
    EXPECT_ERRORS(errors);
    // Unlike the string 'x' above, a number cannot be indexed in Lua, so this call must raise.
    // Only the presence of an error is checked, not its text.
    EXPECT_NE(run("tpui.LayoutParameter:create():setMargin(5)"), "");
}

TEST_F(UiCases, Widget)
{
    // Setters answer the widget itself, which allows chaining; enableDpadNavigation is called on
    // the class and answers the class table. The second of its rows switches navigation off again
    // after the first has switched it on. The callback name with a zero byte inside must keep its
    // length of 3, so the string has to cross the binding with its length and not as a
    // zero-terminated one. In the last row 0.5 of 100 gives width 50 and 0.25 of 40 gives height
    // 10.
    const Case values[] = {
        {"(function() local w = tpui.Widget:create() return w:updateSizeAndPosition({width = 100, height = 50}) == w "
         "end)()",
         "true"},
        {"tpui.Widget:create():getCurrentFocusedWidget() == tpui.Button:create():getCurrentFocusedWidget()", "true"},
        {"tpui.Widget:enableDpadNavigation(true) == tpui.Widget", "true"},
        {"tpui.Widget:enableDpadNavigation(false) == tpui.Widget", "true"},
        {"{tpui.Widget:create():getCallbackName(), tpui.Widget:create():getCallbackType()}", "{\"\", \"\"}"},
        {"#tpui.Widget:create():setCallbackName('a\\0b'):getCallbackName()", "3"},
        {"tpui.Widget:create():setCallbackType('Click'):getCallbackType()", "\"Click\""},
        {"(function() local w = tpui.Widget:create() return w:setBrightStyle(7) == w end)()", "true"},
        {"tpui.Button:create():clone()", "<tpui.Button>"},
        {"tpui.Widget:create():getVirtualRenderer()", "<tpui.Widget>"},
        {"tpui.ImageView:create():getVirtualRenderer()", "<tpui.Scale9Sprite>"},
        {"{tpui.Widget:create():getSizeType(), tpui.Widget:create():getPositionType()}", "{0, 0}"},
        {"tpui.Widget:create():setSizePercent({x = 0.5}):getSizePercent()", "{x=0.5, y=0}"},
        {"tpui.Widget:create():setTouchEnabled(true):isTouchEnabled()", "true"},
        {"tpui.Widget:create():setActionTag(12):getActionTag()", "12"},
        {"tpui.Widget:new()", "<tpui.Widget>"},
        // Percent size against an explicit parent size.
        {"(function() local w = tpui.Widget:create() w:ignoreContentAdaptWithSize(false) w:setSizeType(1) "
         "w:setSizePercent({x = 0.5, y = 0.25})"
         " w:updateSizeAndPosition({width = 100, height = 40}) return w:getContentSize() end)()",
         "{height=10, width=50}"},
    };
    EXPECT_VALUES(values);
    // updateSizeAndPosition has a form without arguments and one with a size. When 5 does not
    // convert to a size, no form is left and the call ends in the wrong-number text.
    // setSizePercent(1) reports invalid arguments instead. Calling enableDpadNavigation with '.'
    // puts true in the place of the class, and the message names that mistake directly.
    const Case errors[] = {
        {"tpui.Widget:create():updateSizeAndPosition(5)",
         "tpui.Widget:updateSizeAndPosition has wrong number of arguments: 1, was expecting 0"},
        {"tpui.Widget:create():addClickEventListener()",
         "'addClickEventListener' function of Widget has wrong number of arguments: 0, was expecting 1"},
        {"tpui.Widget:create():addTouchEventListener()",
         "'addTouchEventListener' function of Widget has wrong number of arguments: 0, was expecting 1"},
        {"tpui.Widget:create():setLayoutParameter(nil)",
         "invalid arguments in function 'lua_talp_ui_Widget_setLayoutParameter'"},
        {"tpui.Widget:create():findNextFocusedWidget(0, nil)",
         "invalid arguments in function 'lua_talp_ui_Widget_findNextFocusedWidget'"},
        {"tpui.Widget:create():setSizePercent(1)", "invalid arguments in function 'lua_talp_ui_Widget_setSizePercent'"},
        {"tpui.Widget.enableDpadNavigation(true)", "tpui.Widget.enableDpadNavigation was called with '.' where ':' is "
                                                   "meant (tpui.Widget:enableDpadNavigation(...))"},
        {"tpui.Widget:create(1)", "tpui.Widget:create has wrong number of arguments: 1, was expecting 0"},
        {"tpui.Widget:new(1)", "tpui.Widget:Widget has wrong number of arguments: 1, was expecting 0"},
        // Listener functions yield nothing, so they do not chain.
        {"local w = tpui.Widget:create() w:addTouchEventListener(print):setVisible(true)",
         "attempt to index a nil value"},
    };
    EXPECT_ERRORS(errors);
    // Counting with select tells "no value" apart from a single nil, which the failed chain above
    // could not do.
    EXPECT_EQ(eval("select('#', tpui.Widget:create():addTouchEventListener(print))"), "0");
}

TEST_F(UiCases, Layout)
{
    // Opacity is kept in one byte, so larger numbers wrap instead of being clamped: 256 becomes 0,
    // 300 becomes 300 - 256 = 44, and 511 becomes 255. Missing colour fields read 0, so {r = 9} is
    // a full colour with g and b at 0. In the layout type case, a gets a new linear parameter with
    // gravity 0, while b keeps the one with gravity 3 it was given before. Removing the background
    // image takes its texture size back to 0 x 0.
    const Case values[] = {
        {"tpui.Layout:create():setBackGroundColorOpacity(256):getBackGroundColorOpacity()", "0"},
        {"tpui.Layout:create():setBackGroundColorOpacity(300):getBackGroundColorOpacity()", "44"},
        {"tpui.Layout:create():setBackGroundImageOpacity(511):getBackGroundImageOpacity()", "255"},
        {"tpui.Layout:createInstance()", "<tpui.Layout>"},
        {"tpui.Layout:createInstance():setLayoutType(2):getLayoutType()", "2"},
        {"tpui.Layout:create():getLayoutType()", "0"},
        {"(function() local l = tpui.Layout:create() l:setBackGroundColor({r = 1, g = 2, b = 3}, {r = 4, g = 5, b = 6})"
         " return {l:getBackGroundStartColor(), l:getBackGroundEndColor()} end)()",
         "{{b=3, g=2, r=1}, {b=6, g=5, r=4}}"},
        {"tpui.Layout:create():setBackGroundColor({r = 9}):getBackGroundColor()", "{b=0, g=0, r=9}"},
        // Layout type 1 hands children without a parameter a linear one; one they had stays.
        {"(function() local l = tpui.Layout:create() local a, b = tpui.Widget:create(), tpui.Widget:create()"
         " local p = tpui.LinearLayoutParameter:create() p:setGravity(3) b:setLayoutParameter(p)"
         " l:addChild(a) l:addChild(b) l:setLayoutType(1)"
         " return {a:getLayoutParameter(), a:getLayoutParameter():getGravity(), b:getLayoutParameter():getGravity()} "
         "end)()",
         "{<tpui.LinearLayoutParameter>, 0, 3}"},
        {"(function() local l = tpui.Layout:create() l:setClippingEnabled(true) l:setClippingType(1)"
         " return {l:getClippingType(), l:isClippingEnabled()} end)()",
         "{1, true}"},
        {"tpui.Layout:create():setBackGroundImage(F .. 'red.png'):getBackGroundImageTextureSize()",
         "{height=12, width=16}"},
        {"tpui.Layout:create():setBackGroundImage(F .. "
         "'red.png'):removeBackGroundImage():getBackGroundImageTextureSize()",
         "{height=0, width=0}"},
        {"tpui.Layout:create():setLoopFocus(true):isLoopFocus()", "true"},
    };
    EXPECT_VALUES(values);
    // A second argument of 5 for setBackGroundColor is neither a colour nor anything else a
    // two-argument form accepts, so the message is about the count, although two colours are a
    // legal call. The expected number in such a text is therefore not the only count the function
    // takes.
    const Case errors[] = {
        {"tpui.Layout:create():setBackGroundColor({r = 255, g = 0, b = 0}, 5)",
         "tpui.Layout:setBackGroundColor has wrong number of arguments: 2, was expecting 1"},
        {"tpui.Layout:create():setBackGroundImage('a', 1, 2)",
         "tpui.Layout:setBackGroundImage has wrong number of arguments: 3, was expecting 1"},
        {"tpui.Layout:create():setBackGroundImage({})",
         "invalid arguments in function 'lua_talp_ui_Layout_setBackGroundImage'"},
        {"tpui.Layout:createInstance(1)",
         "tpui.Layout:createInstance has wrong number of arguments: 1, was expecting 0"},
        {"tpui.Layout:new(1)", "tpui.Layout:Layout has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);
}

TEST_F(UiCases, ButtonAndCheckBox)
{
    // Number parameters also take numeric strings, as setZoomScale('0.2') shows. Without explicit
    // sizes, a button or check box takes its content size from its texture: 16 x 12 from red.png
    // here, and 10 x 10 for the check box. The check box is created either with nothing or with
    // its five textures.
    const Case values[] = {
        {"tpui.Button:create()", "<tpui.Button>"},
        {"tpui.Button:create(F .. 'red.png'):getContentSize()", "{height=12, width=16}"},
        {"tpui.Button:createInstance()", "<tpui.Button>"},
        // The size reaches the title label unrounded.
        {"tpui.Button:create():setTitleText('x'):setTitleFontSize(12.7):getTitleRenderer():getSystemFontSize()",
         "12.7"},
        {"tpui.Button:create():setZoomScale('0.2'):getZoomScale()", "0.2"},
        {"tpui.Button:create():setTitleText('Go'):getTitleText()", "\"Go\""},
        {"tpui.Button:create():setTitleText('Go'):getTitleRenderer()", "<tp.Label>"},
        {"tpui.Button:create():setTitleColor({r = 10, g = 20, b = 30}):getTitleColor()", "{b=30, g=20, r=10}"},
        {"tpui.Button:create(F .. 'red.png'):setCapInsetsNormalRenderer({x = 1, y = 2, width = 3, height = 4})"
         ":getCapInsetsNormalRenderer()",
         "{height=4, width=3, x=1, y=2}"},
        {"tpui.Button:create():loadTextures(F .. 'red.png', F .. 'green.png'):getContentSize()",
         "{height=12, width=16}"},
        {"tpui.CheckBox:create()", "<tpui.CheckBox>"},
        {"tpui.CheckBox:createInstance()", "<tpui.CheckBox>"},
        {"tpui.CheckBox:create(F .. 'white.png', F .. 'white.png', F .. 'magenta.png', F .. 'grey.png', F .. "
         "'grey.png')"
         ":getContentSize()",
         "{height=10, width=10}"},
        {"tpui.CheckBox:create():setSelected(true):isSelected()", "true"},
        {"tpui.CheckBox:create():isSelected()", "false"},
    };
    EXPECT_VALUES(values);
    // Button:create also accepts a file name, yet after 5 arguments or a table the text says 0 was
    // expected. The last two rows use '.' on purpose, so that the receiver can be chosen by hand:
    // a button for a check box function, and nil. Both must end in the 'cobj' error instead of a
    // call on the wrong kind of object. The C function names in these two texts have no "ui" part,
    // unlike those of the other functions.
    const Case errors[] = {
        {"tpui.Button:create('a', 'b', 'c', 1, 2)",
         "tpui.Button:create has wrong number of arguments: 5, was expecting 0"},
        {"tpui.Button:create({})", "tpui.Button:create has wrong number of arguments: 1, was expecting 0"},
        {"tpui.Button:create():loadTextures('a')",
         "tpui.Button:loadTextures has wrong number of arguments: 1, was expecting 2"},
        {"tpui.Button:create():loadTextures('a', {})",
         "invalid arguments in function 'lua_talp_ui_Button_loadTextures'"},
        {"tpui.Button:new(1)", "tpui.Button:Button has wrong number of arguments: 1, was expecting 0"},
        {"tpui.CheckBox:create('a', 'b', 'c', 'd')",
         "tpui.CheckBox:create has wrong number of arguments: 4, was expecting 0"},
        {"tpui.CheckBox:create():loadTextures('a', 'b', 'c', 'd')",
         "tpui.CheckBox:loadTextures has wrong number of arguments: 4, was expecting 5"},
        {"tpui.CheckBox:create():addEventListener()",
         "'addEventListener' function of CheckBox has wrong number of arguments: 0, was expecting 1"},
        // The listener refuses a receiver of another class before touching it.
        {"tpui.CheckBox.addEventListener(tpui.Button:create(), print)",
         "invalid 'cobj' in function 'lua_talp_CheckBox_addEventListener'"},
        {"tpui.Widget.addTouchEventListener(nil, print)",
         "invalid 'cobj' in function 'lua_talp_Widget_addTouchEventListener'"},
    };
    EXPECT_ERRORS(errors);
}

TEST_F(UiCases, ImageTextAtlasAndLoadingBar)
{
    // getStringLength counts characters, not bytes: 'h\195\169llo' is 6 bytes long but has 5
    // characters, since bytes 195 and 169 form one UTF-8 letter. LoadingBar:create clamps its
    // percentage, so 150 reads back as 100, and it starts at 0 when none is given. enableShadow
    // works with no arguments or with a colour and an offset, and answers the text object in both
    // cases.
    const Case values[] = {
        {"tpui.ImageView:create(F .. 'red.png'):getContentSize()", "{height=12, width=16}"},
        {"(function() local v = tpui.ImageView:create(F .. 'red.png') v:setScale9Enabled(true)"
         " return v:setTextureRect({x = 0, y = 0, width = 4, height = 4}) == v end)()",
         "true"},
        {"tpui.ImageView:create():setCapInsets({x = 1, y = 1, width = 2, height = 2}):getCapInsets()",
         "{height=2, width=2, x=1, y=1}"},
        {"tpui.Text:create('abc', '', 12):getString()", "\"abc\""},
        {"tpui.Text:create('h\\195\\169llo', '', 12):getStringLength()", "5"},
        {"tpui.Text:create():setFontSize(17):getFontSize()", "17"},
        {"tpui.Text:create():getType()", "0"},
        {"tpui.Text:create():setTextHorizontalAlignment(2):getTextHorizontalAlignment()", "2"},
        {"tpui.Text:create():setTextColor({r = 1, g = 2, b = 3, a = 4}):getTextColor()", "{a=4, b=3, g=2, r=1}"},
        {"(function() local t = tpui.Text:create('a', '', 10) return t:enableShadow() == t end)()", "true"},
        {"(function() local t = tpui.Text:create('a', '', 10) return t:enableShadow({r = 255, a = 255}, {width = 4, "
         "height = -4}) == t end)()",
         "true"},
        {"tpui.Text:create():setTextAreaSize({width = 30, height = 8}):getTextAreaSize()", "{height=8, width=30}"},
        {"tpui.TextAtlas:create('..', F .. 'atlas.png', 10, 10, '.'):getString()", "\"..\""},
        {"tpui.TextAtlas:create():setString('12'):getStringLength()", "2"},
        {"tpui.LoadingBar:create(F .. 'bar.png', 150):getPercent()", "100"},
        {"tpui.LoadingBar:create(F .. 'bar.png'):getPercent()", "0"},
        {"tpui.LoadingBar:create():setDirection(1):getDirection()", "1"},
        {"tpui.LoadingBar:createInstance()", "<tpui.LoadingBar>"},
    };
    EXPECT_VALUES(values);
    // enableShadow can be called with nothing, so its wrong-number text says 0, while
    // enableOutline needs at least a colour and says 1. In setProperty the count is right but 'w'
    // is no number, so the conversion fails; a numeric string would be a different matter.
    const Case errors[] = {
        {"tpui.Text:create():enableShadow(5)", "invalid arguments in function 'lua_talp_ui_Text_enableShadow'"},
        {"tpui.Text:create():enableShadow({}, {}, 0, 1)",
         "tpui.Text:enableShadow has wrong number of arguments: 4, was expecting 0"},
        {"tpui.Text:create():enableOutline()",
         "tpui.Text:enableOutline has wrong number of arguments: 0, was expecting 1"},
        {"tpui.Text:create('a', 'b')", "tpui.Text:create has wrong number of arguments: 2, was expecting 0"},
        {"tpui.ImageView:create('a', 1, 2)", "tpui.ImageView:create has wrong number of arguments: 3, was expecting 0"},
        {"tpui.TextAtlas:create():setProperty('1', 'm', 16, 24)",
         "tpui.TextAtlas:setProperty has wrong number of arguments: 4, was expecting 5"},
        {"tpui.TextAtlas:create():setProperty('1', 'm', 'w', 24, '.')",
         "invalid arguments in function 'lua_talp_ui_TextAtlas_setProperty'"},
        {"tpui.Text:new(1)", "tpui.Text:Text has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);
}

// Widgets made with "new" are ready for use: their members and their drawing work.
TEST_F(UiCases, NewWidgetsAreReadyForUse)
{
    // The expected text is empty in each row: the chunk must run through without an error. Every
    // chain starts from "new" and goes straight to setters that work on inner parts such as
    // textures and labels, so a part that "new" had not set up would show here. The last row adds
    // one new object of each of 14 classes to the scene.
    const Case errors[] = {
        {"tpui.Button:new():loadTextureNormal(F .. 'red.png'):setTitleText('x'):setCapInsets({})", ""},
        {"tpui.CheckBox:new():loadTextureBackGround(F .. 'white.png'):setSelected(true)", ""},
        {"tpui.ImageView:new():loadTexture(F .. 'red.png'):setScale9Enabled(true)", ""},
        {"tpui.Text:new():setString('a'):setFontSize(9):enableShadow()", ""},
        {"tpui.TextAtlas:new():setString('1')", ""},
        {"tpui.LoadingBar:new():loadTexture(F .. 'bar.png'):setPercent(5)", ""},
        {"tpui.Slider:new():loadBarTexture(F .. 'bar.png'):setPercent(5)", ""},
        {"tpui.TextBMFont:new():setString('1')", ""},
        {"tpui.Layout:new():setBackGroundColorType(1):setBackGroundImage(F .. 'red.png'):setClippingEnabled(true)", ""},
        {"tpui.ScrollView:new():jumpToTop()", ""},
        {"for _, c in ipairs({'Widget', 'Layout', 'HBox', 'VBox', 'RelativeBox', 'ScrollView', 'Button', 'CheckBox',"
         " 'ImageView', 'Text', 'TextAtlas', 'LoadingBar', 'Slider', 'TextBMFont'}) do scene:addChild(tpui[c]:new()) "
         "end",
         ""},
    };
    EXPECT_ERRORS(errors);
    // This has to follow the table above, since its last row put the widgets into the scene. Their
    // drawing is exercised by these frames.
    frames(2);
    // Being ready also means having the class's own defaults: a button made with "new" accepts
    // touches, and an HBox already has layout type 2.
    EXPECT_EQ(eval("{tpui.Button:new(), tpui.Button:new():isTouchEnabled(), tpui.HBox:new():getLayoutType()}"),
              "{<tpui.Button>, true, 2}");
}

TEST_F(UiCases, ScrollViewAndBoxes)
{
    // The inner container is never left smaller than the view in this case: {width = 10} reads as
    // 10 x 0, and against a view of 20 x 20 both sides are raised to 20. The boxes are layouts
    // with a preset type, 1 for VBox, 2 for HBox and 3 for RelativeBox, and HBox:create also takes
    // a size.
    const Case values[] = {
        {"(function() local s = tpui.ScrollView:create() return s:scrollToTop(0.5, true) == s end)()", "true"},
        {"tpui.ScrollView:create():getDirection()", "1"},
        {"tpui.ScrollView:create():setDirection(0):getDirection()", "0"},
        {"tpui.ScrollView:createInstance()", "<tpui.ScrollView>"},
        {"tpui.ScrollView:create():getInnerContainer()", "<tpui.Layout>"},
        {"tpui.ScrollView:create():setBounceEnabled(true):isBounceEnabled()", "true"},
        {"(function() local s = tpui.ScrollView:create() s:setContentSize({width = 20, height = 20})"
         " s:setInnerContainerSize({width = 10}) return s:getInnerContainerSize() end)()",
         "{height=20, width=20}"},
        {"(function() local b = tpui.HBox:create({width = 200, height = 50}) return {b, b:getLayoutType(), "
         "b:getContentSize()} end)()",
         "{<tpui.HBox>, 2, {height=50, width=200}}"},
        {"tpui.VBox:create():getLayoutType()", "1"},
        {"tpui.RelativeBox:create():getLayoutType()", "3"},
    };
    EXPECT_VALUES(values);
    // A number does not pass for a boolean, so scrollToTop(0.5, 1) is refused although Lua itself
    // treats 1 as true. The count in the messages leaves out the receiver: ScrollView.create()
    // called with '.' passes nothing, and 0 - 1 gives the -1 in the text.
    const Case errors[] = {
        {"tpui.ScrollView:create():scrollToTop(0.5)",
         "tpui.ScrollView:scrollToTop has wrong number of arguments: 1, was expecting 2"},
        {"tpui.ScrollView:create():scrollToTop(0.5, 1)",
         "invalid arguments in function 'lua_talp_ui_ScrollView_scrollToTop'"},
        {"tpui.ScrollView:create():scrollToPercentBothDirection(5, 1, true)",
         "invalid arguments in function 'lua_talp_ui_ScrollView_scrollToPercentBothDirection'"},
        {"tpui.ScrollView.create()", "tpui.ScrollView:create has wrong number of arguments: -1, was expecting 0"},
        {"tpui.ScrollView:create():addEventListener()",
         "'addEventListener' function of ScrollView has wrong number of arguments: 0, was expecting 1"},
        {"tpui.HBox:create(200)", "tpui.HBox:create has wrong number of arguments: 1, was expecting 0"},
        {"tpui.VBox:new(1)", "tpui.VBox:VBox has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);
}

TEST_F(UiCases, SliderAndBitmapFontText)
{
    // A slider's percentage is a whole number from truncation, not rounding, so 42.9 reads back as
    // 42, and 150 is clamped to 100. The inset rectangle follows the same rule as the other
    // tables: fields left out read 0. The method names are spelled as scripts call them, so the
    // rows must keep that spelling. The bitmap text '12' measures 16 x 10 for both characters
    // together.
    const Case values[] = {
        {"tpui.Slider:create():setPercent(42.9):getPercent()", "42"},
        {"tpui.Slider:create():setPercent(150):getPercent()", "100"},
        {"tpui.Slider:create():loadBarTexture(F .. 'bar.png'):getContentSize()", "{height=4, width=40}"},
        {"tpui.Slider:create():setCapInsetProgressBarRebderer({x = 1, width = 2}):getCapInsetsProgressBarRebderer()",
         "{height=0, width=2, x=1, y=0}"},
        {"tpui.Slider:createInstance()", "<tpui.Slider>"},
        {"tpui.TextBMFont:create('12', F .. 'solid.fnt'):getString()", "\"12\""},
        {"tpui.TextBMFont:create('12', F .. 'solid.fnt'):getContentSize()", "{height=10, width=16}"},
        {"tpui.TextBMFont:create():setString('ab'):getString()", "\"ab\""},
        {"tpui.TextBMFont:createInstance()", "<tpui.TextBMFont>"},
    };
    EXPECT_VALUES(values);
    // TextBMFont:create takes nothing, or a text with a font file as in the values above. A text
    // alone fits neither form.
    const Case errors[] = {
        {"tpui.Slider:create():loadBarTexture()",
         "tpui.Slider:loadBarTexture has wrong number of arguments: 0, was expecting 1"},
        {"tpui.Slider:create():loadBarTexture('a', {})",
         "invalid arguments in function 'lua_talp_ui_Slider_loadBarTexture'"},
        {"tpui.Slider:create():loadSlidBallTextures('a', 'b')",
         "tpui.Slider:loadSlidBallTextures has wrong number of arguments: 2, was expecting 3"},
        {"tpui.Slider:create():addEventListener(1, 2)",
         "'addEventListener' function of Slider has wrong number of arguments: 2, was expecting 1"},
        {"tpui.TextBMFont:create('1')", "tpui.TextBMFont:create has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);
}

TEST_F(UiCases, Helper)
{
    // The tree is root, with the button kid and a plain node below it, and the widget hidden below
    // that node. The names are Lua globals because each case runs as a chunk of its own, where
    // locals from this one would be out of reach. If the chunk fails, ASSERT_EQ stops the test
    // before the cases run into nil names.
    ASSERT_EQ(run("root = tpui.Layout:create() root:setName('root') root:setTag(1)"
                  " kid = tpui.Button:create() kid:setName('kid') kid:setTag(2) kid:setActionTag(7) root:addChild(kid)"
                  " plain = tp.Node:create() root:addChild(plain)"
                  " hidden = tpui.Widget:create() hidden:setName('hidden') hidden:setTag(3) plain:addChild(hidden)"),
              "");
    // Substrings count in characters from 0: start 1 and length 2 in 'a\195\169bc' skip the a and
    // give the accented letter and b. The expected text writes the same two bytes in octal, which
    // ends after three digits, while a hex escape would take the following b as another digit. A
    // negative start counts as 0, and a length past the end stops at the end. Searches from root
    // do not pass through the plain node, so hidden is not found there, but a search that starts
    // at plain does reach it. The active state is switched back on after doLayout.
    const Case values[] = {
        {"tpui.Helper:getSubStringOfUTF8String('a\\195\\169bc', 1, 2)", "\"\303\251b\""},
        {"tpui.Helper:getSubStringOfUTF8String('abcd', 1, 0)", "\"\""},
        {"tpui.Helper:getSubStringOfUTF8String('abcd', 1, math.huge)", "\"bcd\""},
        {"tpui.Helper:getSubStringOfUTF8String('abcd', 4, 1)", "\"\""},
        {"tpui.Helper:getSubStringOfUTF8String('abcd', -3, 2)", "\"ab\""},
        {"tpui.Helper:seekWidgetByName(root, 'root') == root", "true"},
        {"tpui.Helper:seekWidgetByName(root, 'kid')", "<tpui.Button>"},
        {"tpui.Helper:seekWidgetByName(root, 'hidden')", "nil"},
        {"tpui.Helper:seekWidgetByTag(root, 2) == kid", "true"},
        {"tpui.Helper:seekWidgetByTag(root, 3)", "nil"},
        // A plain node may be the root, and is answered when it matches itself.
        {"(function() plain:setName('plain') return tpui.Helper:seekWidgetByName(plain, 'plain') == plain end)()",
         "true"},
        {"tpui.Helper:seekWidgetByName(plain, 'hidden') == hidden", "true"},
        {"tpui.Helper:seekWidgetByTag(plain, 9)", "nil"},
        {"tpui.Helper:seekActionWidgetByActionTag(root, 7) == kid", "true"},
        {"tpui.Helper:changeLayoutSystemActiveState(false) == tpui.Helper", "true"},
        {"tpui.Helper:doLayout(root) == tpui.Helper", "true"},
        {"tpui.Helper:changeLayoutSystemActiveState(true) == tpui.Helper", "true"},
    };
    EXPECT_VALUES(values);
    // With '.' the first argument takes the receiver's place: in Helper.doLayout(root), root is
    // counted as the receiver and 0 arguments remain. A nil root is refused by the argument check
    // and does not count as an empty tree.
    const Case errors[] = {
        {"tpui.Helper.doLayout(root)", "tpui.Helper:doLayout has wrong number of arguments: 0, was expecting 1"},
        {"tpui.Helper:seekWidgetByName(nil, 'x')",
         "invalid arguments in function 'lua_talp_ui_Helper_seekWidgetByName'"},
        {"tpui.Helper:seekWidgetByTag(root, {})", "invalid arguments in function 'lua_talp_ui_Helper_seekWidgetByTag'"},
        {"tpui.Helper:seekWidgetByTag(root)",
         "tpui.Helper:seekWidgetByTag has wrong number of arguments: 1, was expecting 2"},
        {"tpui.Helper:getSubStringOfUTF8String('a', {}, 1)",
         "invalid arguments in function 'lua_talp_ui_Helper_getSubStringOfUTF8String'"},
    };
    EXPECT_ERRORS(errors);
}

TEST_F(UiCases, NineSliceSprite)
{
    // With a rectangle, the original size is that of the cut-out, 8 x 6, and no longer the 16 x 12
    // of the whole file. The order of the two arguments decides what the rectangle means: after
    // the file name it is the part of the texture, before it the cap insets. init and initWithFile
    // answer a boolean and not the sprite, so they cannot be chained.
    const Case values[] = {
        {"(function() local s = tpui.Scale9Sprite:create() return s:setPreferredSize({width = 200, height = 60}) == s "
         "end)()",
         "true"},
        {"tpui.Scale9Sprite:create():setPreferredSize({width = 200, height = 60}):getPreferredSize()",
         "{height=60, width=200}"},
        // (file, rect) after the (cap insets, file) trial fails on the string, and the other way round.
        {"tpui.Scale9Sprite:create(F .. 'red.png', {x = 0, y = 0, width = 8, height = 6}):getOriginalSize()",
         "{height=6, width=8}"},
        {"tpui.Scale9Sprite:create({x = 2, y = 2, width = 4, height = 4}, F .. 'red.png'):getCapInsets()",
         "{height=4, width=4, x=2, y=2}"},
        {"tpui.Scale9Sprite:create(F .. 'red.png'):getOriginalSize()", "{height=12, width=16}"},
        {"tpui.Scale9Sprite:create(F .. 'red.png'):getSprite()", "<tp.Sprite>"},
        {"tpui.Scale9Sprite:create(F .. 'red.png'):resizableSpriteWithCapInsets({x = 1, y = 1, width = 2, height = 2})",
         "<tpui.Scale9Sprite>"},
        {"tpui.Scale9Sprite:create(F .. 'red.png'):setInsetLeft(3):getInsetLeft()", "3"},
        {"tpui.Scale9Sprite:new():init()", "true"},
        {"tpui.Scale9Sprite:create():initWithFile(F .. 'red.png')", "true"},
        {"tpui.Scale9Sprite:create():setFlippedX(true):isFlippedX()", "true"},
    };
    EXPECT_VALUES(values);
    // init also exists without arguments, as used above, yet a sprite with an empty table is
    // answered with "expecting 6". The number in the text cannot be derived from the shortest
    // form, so each row states it as it is.
    const Case errors[] = {
        {"tpui.Scale9Sprite:create():setSpriteFrame(nil)",
         "invalid arguments in function 'lua_talp_ui_Scale9Sprite_setSpriteFrame'"},
        {"tpui.Scale9Sprite:create():init(tp.Sprite:create(), {})",
         "tpui.Scale9Sprite:init has wrong number of arguments: 2, was expecting 6"},
        {"tpui.Scale9Sprite:create(1, 2, 3, 4)",
         "tpui.Scale9Sprite:create has wrong number of arguments: 4, was expecting 1"},
        {"tpui.Scale9Sprite:create():initWithFile(1, 2)",
         "tpui.Scale9Sprite:initWithFile has wrong number of arguments: 2, was expecting 1"},
        {"tpui.Scale9Sprite:create():setCapInsets(1)",
         "invalid arguments in function 'lua_talp_ui_Scale9Sprite_setCapInsets'"},
        {"tpui.Scale9Sprite:new(1)",
         "tpui.Scale9Sprite:Scale9Sprite has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);
}

// Both type-name maps for every class of the module, bases that exist, and every
// hand-written function in its class table in place of the generated one.
TEST_F(UiCases, RegistrationMapsAndHandWrittenFunctions)
{
    auto order = luaRegistrationOrder("tpui");
    // This stops the test on a wrong size, because the fixed positions 7 and 23 are read from the
    // list further down.
    ASSERT_EQ(order.size(), 28u);
    EXPECT_EQ(order.front(), "tpui.Widget");
    // The extensions' scroll view is installed after the widgets (as in the program): the plain
    // class name is its.
    const std::map<std::string, std::string> takenLater = {{"ScrollView", "tp.ScrollView"}};
    for (const std::string& type : order) {
        // The prefix "tpui." is 5 characters long, so "tpui.Button" becomes "Button", the plain
        // class name used as the key.
        std::string local = type.substr(5);
        // The plain name can belong to one type at a time, and the last registration wins. For
        // ScrollView that is tp.ScrollView; every other class in the list must map back to its own
        // full name.
        EXPECT_EQ(g_scriptTypeByClassName[local], takenLater.count(local) ? takenLater.at(local) : type);
        // The class table is stored in the registry under the full type name. lua_getfield pushes
        // one value even when the entry is missing (nil), so popping one keeps the stack level in
        // both cases.
        lua_getfield(L, LUA_REGISTRYINDEX, type.c_str());
        EXPECT_TRUE(lua_istable(L, -1)) << type;
        lua_pop(L, 1);
    }
    EXPECT_EQ(g_scriptTypeByNativeType[typeid(talp::ui::Button).name()], "tpui.Button");
    // The key is written out as a mangled name, each part preceded by its length: 4 for talp, 2
    // for ui, 12 for Scale9Sprite. That spares the test the class's header, but it holds only for
    // compilers that follow the Itanium C++ ABI, such as GCC and Clang.
    EXPECT_EQ(g_scriptTypeByNativeType["N4talp2ui12Scale9SpriteE"], "tpui.Scale9Sprite");
    EXPECT_EQ(g_scriptTypeByNativeType["N4talp2ui7EditBoxE"], "tpui.EditBox");
    // VideoPlayer lives in a nested experimental namespace and is registered under tpexp, not
    // tpui, so the loop above over the tpui types is not relied on for it. Both of its maps are
    // checked here by hand.
    EXPECT_EQ(g_scriptTypeByNativeType["N4talp12experimental2ui11VideoPlayerE"], "tpexp.VideoPlayer");
    EXPECT_EQ(g_scriptTypeByClassName["VideoPlayer"], "tpexp.VideoPlayer");
    EXPECT_EQ(order[7], "tpui.TextField");
    EXPECT_EQ(order[23], "tpui.EditBox");
    for (const LuaUiInstallStep& step : luaUiInstallSteps()) {
        // Adds the type and method to the message of a failure inside the loop, since the checks
        // themselves do not show which step they belong to.
        SCOPED_TRACE(std::string(step.type) + ":" + step.method);
        lua_getfield(L, LUA_REGISTRYINDEX, step.type);
        // This must be fatal: reading a field from nil raises a Lua error, and outside a protected
        // call that would end the whole program instead of failing one test.
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getfield(L, -1, step.method);
        // Comparing the C function pointers proves which function is installed, where merely
        // finding a method of that name would not. lua_tocfunction gives null for a value that is
        // not a C function, so a missing method fails here too.
        EXPECT_EQ(lua_tocfunction(L, -1), step.function);
        // Removes both the method and the class table, so that the stack does not grow with each
        // step.
        lua_pop(L, 2);
    }
    // Methods of bases are found from derived objects.
    EXPECT_EQ(eval("tpui.Button:create():setTag(4):getTag()"), "4");
    // The type keeps working under its full name tpui.ScrollView, although the plain name
    // ScrollView now maps to tp.ScrollView.
    EXPECT_EQ(eval("tpui.ScrollView:create():setBackGroundColorType(1):getBackGroundColorType()"), "1");
}
