// The list and page views, the text field, rich text, the edit box and the video
// player as scripts see them: results, trial order, error texts and the events
// their script handlers receive.
#include "UiBindingTestSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/ui/VideoPlayer.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace ui_binding_test;

// Both macros count the entries with sizeof, so the argument has to be a real array visible at the
// call. A pointer to Case would still compile but give a wrong count, which is why each test
// declares its tables locally and hands them over by name.
#define EXPECT_VALUES(cases) expectValues(cases, sizeof(cases) / sizeof(cases[0]))
#define EXPECT_ERRORS(cases) expectErrors(cases, sizeof(cases) / sizeof(cases[0]))

namespace {

using UiContainerCases = UiBindingTest;

} // namespace

// The suite name is an alias of the shared fixture, so these tests get its helpers under a name of
// their own. Each test goes from single expressions to error texts, and most end with a live
// object in the scene whose handlers write to the log through note.
TEST_F(UiContainerCases, ListView)
{
    // list3 builds a new list on each call, so a case that removes or inserts items cannot disturb
    // the next one. The three items have different types so that a printed list shows their order
    // as well as their number. The function is global because later chunks call it too.
    ASSERT_EQ(run("function list3() local l = tpui.ListView:create()"
                  " l:pushBackCustomItem(tpui.Button:create()) l:pushBackCustomItem(tpui.Text:create())"
                  " l:pushBackCustomItem(tpui.Widget:create()) return l end"),
              "");
    // Cases that need several statements are wrapped in a function called on the spot, since each
    // entry must be one expression. With a model set, list3 grows from 3 to 4 by the push and to 5
    // by the insert at 1, so the new buttons stand at 1 and 4. Removing at an index that holds no
    // item changes nothing, and setDirection(3) leaves the earlier 2 in place. Chained calls work
    // because those setters return the object; the listener calls return no value at all, hence
    // the select('#') counts of 0.
    const Case values[] = {
        {"tpui.ListView:createInstance()", "<tpui.ListView>"},
        {"tpui.ListView:new()", "<tpui.ListView>"},
        {"list3():getItem(0)", "<tpui.Button>"},
        {"list3():getItem(99)", "nil"},
        {"list3():getIndex(tpui.Widget:create())", "-1"},
        {"(function() local l = list3() return l:getIndex(l:getItem(2)) end)()", "2"},
        {"tpui.ListView:create():getItems()", "{}"},
        {"list3():getItems()", "{<tpui.Button>, <tpui.Text>, <tpui.Widget>}"},
        {"(function() local l = list3() l:removeItem(0) l:removeLastItem() return l:getItems() end)()",
         "{<tpui.Text>}"},
        {"(function() local l = list3() l:removeItem(7) return #l:getItems() end)()", "3"},
        {"(function() local l = list3() l:removeAllItems() return #l:getItems() end)()", "0"},
        // Inserts at either end and in between.
        {"(function() local l = list3() l:insertCustomItem(tpui.ImageView:create(), 3)"
         " l:insertCustomItem(tpui.CheckBox:create(), 0) return l:getItems() end)()",
         "{<tpui.CheckBox>, <tpui.Button>, <tpui.Text>, <tpui.Widget>, <tpui.ImageView>}"},
        {"(function() local l = list3() l:setItemModel(tpui.Button:create()) l:pushBackDefaultItem()"
         " l:insertDefaultItem(1) return {#l:getItems(), l:getItem(1), l:getItem(4)} end)()",
         "{5, <tpui.Button>, <tpui.Button>}"},
        // Without a model the default items add nothing.
        {"(function() local l = list3() l:pushBackDefaultItem() l:insertDefaultItem(0) return #l:getItems() end)()",
         "3"},
        {"tpui.ListView:create():setItemsMargin(2.5):getItemsMargin()", "2.5"},
        {"tpui.ListView:create():setDirection(2):getDirection()", "2"},
        {"tpui.ListView:create():setDirection(2):setDirection(3):getDirection()", "2"},
        {"tpui.ListView:create():getCurSelectedIndex()", "0"},
        {"(function() local l = list3() return l:setGravity(0):requestRefreshView():refreshView():doLayout() == l "
         "end)()",
         "true"},
        {"select('#', tpui.ListView:create():addEventListener(nil))", "0"},
        {"select('#', tpui.ListView:create():addScrollViewEventListener(print))", "0"},
    };
    EXPECT_VALUES(values);
    // These entries run as whole chunks, so they may start with local. The reported count leaves
    // out the object before the colon: a dot call with nothing at all gives -1. An insert may name
    // the position just after the last item, so three items allow 0 to 3 and refuse 4. The default
    // item insert has a model set first, because without one it has nothing to add.
    const Case errors[] = {
        {"tpui.ListView:create():pushBackCustomItem(nil)",
         "invalid arguments in function 'lua_talp_ui_ListView_pushBackCustomItem'"},
        {"tpui.ListView:create():insertCustomItem(tpui.Widget:create())",
         "tpui.ListView:insertCustomItem has wrong number of arguments: 1, was expecting 2"},
        {"tpui.ListView:create():insertCustomItem(tpui.Widget:create(), 'x')",
         "invalid arguments in function 'lua_talp_ui_ListView_insertCustomItem'"},
        // An index outside the items is refused, not moved to an end.
        {"list3():insertCustomItem(tpui.Widget:create(), 4)",
         "lua_talp_ui_ListView_insertCustomItem: index 4 is outside 0 to 3"},
        {"list3():insertCustomItem(tpui.Widget:create(), -1)",
         "lua_talp_ui_ListView_insertCustomItem: index -1 is outside 0 to 3"},
        {"local l = list3() l:setItemModel(tpui.Button:create()) l:insertDefaultItem(9)",
         "lua_talp_ui_ListView_insertDefaultItem: index 9 is outside 0 to 3"},
        {"tpui.ListView.create()", "tpui.ListView:create has wrong number of arguments: -1, was expecting 0"},
        {"tpui.ListView:new(1)", "tpui.ListView:ListView has wrong number of arguments: 1, was expecting 0"},
        {"tpui.ListView:create():addEventListener()",
         "'addEventListener' function of ListView has wrong number of arguments: 0, was expecting 1"},
        {"tpui.ListView:create():addScrollViewEventListener(1, 2)",
         "'addScrollViewEventListener' function of ListView has wrong number of arguments: 2, was expecting 1"},
        {"tpui.ListView.addEventListener(print)", "invalid 'cobj' in function 'lua_talp_ListView_addEventListener'"},
        {"tpui.ListView.getItems(tpui.Button:create())", "invalid 'cobj' in function 'lua_talp_ui_ListView_getItems'"},
    };
    EXPECT_ERRORS(errors);

    // Jumps and scrolls from a script give the scroll codes; the item callback stays set.
    ASSERT_EQ(run("l = list3() l:setContentSize({width = 20, height = 20})"
                  " for _, w in ipairs(l:getItems()) do w:setContentSize({width = 20, height = 15}) end"
                  " l:addEventListener(function(s, e) note('item', s, e) end)"
                  " l:addScrollViewEventListener(function(s, e) note('scroll', s, e) end)"
                  " scene:addChild(l) l:doLayout()"),
              "");
    // The view is 20 high and its three items are 15 high each, so at least 45 units of content
    // leave room to scroll. This frame lets the new child settle, and the next chunk empties log
    // so that nothing from the setup counts as part of the jump.
    frames(1);
    // A jump moves the items silently; a scroll reports scrolling and the edges it
    // leaves and reaches.
    ASSERT_EQ(run("log = {} l:jumpToBottom()"), "");
    // takeLog hands over what was noted and leaves the log empty, so each check sees only what
    // happened since the one before. An empty string here means that neither the item nor the
    // scroll callback ran.
    EXPECT_EQ(takeLog(), "");
    ASSERT_EQ(run("l:scrollToTop(0.2, false)"), "");
    // The scroll lasts 0.2 seconds and the top edge is reported last, so the frames run here have
    // to cover the whole movement.
    frames(4);
    // Code 4 comes first, then 1 for the bottom edge being left and 0 for the top edge being
    // reached. The match is exact, so a repeated code or an entry marked item would fail it.
    EXPECT_EQ(takeLog(), "scroll tpui.ListView 4 | scroll tpui.ListView 1 | scroll tpui.ListView 0");
}

