// What scripts see of the extension controls, scroll views and table views: tables of
// script text and the value or error it gives, then controls and views driven by
// injected touches, with Lua handlers, a Lua delegate and a Lua data source.
#include "ExtensionSceneSupport.h"

#include "talp/extensions/ControlButton.h"
#include "talp/extensions/ScrollView.h"
#include "talp/extensions/TableView.h"
#include "talp/extensions/TableViewCell.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using bindings_test::ExtensionSceneTest;
using namespace talp;
using namespace talp::extension;

namespace {

// Gives the indices of the cells in use in ascending order, so tests can compare them with a
// literal list whatever order the table keeps its cells in.
std::vector<ssize_t> usedIndices(TableView* table)
{
    std::vector<ssize_t> out;
    for (TableViewCell* cell : table->getUsedCells())
        out.push_back(cell->getIdx());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Pins how the control classes choose between overloads, and which error text a script gets when
// none fits. The rows build their controls from the fixture's nine() and solid() sprites.
TEST_F(ExtensionSceneTest, ControlClasses)
{
    // A nil at the end of a table leaves no trace in the shown text, so "{true}" means that the
    // slider exists but has no thumb sprite. The pcall row shows that a refused setEnabled leaves
    // the control enabled. State 4 is reported for a control that is disabled, even though it is
    // selected as well, and a title asked for in that state falls back to the one the button was
    // made with. The stepper keeps 4 with a step of 3, so setValue does not round to the step.
    check({
        {"tp.Control:create(1)", "error: tp.Control:create has wrong number of arguments: 1, was expecting 0"},
        {"tp.Control:create():setEnabled()",
         "error: tp.Control:setEnabled has wrong number of arguments: 0, was expecting 1"},
        {"tp.Control:create():setEnabled(1)",
         "error: invalid arguments in function 'lua_talp_extension_Control_setEnabled'"},
        {"local c = tp.Control:create() pcall(c.setEnabled, c, 1) return c:isEnabled()", "true"},
        // Setters chain.
        {"local c = tp.Control:create() return {c:setEnabled(false):setSelected(true):isSelected(), c:isEnabled(),"
         " c:getState()}",
         "{true, false, 4}"},
        {"tp.Control.setEnabled(tp.Node:create(), true)",
         "error: invalid 'cobj' in function 'lua_talp_extension_Control_setEnabled'"},
        {"return tp.ControlButton:create()", "<tp.ControlButton>"},
        {"tp.ControlButton:create('a', 'b')",
         "error: tp.ControlButton:create has wrong number of arguments: 2, was expecting 3"},
        {"local b = tp.ControlButton:create(nine()) return {b:getBackgroundSprite(), b:getTitleLabel()}",
         "{<tpui.Scale9Sprite>, <tp.Label>}"},
        {"local b = tp.ControlButton:create(tp.Label:create(), nine())"
         " return {b:getBackgroundSpriteForState(1), b:getBackgroundSpriteForState(2)}",
         "{<tpui.Scale9Sprite>, <tpui.Scale9Sprite>}"},
        // A plain sprite is no background.
        {"tp.ControlButton:create(solid())",
         "error: tp.ControlButton:create has wrong number of arguments: 1, was expecting 3"},
        {"tp.ControlButton:create(tp.Label:create(), solid())",
         "error: tp.ControlButton:create has wrong number of arguments: 2, was expecting 3"},
        {"local b = tp.ControlButton:create('Go', 'DejaVu Sans', 20) b:setTitleForState('Hi', 2)"
         " return {b:getCurrentTitle(), b:getTitleForState(2), b:getTitleForState(4), b:getTitleTTFForState(1),"
         " b:getTitleTTFSizeForState(1)}",
         "{\"Go\", \"Hi\", \"Go\", \"DejaVu Sans\", 20}"},
        {"local b = tp.ControlButton:create('Go', 'DejaVu Sans', 20) b:setMargins(10, 3)"
         " b:setPreferredSize({width = 100, height = 40}) b:setTitleColorForState({r = 1, g = 2, b = 3}, 1)"
         " return {b:getHorizontalOrigin(), b:getVerticalMargin(), b:getPreferredSize(), b:getCurrentTitleColor(),"
         " b:doesAdjustBackgroundImage(), b:getZoomOnTouchDown()}",
         "{10, 3, {height=40, width=100}, {b=3, g=2, r=1}, false, true}"},
        // Three arguments: sprites first, file names second; a number is a file name.
        {"return tp.ControlSlider:create(solid(), solid(), solid())", "<tp.ControlSlider>"},
        {"local s = tp.ControlSlider:create('a.png', 'b.png', 'c.png') return {s ~= nil, s:getThumbSprite()}",
         "{true}"},
        {"local s = tp.ControlSlider:create(1, 2, 3) return {s ~= nil, s:getThumbSprite()}", "{true}"},
        {"local s = tp.ControlSlider:create(solid(), solid(), solid()) return s:getThumbSprite()", "<tp.Sprite>"},
        {"tp.ControlSlider:create({}, {}, {})",
         "error: tp.ControlSlider:create has wrong number of arguments: 3, was expecting 4"},
        {"local s = tp.ControlSlider:create(solid(), solid(), solid()) s:setMaximumValue(10) s:setValue(4)"
         " return {s:getValue(), s:getMinimumValue(), s:getMaximumValue()}",
         "{4, 0, 10}"},
        {"tp.ControlSlider:new():initWithSprites(solid())",
         "error: tp.ControlSlider:initWithSprites has wrong number of arguments: 1, was expecting 3"},
        {"return tp.ControlSlider:new():initWithSprites(solid(), solid(), solid(), solid())", "true"},
        {"local s = tp.ControlSwitch:create(solid(), solid(), solid(), solid()) s:setOn(false) local a = s:isOn()"
         " s:setOn(true, false) return {a, s:isOn()}",
         "{false, true}"},
        {"tp.ControlSwitch:create(solid(), solid(), solid(), solid()):setOn('x')",
         "error: tp.ControlSwitch:setOn has wrong number of arguments: 1, was expecting 2"},
        {"tp.ControlSwitch:create(1)",
         "error: tp.ControlSwitch:create has wrong number of arguments: 1, was expecting 6"},
        {"local p = tp.ControlHuePicker:new() return {p, p:getBackground()}", "{<tp.ControlHuePicker>}"},
        {"tp.ControlHuePicker:new(1)",
         "error: tp.ControlHuePicker:ControlHuePicker has wrong number of arguments: 1, was expecting 0"},
        {"local s = tp.ControlStepper:create(solid(), solid()) s:setMaximumValue(10) s:setStepValue(3) s:setValue(4)"
         " return s:getValue()",
         "4"},
        {"return tp.ControlPotentiometer:new():distanceBetweenPointAndPoint({x = 0, y = 0}, {x = 3, y = 4})", "5"},
        // Control handlers: the texts of their own.
        {"tp.Control:create():registerControlEventHandler(print)",
         "error: tp.Control:registerControlEventHandler function of Control has wrong number of arguments: 1, "
         "was expecting 2"},
        {"tp.Control:create():unregisterControlEventHandler()",
         "error: tp.Control:unregisterControlEventHandler function of Control  has wrong number of arguments: 0, "
         "was expecting 1"},
        {"return tp.Control:create():registerControlEventHandler(print, 1)", "nil"},
        {"tp.Control.registerControlEventHandler({}, print, 1)",
         "error: invalid 'cobj' in function 'lua_talp_extension_Control_registerControlEventHandler'"},
    });
}

// Does the same for scroll views, table views and cells, including the methods a table view
// inherits and the rule about whose user object a delegate may use.
TEST_F(ExtensionSceneTest, ScrollAndTableViewClasses)
{
    // "{}" in the cellAtIndex row stands for two nils. TableView:create(5) is accepted and gives a
    // zero size, whereas a bad second argument is an error. A cell's index is -1 after reset. The
    // last row sets a foreign user object first: the table view keeps its forwarders in the user
    // object, so setDelegate refuses one that it did not make.
    check({
        {"return tp.ScrollView:create({width = 100, height = 50}):getViewSize()", "{height=50, width=100}"},
        {"return tp.ScrollView:create({width = 100, height = 50}):getContainer()", "<tp.Layer>"},
        {"return tp.ScrollView:create()", "<tp.ScrollView>"},
        {"tp.ScrollView:create({width = 1, height = 1}, 'x')",
         "error: tp.ScrollView:create has wrong number of arguments: 2, was expecting 1"},
        {"local v = tp.ScrollView:create({width = 100, height = 50}) v:setContentOffset({x = -5, y = 0})"
         " return v:getContentOffset()",
         "{x=-5, y=0}"},
        {"tp.ScrollView:create():setContentOffset({x = 0, y = 0}, 5)",
         "error: invalid arguments in function 'lua_talp_extension_ScrollView_setContentOffset'"},
        {"tp.ScrollView:create():setZoomScale('x')",
         "error: tp.ScrollView:setZoomScale has wrong number of arguments: 1, was expecting 1"},
        {"local v = tp.ScrollView:create() v:setDirection(1) v:setBounceable(false) return {v:getDirection(),"
         " v:isBounceable(), v:isTouchEnabled(), v:isDragging()}",
         "{1, false, true, false}"},
        {"tp.ScrollView:create():setDelegate(1)",
         "error: 'setDelegate' function of ScrollView wrong number of arguments: 1, was expecting 0"},
        {"tp.ScrollView:create():registerScriptHandler(print)",
         "error: tp.ScrollView:registerScriptHandler function of ScrollView has wrong number of arguments: 1, was "
         "expecting 2"},
        {"tp.ScrollView:create():unregisterScriptHandler()",
         "error: tp.ScrollView:unregisterScriptHandler function of ScrollView  has wrong number of arguments: 0, was "
         "expecting 1"},
        {"return tp.TableViewCell:new():reset():getIdx()", "-1"},
        {"return tp.TableViewCell:create():setIdx(4):getIdx()", "4"},
        {"return tp.TableView:new()", "<tp.TableView>"},
        // The table view answers the scroll view's methods through its base.
        {"return tp.TableView:create({width = 100, height = 80}):getViewSize()", "{height=80, width=100}"},
        {"return tp.TableView:create(5):getViewSize()", "{height=0, width=0}"},
        {"return tp.TableView:create({width = 1, height = 1}, tp.Node:create())", "<tp.TableView>"},
        {"tp.TableView:create({width = 1, height = 1}, 5)",
         "error: invalid arguments in function 'lua_talp_extension_TableView_create'"},
        {"tp.TableView:create(1, 2, 3)",
         "error: 'create' function of TableView wrong number of arguments: 3, was expecting 1"},
        {"local t = tp.TableView:create({width = 100, height = 80}) return {t:cellAtIndex(5), t:dequeueCell()}", "{}"},
        {"tp.TableView:create({width = 1, height = 1}):unregisterScriptHandler()",
         "error: tp.TableView:unregisterScriptHandler has wrong number of arguments: 0, was expecting 1"},
        {"tp.TableView:create({width = 1, height = 1}):setDataSource(1)",
         "error: 'setDataSource' function of TableView wrong number of arguments: 1, was expecting 0"},
        {"local t = tp.TableView:create({width = 1, height = 1}) t:setVerticalFillOrder(0)"
         " return t:getVerticalFillOrder()",
         "0"},
        {"local t = tp.TableView:create({width = 1, height = 1}) t:setUserObject(tp.Node:create()) t:setDelegate()",
         "error: tp.TableView:setDelegate: the view's user object is not its delegate table"},
    });
}

// Checks the stretched background by its pixels as well as by its reported width: blue just inside
// both edges, and no blue just outside the left one.
TEST_F(ExtensionSceneTest, ButtonBackgroundStretchesAroundALongTitle)
{
    // b and w are left as globals on purpose, since later steps read the width from C++ and render
    // the scene that holds the button.
    ASSERT_EQ(run("b = tp.ControlButton:create(tp.Label:createWithSystemFont('A long title for a button', 'DejaVu "
                  "Sans', 16), nine(8, 8))"
                  " b:setPosition(240, 160) scene:addChild(b)"
                  " w = b:getBackgroundSprite():getContentSize().width"),
              "");
    // atof gives 0 for a text that is not a number, and the next check then stops the test.
    const double width = std::atof(text("w").c_str());
    // A narrow background would mean that the title did not stretch it, and the edge samples below
    // would prove nothing.
    ASSERT_GT(width, 150);
    // The pixels read below come from this rendering, so it has to happen after the button is in
    // place.
    talp::test::renderNode(global<talp::Node>("scene"));
    // Thresholds instead of one exact colour allow for small differences in rendering.
    const auto blue = [](const talp::test::Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    // The button is centred on x 240, so half the width lies on each side. Rounding goes inwards
    // to keep the samples on the button: a width of 201 gives 139.5 and 340.5, which become 140
    // and 340.
    const int left = int(std::ceil(240 - width / 2));
    const int right = int(std::floor(240 + width / 2));
    // With the edges at 140 and 340 the samples are x 141 and 338 inside and x 137 outside, a
    // small margin that keeps them off the edge pixels.
    EXPECT_TRUE(blue(talp::test::readPixel(left + 1, 160)));
    EXPECT_TRUE(blue(talp::test::readPixel(right - 2, 160)));
    EXPECT_FALSE(blue(talp::test::readPixel(left - 3, 160)));
}

// Follows one button through registering, sending, unregistering and a touch that ends elsewhere.
// takeCalls() hands over the recorded calls and empties the record, so each expectation covers
// only what happened since the last one.
TEST_F(ExtensionSceneTest, ControlEventsReachLuaOncePerKind)
{
    // The mask 1 + 32 registers the same function for two kinds of event.
    ASSERT_EQ(run("b = tp.ControlButton:create('Press', 'DejaVu Sans', 20)"
                  " b:setPreferredSize({width = 100, height = 40}) b:setPosition(240, 160) scene:addChild(b)"
                  " b:registerControlEventHandler(recorder(), 1 + 32)"),
              "");
    // A tap inside the button sends kind 1 when the touch begins and kind 32 when it ends.
    tap(Vec2(240, 160));
    EXPECT_EQ(takeCalls(), "<tp.ControlButton>, 1 | <tp.ControlButton>, 32");
    // Two kinds sent at once: each handler runs once, with its own bit.
    ASSERT_EQ(run("b:sendActionsForControlEvents(33)"), "");
    EXPECT_EQ(takeCalls(), "<tp.ControlButton>, 1 | <tp.ControlButton>, 32");
    // Only the lowest kind of the mask goes, and the other kind keeps its function.
    ASSERT_EQ(run("b:unregisterControlEventHandler(33)"), "");
    // 33 is made of the bits 1 and 32. The lowest, 1, has been removed, so the same tap now
    // reports only 32.
    tap(Vec2(240, 160));
    EXPECT_EQ(takeCalls(), "<tp.ControlButton>, 32");
    // A touch outside ends outside.
    ASSERT_EQ(run("b:registerControlEventHandler(recorder(), 64)"), "");
    // The touch begins on the button's centre and leaves it before it ends; a 100 by 40 button
    // there reaches only to about x 290 and y 180.
    touch(EventTouch::EventCode::BEGAN, Vec2(240, 160));
    touch(EventTouch::EventCode::MOVED, Vec2(420, 300));
    touch(EventTouch::EventCode::ENDED, Vec2(420, 300));
    // The handler for 32 is still registered, so its absence here shows that ending outside does
    // not count as ending inside.
    EXPECT_EQ(takeCalls(), "<tp.ControlButton>, 64");
}

// Follows the Lua delegate of a scroll view from its first call, through losing its owner, to
// being set again without a handler.
TEST_F(ExtensionSceneTest, ScrollViewDelegateCallsLuaWithAnEmptyText)
{
    // The content is 300 high in a view of 100, which leaves room to scroll. setDelegate() without
    // arguments creates the forwarder that passes scrolling on to the handler of kind 0.
    ASSERT_EQ(run("v = tp.ScrollView:create({width = 100, height = 100}) v:setPosition(100, 100)"
                  " v:getContainer():setContentSize({width = 100, height = 300}) scene:addChild(v)"
                  " v:registerScriptHandler(recorder(), 0) v:setDelegate()"),
              "");
    ASSERT_EQ(run("v:setContentOffset({x = 0, y = -50})"), "");
    // One change of offset makes one call, and its only argument is an empty string, not the view.
    EXPECT_EQ(takeCalls(), "\"\"");
    // A drag scrolls too.
    touch(EventTouch::EventCode::BEGAN, Vec2(150, 150));
    // The touch starts inside the view, which covers 100 to 200 on both axes, and moves up by 20
    // twice.
    touch(EventTouch::EventCode::MOVED, Vec2(150, 170));
    touch(EventTouch::EventCode::MOVED, Vec2(150, 190));
    touch(EventTouch::EventCode::ENDED, Vec2(150, 190));
    // Only the fact of a call is checked, not how many a drag makes. Taking the calls also clears
    // the record for the checks that follow.
    EXPECT_NE(takeCalls(), "");
    // Replacing the user object frees the Lua delegate; the view stops calling it.
    auto* view = global<ScrollView>("v");
    ASSERT_NE(view, nullptr);
    // Confirms that a delegate is set, so that the null found after the replacement is a real
    // change.
    EXPECT_NE(view->getDelegate(), nullptr);
    // The view's user object is what keeps the forwarder alive. Replacing it drops the forwarder,
    // which must clear the view's delegate pointer as it goes; otherwise the next scroll would
    // call through a dead pointer.
    ASSERT_EQ(run("v:setUserObject(tp.Node:create())"), "");
    EXPECT_EQ(view->getDelegate(), nullptr);
    ASSERT_EQ(run("v:setContentOffset({x = 0, y = -20})"), "");
    EXPECT_EQ(takeCalls(), "");
    // With the handler gone, a new forwarder has no function to call and must stay quiet. The
    // scroll view accepts setDelegate() although its user object is now a plain node, which the
    // table view refuses.
    ASSERT_EQ(run("v:unregisterScriptHandler(0) v:setDelegate() v:setContentOffset({x = 0, y = -10})"), "");
    EXPECT_EQ(takeCalls(), "");
}

// Runs a table view whose sizes, cells and count come from Lua, then taps and scrolls it to see
// which cells exist and which are reused.
TEST_F(ExtensionSceneTest, ALuaDataSourceFillsATableView)
{
    // Handler 6 answers the cell size as height then width, 7 the cell and 8 the number of cells;
    // 2 records touches on cells. The handler for 7 counts in "made" how often it had no cell to
    // reuse. reloadData() comes last because it asks these handlers.
    ASSERT_EQ(run("made = 0"
                  " t = tp.TableView:create({width = 100, height = 100}) t:setVerticalFillOrder(0)"
                  " t:setPosition(100, 100) scene:addChild(t)"
                  " t:registerScriptHandler(function(tbl, idx) return 40, 100 end, 6)"
                  " t:registerScriptHandler(function(tbl, idx)"
                  "   local c = tbl:dequeueCell() if not c then c = tp.TableViewCell:create() made = made + 1 end"
                  "   c:setContentSize({width = 100, height = 40}) return c end, 7)"
                  " t:registerScriptHandler(function(tbl) return 10.7 end, 8)"
                  " t:setDelegate() t:registerScriptHandler(recorder(), 2)"
                  " t:reloadData()"),
              "");
    auto* table = global<TableView>("t");
    ASSERT_NE(table, nullptr);
    // The count 10.7 is cut to 10, and 10 cells of height 40 make 400.
    EXPECT_EQ(table->getContentSize(), Size(100, 400));
    // The view is 100 high and shows two and a half cells. Fill order 0 puts index 0 at the top,
    // so cell 0 covers window y 160 to 200, cell 1 120 to 160, and cell 2 80 to 120, partly
    // visible.
    EXPECT_EQ(usedIndices(table), (std::vector<ssize_t>{0, 1, 2}));
    // Three cells were made for three visible places, so none was created for the seven out of
    // sight.
    EXPECT_EQ(eval("{made, t:cellAtIndex(1):getIdx(), t:cellAtIndex(1):getContentSize()}"),
              "{3, 1, {height=40, width=100}}");
    // Cell 1 spans window y 120..160.
    tap(Vec2(150, 140));
    // The touch handler receives the table view and the cell that was tapped.
    EXPECT_EQ(takeCalls(), "<tp.TableView>, <tp.TableViewCell>");
    EXPECT_EQ(eval("t:cellAtIndex(1) ~= nil"), "true");
    // Scrolling one cell further reuses the cell that left.
    table->setContentOffset(table->getContentOffset() + Vec2(0, 40));
    // Moving the content up by 40 takes cell 0 to y 200 to 240, out of the view, and brings cell 3
    // to 80 to 120.
    EXPECT_EQ(usedIndices(table), (std::vector<ssize_t>{1, 2, 3}));
    // Cell 3 was served by the cell that index 0 gave up, through dequeueCell(), so the counter
    // has not moved.
    EXPECT_EQ(eval("made"), "3");
    // The table view's scroll handler receives the table view.
    ASSERT_EQ(run("t:registerScriptHandler(recorder(), 0)"), "");
    // A shift of one point is enough to count as a scroll. A plain scroll view would pass an empty
    // string here.
    table->setContentOffset(table->getContentOffset() + Vec2(0, 1));
    EXPECT_EQ(takeCalls(), "<tp.TableView>");
}

// Feeds the data source odd answers from Lua and checks what C++ reads from them. The first part
// varies sizes and counts, the second the cells.
TEST_F(ExtensionSceneTest, DataSourceResultsAreReadSafely)
{
    // The two strings are pasted into handler bodies after "return"; the other two fields are what
    // C++ should read from them.
    struct Answer
    {
        const char* sizeResult;  // what the size handler returns
        const char* countResult; // what the count handler returns
        // Size takes width first while the handler returns height first, so "60, 320" is expected
        // as Size(320, 60).
        Size cell;
        ssize_t cells;
    };
    // Missing or unusable numbers count as 0, and a fraction is cut off, so 3.7 gives 3. In the
    // last row the size handler raises an error: the size becomes zero, the count of 2 is still
    // read, and reloadData() reports no error to the script.
    const Answer answers[] = {
        {"60, 320", "2", Size(320, 60), 2},
        {"60", "3.7", Size(0, 60), 3}, // a single number is the height
        {"", "1", Size(0, 0), 1},
        {"'x', 'y'", "'many'", Size(0, 0), 0},
        {"error('boom')", "2", Size(0, 0), 2},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(std::string(a.sizeResult) + " / " + a.countResult);
        // Each row gets a view of its own, so no handler from the row before is left on it. The
        // handler for 7 always makes a new cell, since reuse is not the point here.
        ASSERT_EQ(run(std::string("t = tp.TableView:create({width = 400, height = 400}) scene:addChild(t)"
                                  " t:registerScriptHandler(function() return ") +
                      a.sizeResult + " end, 6) t:registerScriptHandler(function() return " + a.countResult +
                      " end, 8) t:registerScriptHandler(function() return tp.TableViewCell:create() end, 7)"
                      " t:reloadData()"),
                  "");
        auto* table = global<TableView>("t");
        ASSERT_NE(table, nullptr);
        // No setDataSource() was called: a table view created from Lua has its data source from
        // the start.
        TableViewDataSource* source = table->getDataSource();
        ASSERT_NE(source, nullptr);
        // Asking the source directly shows the values it read, apart from what the table view then
        // makes of them.
        EXPECT_EQ(source->tableCellSizeForIndex(table, 0), a.cell);
        EXPECT_EQ(source->numberOfCellsInTableView(table), a.cells);
        // The height follows from the two answers: 60 times 2 gives 120 in the first row, and 60
        // times 3 gives 180 in the second.
        EXPECT_EQ(table->getContentSize().height, a.cell.height * float(a.cells));
        run("t:removeFromParent() t = nil");
    }
    // Not a cell, or a cell already gone: no cell, and no error escapes.
    ASSERT_EQ(run("gone = tp.TableViewCell:create()"), "");
    // Only the release pool held the new cell, so draining it destroys the cell while the Lua
    // global still refers to it.
    drainPool();
    // In turn: a destroyed cell, an object of another class, a string and nil.
    for (const char* result : {"gone", "tp.Node:create()", "'cell'", "nil"}) {
        SCOPED_TRACE(result);
        // The count is 2, so the table does ask for cells, and an empty result below comes from
        // the refused answers.
        ASSERT_EQ(run(std::string("t = tp.TableView:create({width = 100, height = 100}) scene:addChild(t)"
                                  " t:registerScriptHandler(function() return 40, 100 end, 6)"
                                  " t:registerScriptHandler(function() return 2 end, 8)"
                                  " t:registerScriptHandler(function() return ") +
                      result + " end, 7) t:reloadData()"),
                  "");
        auto* table = global<TableView>("t");
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->getUsedCells().empty());
        run("t:removeFromParent() t = nil");
    }
}

// Checks that the view's pointers to its forwarders follow every change of their owner: set,
// replaced, and at last gone.
TEST_F(ExtensionSceneTest, ReplacedForwardersLeaveNoDanglingPointers)
{
    // The view is in no scene, so the script retains it; without that, draining the pool would
    // destroy it halfway. The release at the end balances this.
    ASSERT_EQ(run("t = tp.TableView:create({width = 100, height = 100}) t:retain() t:setDelegate()"), "");
    auto* table = global<TableView>("t");
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->getDataSource(), nullptr);
    EXPECT_NE(table->getDelegate(), nullptr);
    // A second delegate replaces the first in the dictionary.
    ASSERT_EQ(run("t:setDelegate() t:setDataSource()"), "");
    // The first forwarder goes when the second takes its place. Its clean-up must not clear a
    // pointer that already refers to the new one.
    EXPECT_NE(table->getDelegate(), nullptr);
    EXPECT_NE(table->getDataSource(), nullptr);
    // This drops the view's own reference to the dictionary, and draining the pool drops any that
    // still waits there. Only then are the forwarders gone and the pointers expected to be null.
    table->setUserObject(nullptr);
    drainPool();
    EXPECT_EQ(table->getDelegate(), nullptr);
    EXPECT_EQ(table->getDataSource(), nullptr);
    // A view without source or delegate must still reload and scroll without an error.
    ASSERT_EQ(run("t:reloadData() t:setContentOffset({x = 0, y = 5}) t:release()"), "");
}

// The view goes while its user object lives on (held elsewhere, or still in the release
// pool): the forwarders it held must then leave the freed view alone.
TEST_F(ExtensionSceneTest, ForwardersThatOutliveTheirViewLeaveItAlone)
{
    // Both kinds of view are tried, since each sets up its own forwarders. The table view can be
    // fetched as a ScrollView below because that is its base class.
    for (const char* make : {"v = tp.TableView:create({width = 100, height = 100}) v:setDelegate()",
                             "v = tp.ScrollView:create({width = 100, height = 100}) v:setDelegate()"}) {
        SCOPED_TRACE(make);
        ASSERT_EQ(run(make), "");
        auto* view = global<ScrollView>("v");
        ASSERT_NE(view, nullptr);
        Ref* forwarders = view->getUserObject();
        ASSERT_NE(forwarders, nullptr);
        // This extra reference makes the forwarders outlive the view, the reverse of the usual
        // order.
        forwarders->retain();
        // The view was never added to a scene, so the pool held its last reference. From here on
        // the local pointer "view" must not be used.
        drainPool();
        // Clears the script's side as well, so that nothing in Lua still refers to the view.
        ASSERT_EQ(run("v = nil collectgarbage()"), "");
        // Gives up the last reference, and the forwarders' clean-up runs now. If it still wrote to
        // the view, it would touch freed memory; there is no value to compare, so getting through
        // this line is the check.
        forwarders->release();
    }
}