// Index handling differs from the list view: a page position past the end is moved to the end
// instead of raising an error. The second half then turns pages both ways and checks the index
// that the listener sees.
TEST_F(UiContainerCases, PageView)
{
    // pages(n) fixes the view at 40 by 30, which the drag coordinates further down depend on, and
    // pages(0) gives a view with no page at all.
    ASSERT_EQ(run("function pages(n) local p = tpui.PageView:create() p:setContentSize({width = 40, height = 30})"
                  " for i = 1, n do p:addPage(tpui.Layout:create()) end return p end"),
              "");
    // With its last argument false, addWidgetToPage leaves a missing page missing; with true it
    // adds one page at the end, so asking for 3 on a one-page view fills index 1. A page already
    // held is not added twice, so the count stays 2. Of three pages, removePage leaves 2, index 9
    // is ignored and index 0 leaves 1. Setting a scroll threshold also switches its use on, while
    // switching it off keeps the value 30.
    const Case values[] = {
        {"pages(2):getPage(5)", "nil"},
        {"pages(2):getPage(1)", "<tpui.Layout>"},
        {"pages(0):getPages()", "{}"},
        {"pages(2):getPages()", "{<tpui.Layout>, <tpui.Layout>}"},
        {"#pages(1):addWidgetToPage(tpui.Button:create(), 3, false):getPages()", "1"},
        {"(function() local p = pages(1):addWidgetToPage(tpui.Button:create(), 3, true)"
         " return {#p:getPages(), p:getPage(1):getChildren()} end)()",
         "{2, {<tpui.Button>}}"},
        {"(function() local p = pages(2) local q = tpui.Layout:create() p:insertPage(q, 10) return p:getPage(2) == q "
         "end)()",
         "true"},
        {"(function() local p = pages(2) local q = p:getPage(0) p:addPage(q) p:insertPage(q, 1) return #p:getPages() "
         "end)()",
         "2"},
        {"(function() local p = pages(3) p:removePage(p:getPage(0)) p:removePageAtIndex(9) p:removePageAtIndex(0)"
         " return #p:getPages() end)()",
         "1"},
        {"#pages(3):removeAllPages():getPages()", "0"},
        {"(function() local p = pages(2):setCustomScrollThreshold(30) return {p:isUsingCustomScrollThreshold(),"
         " p:getCustomScrollThreshold()} end)()",
         "{true, 30}"},
        {"(function() local p = pages(2):setCustomScrollThreshold(30):setUsingCustomScrollThreshold(false)"
         " return {p:isUsingCustomScrollThreshold(), p:getCustomScrollThreshold()} end)()",
         "{false, 30}"},
        {"pages(2):getCurPageIndex()", "0"},
        {"pages(2):scrollToPage(9):getCurPageIndex()", "0"},
        {"tpui.PageView:createInstance()", "<tpui.PageView>"},
        {"tpui.PageView:new():getPages()", "{}"},
        {"select('#', pages(1):addEventListener(print))", "0"},
    };
    EXPECT_VALUES(values);
    // The create flag has to be a real boolean, so 1 is refused although Lua itself would treat it
    // as true. addPage takes a Layout, which is why a Button fails there while addWidgetToPage
    // accepts one.
    const Case errors[] = {
        {"pages(1):addPage(nil)", "invalid arguments in function 'lua_talp_ui_PageView_addPage'"},
        {"pages(1):addWidgetToPage(tpui.Button:create(), 0)",
         "tpui.PageView:addWidgetToPage has wrong number of arguments: 2, was expecting 3"},
        {"pages(1):addWidgetToPage(tpui.Button:create(), 0, 1)",
         "invalid arguments in function 'lua_talp_ui_PageView_addWidgetToPage'"},
        {"pages(1):addPage(tpui.Button:create())", "invalid arguments in function 'lua_talp_ui_PageView_addPage'"},
        {"pages(1):addEventListener()",
         "'addEventListener' function of PageView has wrong number of arguments: 0, was expecting 1"},
        {"tpui.PageView:create(1)", "tpui.PageView:create has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);

    // Turning a page, by a script and by a drag, ends with one turning event.
    ASSERT_EQ(run("p = pages(3) p:setAnchorPoint({x = 0, y = 0}) scene:addChild(p)"
                  " p:addEventListener(function(s, e) note('page', s, e, s:getCurPageIndex()) end)"),
              "");
    frames(1);
    ASSERT_EQ(run("p:scrollToPage(1)"), "");
    // The turn is animated and its event comes at the end, so several frames must pass before the
    // log is read.
    frames(5);
    // The last number is getCurPageIndex read inside the listener, so this also shows that the
    // index has already changed when the event is sent.
    EXPECT_EQ(takeLog(), "page tpui.PageView 0 1");
    // The anchor at 0, 0 puts the view over x 0 to 40 and y 0 to 30, so every point of the drag
    // lies inside it. The finger goes from 30 to 5 in steps of 10 and 15, 25 units to the left and
    // more than half a page, which turns page 1 to page 2.
    touchBegin(30, 15);
    touchMove(20, 15);
    touchMove(5, 15);
    touchEnd(5, 15);
    frames(5);
    EXPECT_EQ(takeLog(), "page tpui.PageView 0 2");
    // A second listener replaces the first.
    ASSERT_EQ(run("p:addEventListener(function(s, e) note('again', e) end) p:scrollToPage(0)"), "");
    frames(5);
    // Going from page 2 to page 0 crosses a page in between and still gives a single event. An
    // entry starting with page would mean the first listener was still attached.
    EXPECT_EQ(takeLog(), "again 0");
}

// The field gathers its input events and passes them on with the next frame, so the live part at
// the end runs a frame before each look at the log.
TEST_F(UiContainerCases, TextField)
{
    // The doubled backslashes reach Lua as \195\169, the two UTF-8 bytes of one accented letter,
    // so three bytes count as a length of 2: characters, not bytes. A limit of 3 cuts 'abcdef' to
    // 'abc'. With the password style on, getString still returns the real text and not the mask.
    // The 80 by 30 touch area spans 40 units to either side of the origin and 15 up and down, so
    // an offset of 35, 10 hits, 45, 10 misses and -35, -14 hits.
    const Case values[] = {
        {"tpui.TextField:create('hint', 'DejaVu Sans', 20)", "<tpui.TextField>"},
        {"(function() local f = tpui.TextField:create('hint', 'DejaVu Sans', 20) return {f:getPlaceHolder(),"
         " f:getFontName(), f:getFontSize()} end)()",
         "{\"hint\", \"DejaVu Sans\", 20}"},
        {"tpui.TextField:createInstance()", "<tpui.TextField>"},
        {"tpui.TextField:new():setString('ab'):getString()", "\"ab\""},
        {"tpui.TextField:create():setString('h\\195\\169'):getStringLength()", "2"},
        // A colour without alpha is opaque; with alpha it is taken as given.
        {"tpui.TextField:create():setPlaceHolderColor({r = 255, g = 0, b = 0}):getPlaceHolderColor()",
         "{a=255, b=0, g=0, r=255}"},
        {"tpui.TextField:create():setPlaceHolderColor({r = 0, g = 9, b = 0, a = 100}):getPlaceHolderColor()",
         "{a=100, b=0, g=9, r=0}"},
        {"tpui.TextField:create():setTouchSize({width = 80, height = 30}):getTouchSize()", "{height=30, width=80}"},
        {"(function() local f = tpui.TextField:create():setMaxLengthEnabled(true):setMaxLength(3)"
         " f:setString('abcdef') return {f:getString(), f:isMaxLengthEnabled(), f:getMaxLength()} end)()",
         "{\"abc\", true, 3}"},
        {"(function() local f = tpui.TextField:create():setPasswordEnabled(true):setPasswordStyleText('#')"
         " f:setString('ab') return {f:getString(), f:isPasswordEnabled(), f:getPasswordStyleText()} end)()",
         "{\"ab\", true, \"#\"}"},
        {"(function() local f = tpui.TextField:create() f:setAttachWithIME(true) f:setDeleteBackward(true)"
         " return {f:getAttachWithIME(), f:getDetachWithIME(), f:getInsertText(), f:getDeleteBackward()} end)()",
         "{true, false, false, true}"},
        // The touch area is centred on the field's origin by its anchor.
        {"(function() local f = tpui.TextField:create():setTouchSize({width = 80, height = 30})"
         " f:setTouchAreaEnabled(true) f:setPosition({x = 100, y = 100}) local o = f:convertToWorldSpace({x = 0, y = "
         "0})"
         " return {f:hitTest({x = o.x + 35, y = o.y + 10}), f:hitTest({x = o.x + 45, y = o.y + 10}),"
         " f:hitTest({x = o.x - 35, y = o.y - 14})} end)()",
         "{true, false, true}"},
        {"tpui.TextField:create():setTextHorizontalAlignment(1):setTextVerticalAlignment(2):setTextColor({r = 1})",
         "<tpui.TextField>"},
        {"select('#', tpui.TextField:create():addEventListener(print))", "0"},
    };
    EXPECT_VALUES(values);
    // Where a function has several forms, failing to match one of them is reported as a wrong
    // count even if the count fits, hence '1, was expecting 1' for a colour given as a number.
    // setTextColor reports the same mistake as invalid arguments instead, so the two texts are not
    // interchangeable.
    const Case errors[] = {
        {"tpui.TextField:create():setPlaceHolderColor(5)",
         "tpui.TextField:setPlaceHolderColor has wrong number of arguments: 1, was expecting 1"},
        {"tpui.TextField:create('hint')", "tpui.TextField:create has wrong number of arguments: 1, was expecting 0"},
        {"tpui.TextField:create('hint', 'font', {})",
         "tpui.TextField:create has wrong number of arguments: 3, was expecting 0"},
        {"tpui.TextField:create():setTextColor(1)",
         "invalid arguments in function 'lua_talp_ui_TextField_setTextColor'"},
        {"tpui.TextField:create():addEventListener()",
         "'addEventListener' function of TextField has wrong number of arguments: 0, was expecting 1"},
        {"tpui.TextField.setString(tpui.Button:create(), 'x')",
         "invalid 'cobj' in function 'lua_talp_ui_TextField_setString'"},
    };
    EXPECT_ERRORS(errors);

    // The events of one frame arrive in their fixed order on the next frame.
    ASSERT_EQ(run("f = tpui.TextField:create('hint', '', 12) f:setMaxLengthEnabled(true) f:setMaxLength(2)"
                  " f:setPasswordEnabled(true) scene:addChild(f)"
                  " f:addEventListener(function(s, e) note('field', s, e, s:getString()) end)"),
              "");
    // The field must be attached before the keys are sent, otherwise they have no field to go to.
    ASSERT_EQ(run("f:attachWithIME()"), "");
    // With the limit at 2 the third key adds nothing, so 'xyz' leaves 'xy' and the backspace then
    // leaves 'x'. Had the limit not held, 'xy' would remain.
    typeKeys("xyz");
    pressKey(XK_BackSpace, "");
    frames(1);
    // Attaching gives 0, the insertions 2 and the deletion 3. Three typed keys make only one entry
    // with 2, and every entry shows 'x', the text at the time of delivery, because the listener
    // runs after all the keys have been handled.
    EXPECT_EQ(takeLog(), "field tpui.TextField 0 x | field tpui.TextField 2 x | field tpui.TextField 3 x");
    // Deselecting the field gives code 1, which again waits for a frame.
    ASSERT_EQ(run("f:didNotSelectSelf()"), "");
    frames(1);
    EXPECT_EQ(takeLog(), "field tpui.TextField 1 x");
}

// The rendered result is checked through sizes and child nodes, since formatText turns the
// elements into nodes inside the text. Three texts are compared: one row with an image, the same
// words alone, and the words wrapped.
TEST_F(UiContainerCases, RichText)
{
    // red makes a new element on each call, so no element is shared between two rich texts. Only
    // the words vary; colour, opacity and size 12 stay fixed, which keeps the widths of the texts
    // below comparable.
    ASSERT_EQ(run("function red(t) return tpui.RichElementText:create(1, {r = 255, g = 0, b = 0}, 255, t, '', 12) end"),
              "");
    // Colours with missing parts and an opacity of 300 are accepted. In the long chain, 'a' is
    // pushed, 'b' goes in before it, 'a' is removed as an element and 'b' by index 0, so
    // formatText runs on an empty text and still returns the object. The zero size in the last
    // case shows that the string '0' did remove the element.
    const Case values[] = {
        {"red('a')", "<tpui.RichElementText>"},
        {"tpui.RichElementText:create(1, {r = 255}, 300, 'a', '', 12)", "<tpui.RichElementText>"},
        {"tpui.RichElement:new():init(2, {r = 0, g = 0, b = 0}, 128)", "true"},
        {"tpui.RichElementText:new():init(2, {}, 1, 'x', 'f', 9)", "true"},
        {"tpui.RichElementImage:create(1, {}, 255, F .. 'red.png')", "<tpui.RichElementImage>"},
        {"tpui.RichElementCustomNode:create(1, {}, 255, tp.Node:create())", "<tpui.RichElementCustomNode>"},
        {"tpui.RichText:new()", "<tpui.RichText>"},
        {"(function() local r = tpui.RichText:create() local e = red('a') return r:pushBackElement(e)"
         ":insertElement(red('b'), 0):removeElement(e):removeElement(0):setVerticalSpace(2):formatText() == r end)()",
         "true"},
        // A numeric string removes by index; the element form is tried first.
        {"(function() local r = tpui.RichText:create() r:pushBackElement(red('a')) r:removeElement('0') r:formatText()"
         " return r:getContentSize() end)()",
         "{height=0, width=0}"},
    };
    EXPECT_VALUES(values);
    // An empty text accepts an insert at 0 only, so the allowed range reads 0 to 0. An empty table
    // is neither an element nor an index, so removeElement runs out of forms and reports a count
    // of 1 against 1. A custom node element needs an actual node and refuses nil.
    const Case errors[] = {
        {"tpui.RichElementText:create(1, {r = 255, g = 0, b = 0}, 255, 'a', 'f')",
         "tpui.RichElementText:create has wrong number of arguments: 5, was expecting 6"},
        {"tpui.RichElementCustomNode:create(1, {r = 255, g = 255, b = 255}, 255, nil)",
         "invalid arguments in function 'lua_talp_ui_RichElementCustomNode_create'"},
        {"tpui.RichElement:new():init(1, 2)",
         "tpui.RichElement:init has wrong number of arguments: 2, was expecting 3"},
        {"tpui.RichText:create():removeElement({})",
         "tpui.RichText:removeElement has wrong number of arguments: 1, was expecting 1"},
        {"tpui.RichText:create():insertElement(red('a'), 1)",
         "lua_talp_ui_RichText_insertElement: index 1 is outside 0 to 0"},
        {"tpui.RichText:create():insertElement(nil, 0)",
         "invalid arguments in function 'lua_talp_ui_RichText_insertElement'"},
        {"tpui.RichText:create(1)", "tpui.RichText:create has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);

    // Elements pushed from a script: one row with ignore-size on; wrapped onto more
    // rows at a fixed width; a bare element of no kind is left out.
    ASSERT_EQ(run("one = tpui.RichText:create() one:ignoreContentAdaptWithSize(true)"
                  " one:pushBackElement(red('wide words here')) one:pushBackElement(tpui.RichElement:new())"
                  " one:pushBackElement(tpui.RichElementImage:create(2, {r = 255, g = 255, b = 255}, 255, F .. "
                  "'green.png'))"
                  " one:formatText()"
                  " plain = tpui.RichText:create() plain:ignoreContentAdaptWithSize(true)"
                  " plain:pushBackElement(red('wide words here')) plain:formatText()"
                  " wrap = tpui.RichText:create() wrap:ignoreContentAdaptWithSize(false)"
                  " wrap:setContentSize({width = 40, height = 10}) wrap:setVerticalSpace(1)"
                  " wrap:pushBackElement(red('wide words here')) wrap:formatText()"),
              "");
    // The printed value is turned back into a number here. atof gives 0 for text that is not a
    // number, so a failed read shows up in the lower bounds below.
    double oneWidth = std::atof(text("one:getVirtualRendererSize().width").c_str());
    double oneHeight = std::atof(text("one:getVirtualRendererSize().height").c_str());
    // The row includes the 16-pixel image, so a width above 56 means the words alone take more
    // than 40. That is the width given to the wrapped text, which therefore has to break.
    EXPECT_GT(oneWidth, 56.0);
    EXPECT_GE(oneHeight, 12.0);
    // Two rows at font size 12 would need about 24, so a height between 12 and 20 shows that
    // everything stands in one row.
    EXPECT_LE(oneHeight, 20.0);
    // The wrapped text stands in pieces on rows from the top down, and the pieces
    // together are the whole text.
    EXPECT_EQ(eval("(function() local t, ys = {}, {}"
                   " for _, c in ipairs(wrap:getProtectedChildByTag(-1):getChildren()) do"
                   " t[#t + 1] = c:getString() ys[#ys + 1] = c:getPositionY() end"
                   " return {#t, table.concat(t), ys[1] > ys[2], ys[2] > ys[3]} end)()"),
              "{3, \"wide words here\", true, true}");
    // Three elements were pushed but only the words and the image became nodes; the bare element
    // leaves none.
    EXPECT_EQ(eval("#one:getProtectedChildByTag(-1):getChildren()"), "2");
    // The 16-pixel image follows the text in the same row.
    double plainWidth = std::atof(text("plain:getVirtualRendererSize().width").c_str());
    // Both texts hold the same words in the same font, so the image alone makes up the difference.
    // Half a pixel is allowed for rounding.
    EXPECT_NEAR(oneWidth, plainWidth + 16, 0.5);
}

// Most cases use a box made with new, which already keeps its text, limits and handler before it
// is given a size or background. Only the last part needs a complete box in the scene, because it
// is driven by a tap and keys.
TEST_F(UiContainerCases, EditBox)
{
    // The background can be a file name, with an optional number after it, or a sprite, followed
    // by up to two more sprites. The getParent case shows that the box takes the normal sprite as
    // its child. A second initialisation replaces the first, so the size ends as 50 by 12 and not
    // 30 by 10. The handler number is 0 when none is set, above 0 once a function is registered
    // and 0 again after it is removed.
    const Case values[] = {
        {"tpui.EditBox:create({width = 60, height = 20}, F .. 'white.png')", "<tpui.EditBox>"},
        {"tpui.EditBox:create({width = 60, height = 20}, tpui.Scale9Sprite:create(F .. 'white.png'))",
         "<tpui.EditBox>"},
        {"tpui.EditBox:create({width = 60, height = 20}, F .. 'white.png', 0):getContentSize()",
         "{height=20, width=60}"},
        // Pressed and disabled backgrounds are accepted; the box keeps its one background.
        {"tpui.EditBox:create({width = 60, height = 20}, tpui.Scale9Sprite:create(F .. 'white.png'),"
         " tpui.Scale9Sprite:create(F .. 'white.png')):getContentSize()",
         "{height=20, width=60}"},
        {"(function() local n = tpui.Scale9Sprite:create(F .. 'white.png')"
         " local b = tpui.EditBox:create({width = 50, height = 10}, n, tpui.Scale9Sprite:create(F .. 'white.png'),"
         " tpui.Scale9Sprite:create(F .. 'white.png'))"
         " return n:getParent() == b end)()",
         "true"},
        // A box made with new is initialised by the script, once or again.
        {"tpui.EditBox:new():initWithSizeAndBackgroundSprite({width = 30, height = 10}, F .. 'white.png')", "true"},
        {"(function() local b = tpui.EditBox:new() b:initWithSizeAndBackgroundSprite({width = 30, height = 10},"
         " tpui.Scale9Sprite:create()) b:initWithSizeAndBackgroundSprite({width = 50, height = 12}, F .. 'white.png', "
         "0)"
         " return b:getContentSize() end)()",
         "{height=12, width=50}"},
        {"tpui.EditBox:new():setText('abc'):getText()", "\"abc\""},
        {"tpui.EditBox:new():setPlaceHolder('who'):getPlaceHolder()", "\"who\""},
        {"tpui.EditBox:new():setMaxLength(4):getMaxLength()", "4"},
        {"(function() local b = tpui.EditBox:new() return b:setFont('DejaVu Sans', 12):setFontName('x'):setFontSize(9)"
         ":setFontColor({r = 1}):setPlaceholderFont('y', 8):setPlaceholderFontName('z'):setPlaceholderFontSize(7)"
         ":setPlaceholderFontColor({g = 2}):setInputMode(9):setInputFlag(9):setReturnType(7) == b end)()",
         "true"},
        {"tpui.EditBox:new():getScriptEditBoxHandler()", "0"},
        {"(function() local b = tpui.EditBox:new() b:registerScriptEditBoxHandler(print)"
         " return b:getScriptEditBoxHandler() > 0 end)()",
         "true"},
        {"(function() local b = tpui.EditBox:new() b:registerScriptEditBoxHandler(print)"
         " b:unregisterScriptEditBoxHandler() return b:getScriptEditBoxHandler() end)()",
         "0"},
        {"select('#', tpui.EditBox:new():registerScriptEditBoxHandler(print))", "0"},
        {"tpui.EditBox:new():touchDownAction(tp.Node:create(), 0)", "<tpui.EditBox>"},
    };
    EXPECT_VALUES(values);
    // The arguments after the background must suit its kind: a sprite cannot be followed by a
    // name, and the four-argument form does not take names. The two blanks after 'EditBox' in the
    // register and unregister texts belong to the message, so they must stay for the comparison to
    // hold.
    const Case errors[] = {
        {"tpui.EditBox:new():keyboardWillShow(1)",
         "invalid arguments in function 'lua_talp_ui_EditBox_keyboardWillShow'"},
        {"tpui.EditBox:new():keyboardDidHide({})",
         "invalid arguments in function 'lua_talp_ui_EditBox_keyboardDidHide'"},
        {"tpui.EditBox:new():keyboardWillShow()",
         "tpui.EditBox:keyboardWillShow has wrong number of arguments: 0, was expecting 1"},
        {"tpui.EditBox:new():setFont('f', 'x')", "invalid arguments in function 'lua_talp_ui_EditBox_setFont'"},
        {"tpui.EditBox:new():setFontColor(1)", "invalid arguments in function 'lua_talp_ui_EditBox_setFontColor'"},
        {"tpui.EditBox:create({width = 1, height = 1})",
         "tpui.EditBox:create has wrong number of arguments: 1, was expecting 2"},
        {"tpui.EditBox:create({width = 1, height = 1}, 5, 'x')",
         "tpui.EditBox:create has wrong number of arguments: 3, was expecting 2"},
        {"tpui.EditBox:create({width = 1, height = 1}, tpui.Scale9Sprite:create(), 'x')",
         "tpui.EditBox:create has wrong number of arguments: 3, was expecting 2"},
        {"tpui.EditBox:create({width = 1, height = 1}, 'a', 'b', 'c')",
         "tpui.EditBox:create has wrong number of arguments: 4, was expecting 2"},
        {"tpui.EditBox:new():initWithSizeAndBackgroundSprite({})",
         "tpui.EditBox:initWithSizeAndBackgroundSprite has wrong number of arguments: 1, was expecting 2"},
        {"tpui.EditBox:new():registerScriptEditBoxHandler()",
         "tpui.EditBox:registerScriptEditBoxHandler function of EditBox  has wrong number of arguments: 0, was "
         "expecting 1"},
        {"tpui.EditBox:new():unregisterScriptEditBoxHandler(1)",
         "tpui.EditBox:unregisterScriptEditBoxHandler function of EditBox  has wrong number of arguments: 1, was "
         "expecting 0"},
        {"tpui.EditBox.registerScriptEditBoxHandler(print)",
         "invalid 'cobj' in function 'lua_talp_ui_EditBox_registerScriptEditBoxHandler'"},
    };
    EXPECT_ERRORS(errors);

    // A tap, two keys and return: began, changed twice, ended, return, each with the box.
    ASSERT_EQ(run("box = tpui.EditBox:create({width = 40, height = 16}, F .. 'white.png')"
                  " box:setPosition({x = 32, y = 24}) scene:addChild(box)"
                  " box:registerScriptEditBoxHandler(function(name, sender) note(name, sender, sender:getText()) end)"),
              "");
    frames(1);
    // The tap lands on the position given to the box and opens it for editing; the keys that
    // follow go to the box for that reason.
    tap(32, 24);
    typeKeys("hi");
    pressKey(XK_Return, "\r");
    // The began entry ends in an extra blank because the box's text is still empty at that point.
    // Each changed entry already holds the key just typed. Return ends the editing first and is
    // reported after that, and no frame is requested before the log is read.
    EXPECT_EQ(takeLog(), "began tpui.EditBox  | changed tpui.EditBox h | changed tpui.EditBox hi | ended tpui.EditBox "
                         "hi | return tpui.EditBox hi");
    // Registering again releases the function it replaces.
    int first = std::atoi(text("box:getScriptEditBoxHandler()").c_str());
    ASSERT_EQ(run("box:registerScriptEditBoxHandler(function(name) note('second', name) end)"), "");
    // The number saved before the second registration is looked up again. A released function
    // comes back as nil, whereas a leftover one would be pushed as a function and show a leak.
    sbindfix_push_function(L, first);
    EXPECT_TRUE(lua_isnil(L, -1));
    // The lookup left one value on the Lua stack, so it is taken off to keep the stack level for
    // the calls that follow.
    lua_pop(L, 1);
    // Return closed the box earlier, so a new tap starts editing again. Only the new function
    // answers, and it notes 'second' before the event name.
    tap(32, 24);
    EXPECT_EQ(takeLog(), "second began");
}

// The listener is tested first with events sent by hand, which needs no media, and then with a
// short clip that is really played. The same player serves both parts and is retained from its
// creation until the last line.
TEST_F(UiContainerCases, VideoPlayer)
{
    // File name, address and flags are only stored and read back here. The playback calls can be
    // chained even with no source set, and isPlaying stays false after them.
    const Case values[] = {
        {"tpexp.VideoPlayer:create()", "<tpexp.VideoPlayer>"},
        {"tpexp.VideoPlayer:create():setFileName('a.ogv'):getFileName()", "\"a.ogv\""},
        {"tpexp.VideoPlayer:create():setURL('http://127.0.0.1/x'):getURL()", "\"http://127.0.0.1/x\""},
        {"tpexp.VideoPlayer:create():setKeepAspectRatioEnabled(true):isKeepAspectRatioEnabled()", "true"},
        {"tpexp.VideoPlayer:create():setFullScreenEnabled(false):isFullScreenEnabled()", "false"},
        // Nothing to play yet: the playback members change nothing.
        {"tpexp.VideoPlayer:create():play():pause():resume():seekTo(1):stop():isPlaying()", "false"},
        {"select('#', tpexp.VideoPlayer:create():addEventListener(print))", "0"},
    };
    EXPECT_VALUES(values);
    const Case errors[] = {
        {"tpexp.VideoPlayer:create():addEventListener()",
         "tpexp.VideoPlayer:addEventListener has wrong number of arguments: 0, was expecting 1"},
        {"tpexp.VideoPlayer:create():seekTo({})",
         "invalid arguments in function 'lua_talp_experimental_video_VideoPlayer_seekTo'"},
        {"tpexp.VideoPlayer.addEventListener(print)",
         "invalid 'cobj' in function 'lua_talp_experimental_video_VideoPlayer_addEventListener'"},
        {"tpexp.VideoPlayer:create(1)", "tpexp.VideoPlayer:create has wrong number of arguments: 1, was expecting 0"},
    };
    EXPECT_ERRORS(errors);

    // onPlayEvent from a script reaches the listener; a second listener replaces the
    // first and releases its function.
    ASSERT_EQ(run("v = tpexp.VideoPlayer:create() v:retain()"
                  " v:addEventListener(function(s, e) note('first', s, e) end) v:onPlayEvent(3)"),
              "");
    // onPlayEvent calls the listener directly, so the entry is there without running a frame.
    EXPECT_EQ(takeLog(), "first tpexp.VideoPlayer 3");
    // The handler manager files its functions by native object and type, so the object behind the
    // Lua global is needed for the lookup.
    auto* player = global<talp::Ref>("v");
    auto* mgr = talp::ScriptHandlerMgr::getInstance();
    // The type is worked out as an offset of 5 from the first custom type. It has to match the one
    // the binding registers under; with another offset the lookup would not find this listener.
    auto videoType =
        talp::ScriptHandlerMgr::HandlerType(int(talp::ScriptHandlerMgr::HandlerType::EVENT_CUSTOM_BEGAN) + 5);
    // The number must be read before the listener is replaced, because afterwards the manager no
    // longer leads to the old function. A result of 0 means nothing was found, and the release
    // check below would then prove nothing.
    int first = mgr->findObjectHandler(player, videoType);
    ASSERT_NE(first, 0);
    ASSERT_EQ(run("v:addEventListener(function(s, e) note('second', s, e, s:isPlaying()) end) v:onPlayEvent(0)"), "");
    // isPlaying is already true inside the listener though no clip is loaded: the state follows
    // the event and is set before the script is told.
    EXPECT_EQ(takeLog(), "second tpexp.VideoPlayer 0 true");
    // As with the edit box, nil for the old number shows that the replaced function was released
    // and not merely left uncalled.
    sbindfix_push_function(L, first);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // A real clip: playing, then completed, reported to the script.
    const std::string clip = text("F") + "script_clip.ogv";
    // Six frames at 30 per second make a clip of 0.2 seconds, long enough to start and finish yet
    // short enough for a test. The output is discarded, so the exit status checked next is the
    // only sign of failure.
    const std::string cmd = "gst-launch-1.0 -q videotestsrc num-buffers=6 pattern=red ! "
                            "video/x-raw,width=32,height=24,framerate=30/1 ! theoraenc ! oggmux ! filesink location=" +
                            clip + " > /dev/null 2>&1";
    // Without the clip the rest could only run into its time limit, so the test stops here and
    // names the tool that failed.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "gst-launch-1.0 could not make the clip";
    // The player is in the scene and its listener is set before play is called, so the first event
    // cannot slip by unseen.
    ASSERT_EQ(run("v:setContentSize({width = 32, height = 24}) scene:addChild(v)"
                  " v:addEventListener(function(s, e) note('clip', s, e) end)"
                  " v:setFileName('" +
                  clip + "') v:play()"),
              "");
    std::string events;
    // The limit uses the steady clock, which changes to the system time do not affect. Five
    // seconds is an upper bound only, as the loop ends once the completed event is seen.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        frames(1);
        // Playback takes real time, so the short sleep lets the clip advance between frames
        // instead of spinning through them.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string got = takeLog();
        // The events may arrive in different frames and each takeLog empties the log, so the parts
        // are joined with the log's own separator and can be compared as one string.
        if (!got.empty()) events += (events.empty() ? "" : " | ") + got;
        // Code 3 marks completion. If it never comes, the loop runs out and the comparison below
        // fails, showing the events that did arrive.
        if (events.find(" 3") != std::string::npos) break;
    }
    EXPECT_EQ(events, "clip tpexp.VideoPlayer 0 | clip tpexp.VideoPlayer 3");
    EXPECT_EQ(text("v:isPlaying()"), "false");
    // This balances the retain made when the player was created, which kept the object alive
    // across separate script chunks before it joined the scene.
    run("v:release()");
}
