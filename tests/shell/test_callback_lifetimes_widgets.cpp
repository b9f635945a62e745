// Widgets whose own callbacks free them, or take away what they go on with, under the program:
// a table view that closes itself from its data source, rows appended to a table, a scroll
// view whose container is removed, a list view given itself as an item, a layout or list taken
// out of the scene by a child's exit handler, rich text laid out again by its own element, a
// scroll view scaled far past the screen, and a scroll view gone mid-scroll.
// Each pattern runs, the frames go on and the garbage is collected, and the run ends cleanly.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace callback_lifetimes_widgets {

struct WidgetCase
{
    const char* name;
    const char* steps;
    std::vector<const char*> said; // lines the run must print
};

void PrintTo(const WidgetCase& c, std::ostream* os)
{
    *os << c.name;
}

// A table of `rows` rows 20 high in a 100 x 100 view, under `parent`, its cells made anew or
// dequeued (handler kinds as scripts count them); `shown` counts its cells; `hooks.count` and `hooks.recycled` run
// inside the data source's and the delegate's calls.
const char kTable[] = R"lua(
local function table(parent, rows, hooks)
  local tb = tp.TableView:create({width = 100, height = 100})
  tb:setDelegate()
  tb:registerScriptHandler(function(t)
    if hooks.count then hooks.count(t) end
    return rows()
  end, 8)
  tb:registerScriptHandler(function() return 20, 100 end, 6)
  tb:registerScriptHandler(function(t) return t:dequeueCell() or tp.TableViewCell:new() end, 7)
  tb:registerScriptHandler(function(t, c) if hooks.recycled then hooks.recycled(t, c) end end, 5)
  parent:addChild(tb)
  tb:reloadData()
  return tb
end
local function shown(tb)
  local n = 0
  for i = 0, 20 do if tb:cellAtIndex(i) then n = n + 1 end end
  return n
end
)lua";

const WidgetCase kCases[] = {
    // A list that closes itself when it becomes empty, from each entry point that asks the data
    // source and goes on.
    {"table_view_that_closes_itself",
     R"lua(
local holders, tables = {}, {}
local calls = {'reloadData', 'insertCellAtIndex', 'updateCellAtIndex', 'removeCellAtIndex', 'recycled'}
for i, call in ipairs(calls) do
  holders[i] = tp.Node:create()
  scene:addChild(holders[i])
  local n = 3
  local hooks = {}
  tables[i] = table(holders[i], function() return n end, hooks)
  hooks.count = function(t) if n == 0 then t:removeFromParent() end end
  if call == 'recycled' then hooks.recycled = function(t) t:removeFromParent() end end
  tables[i].empty = function() n = 0 end
end
steps[2] = function()
  for i, call in ipairs(calls) do
    local tb = tables[i]
    if call == 'recycled' then
      tb:reloadData()
    else
      tb.empty()
      if call == 'reloadData' then tb:reloadData() else tb[call](tb, 0) end
    end
    release_print(call .. ' closed the table: ' .. tostring(holders[i]:getChildrenCount() == 0))
  end
end
)lua",
     {"reloadData closed the table: true", "insertCellAtIndex closed the table: true",
      "updateCellAtIndex closed the table: true", "removeCellAtIndex closed the table: true",
      "recycled closed the table: true"}},
    // Rows from a server arrive two at a time and are inserted at the end.
    {"table_rows_appended_two_at_a_time",
     R"lua(
local n = 3
local tb = table(scene, function() return n end, {})
steps[2] = function()
  n = 5
  -- The later row first: its place lies past the positions of three rows.
  tb:insertCellAtIndex(4)
  tb:insertCellAtIndex(3)
  release_print('rows: ' .. shown(tb) .. ', last at ' .. tb:cellAtIndex(4):getPositionY() ..
    ', content ' .. tb:getContentSize().height)
end
)lua",
     {"rows: 5, last at 80, content 100"}},
    // The view's container removed with its children, then scrolled, zoomed and laid out.
    {"scroll_view_container_removed",
     R"lua(
local sv = tp.ScrollView:create({width = 100, height = 100})
scene:addChild(sv)
local n = 3
local tb = table(scene, function() return n end, {})
steps[2] = function()
  sv:removeAllChildren()
  tb:removeAllChildren()
end
steps[3] = function()
  sv:setContentOffsetInDuration({x = 0, y = -10}, 0.05)
  sv:setZoomScale(1)
  n = 4
  tb:reloadData()
  n = 5
  tb:insertCellAtIndex(3)
end
steps[6] = function()
  release_print('scrolled to ' .. sv:getContentOffset().y .. ', rows ' .. shown(tb))
  sv:addChild(sv:getContainer())
  release_print('container back: ' .. tostring(sv:getContainer():getParent() == sv))
end
)lua",
     // Out of the view the container does not run, so its scroll waits.
     {"scrolled to 0, rows 5", "container back: true"}},
    // The view goes mid-scroll without a cleanup while the script keeps its container: the
    // scroll's end calls back into the view, so the view stops it as it goes.
    {"scroll_view_gone_mid_scroll",
     R"lua(
local c = tp.Layer:create()
c:retain()
local sv = tp.ScrollView:create({width = 100, height = 100}, c)
scene:addChild(sv)
steps[2] = function() sv:setContentOffsetInDuration({x = -10, y = 0}, 0.2) end
steps[3] = function()
  sv:removeFromParent(false)
  sv = nil
end
steps[5] = function() scene:addChild(c) end
steps[30] = function()
  release_print('container left at ' .. c:getPositionX() .. ' running ' .. c:getNumberOfRunningActions())
  c:removeFromParent()
  c:release()
  c = nil
end
)lua",
     {"container left at ", " running 0"}},
    // Only what becomes a child is an item: the list itself, an ancestor, a widget with
    // another parent and one added twice are refused, and the clone copies the one real item.
    {"list_view_given_itself",
     R"lua(
local outer = tpui.Layout:create()
scene:addChild(outer)
local l = tpui.ListView:create()
outer:addChild(l)
local elsewhere = tpui.Layout:create()
scene:addChild(elsewhere)
local taken = tpui.Button:create()
elsewhere:addChild(taken)
steps[1] = function()
  local item = tpui.Button:create()
  l:pushBackCustomItem(item)
  l:pushBackCustomItem(item)
  l:pushBackCustomItem(l)
  l:insertCustomItem(l, 0)
  l:pushBackCustomItem(outer)
  l:insertCustomItem(taken, 0)
  l:addChild(l)
  release_print('items: ' .. #l:getItems())
  local c = l:clone()
  release_print('clone items: ' .. #c:getItems())
  l:removeAllItems()
  l:requestRefreshView()
  l:refreshView()
  release_print('items after removal: ' .. #l:getItems())
end
)lua",
     {"items: 1", "clone items: 1", "items after removal: 0"}},
    // A child's exit handler takes its parent out of the scene, the script removes the child.
    {"layout_taken_away_by_its_child",
     R"lua(
local kinds = {'Layout', 'ListView', 'PageView', 'ScrollView'}
local parents, children = {}, {}
for i, kind in ipairs(kinds) do
  local holder = tp.Node:create()
  scene:addChild(holder)
  parents[i] = tpui[kind]:create()
  holder:addChild(parents[i])
  children[i] = kind == 'PageView' and tpui.Layout:create() or tpui.Button:create()
  if kind == 'PageView' then parents[i]:addPage(children[i]) else parents[i]:addChild(children[i]) end
  local parent, closed = parents[i], false
  children[i]:registerScriptHandler(function(event)
    if event == 'exit' and not closed then
      closed = true
      parent:removeFromParent()
    end
  end)
end
steps[2] = function()
  for i, kind in ipairs(kinds) do
    if kind == 'PageView' then parents[i]:removePage(children[i])
    elseif i % 2 == 0 then children[i]:removeFromParent()
    else parents[i]:removeAllChildren() end
    release_print(kind .. ' removed')
  end
end
)lua",
     {"Layout removed", "ListView removed", "PageView removed", "ScrollView removed"}},
    // A custom element's enter handler, run as the text is laid out, removes another element,
    // lays the text out again and takes it out of the scene.
    {"rich_text_laid_out_from_its_own_element",
     R"lua(
local holder = tp.Node:create()
scene:addChild(holder)
local rt = tpui.RichText:create()
holder:addChild(rt)
local done = false
steps[1] = function()
  local first, second = tp.Node:create(), tp.Node:create()
  first:setContentSize({width = 10, height = 10})
  second:setContentSize({width = 10, height = 10})
  first:registerScriptHandler(function(event)
    if event ~= 'enter' or done then return end
    done = true
    rt:removeElement(1)
    rt:formatText()
    rt:removeFromParent()
  end)
  local white = {r = 255, g = 255, b = 255}
  rt:pushBackElement(tpui.RichElementCustomNode:create(1, white, 255, first))
  rt:pushBackElement(tpui.RichElementCustomNode:create(2, white, 255, second))
  rt:formatText()
  release_print('laid out: ' .. tostring(done) .. ', text gone: ' .. tostring(holder:getChildrenCount() == 0))
end
)lua",
     {"laid out: true, text gone: true"}},
    // The first focus listener takes away the widget losing the focus, its last owner (the
    // call that moves the focus holds only the one gaining it); the second still reads it, and
    // it is gone once the focus has moved.
    {"a_focus_listener_takes_the_widget_losing_focus",
     R"lua(
local a, b, kept
local heard = ''
steps[1] = function()
  a, b = tpui.Widget:create(), tpui.Widget:create()
  a:setName('a')
  b:setName('b')
  for _, w in ipairs({a, b}) do
    w:setFocusEnabled(true)
    scene:addChild(w)
  end
  b:requestFocus()
  local first = tp.EventListenerFocus:create()
  first:registerScriptHandler(function(losing, gaining)
    if losing == b then
      b:removeFromParent()
      b = nil
      collectgarbage()
    end
  end)
  local second = tp.EventListenerFocus:create()
  second:registerScriptHandler(function(losing, gaining)
    heard = heard .. (losing and losing:getName() or '-') .. '>' .. (gaining and gaining:getName() or '-')
  end)
  director:getEventDispatcher():addEventListenerWithFixedPriority(first, 1)
  director:getEventDispatcher():addEventListenerWithFixedPriority(second, 2)
end
steps[2] = function()
  kept = b
  a:requestFocus()
  release_print('the second heard: ' .. heard .. ', b left the scene: ' .. tostring(scene:getChildByName('b') == nil) ..
    ', a focused: ' .. tostring(a:isFocused()))
end
steps[3] = function()
  local ok, message = pcall(kept.getName, kept)
  release_print('a frame later: ' .. tostring(ok) .. ' ' .. tostring(message):match('destroyed'))
end
)lua",
     {"the second heard: b>a, b left the scene: true, a focused: true", "a frame later: false destroyed"}},
    // A scroll view far larger than any screen, scaled again: its scissor box is clamped.
    {"scroll_view_scaled_past_the_screen",
     R"lua(
local sv = tp.ScrollView:create({width = 1e6, height = 1e6})
scene:addChild(sv)
steps[1] = function() sv:setScale(1e6) end
steps[3] = function() sv:setScale(-1e30) sv:setPosition(1e30, -1e30) end
steps[5] = function() release_print('drawn past the screen: ' .. tostring(sv:getScale() < -1e29)) end
)lua",
     {"drawn past the screen: true"}},
};

class CallbackLifetimesWidgets : public testing::TestWithParam<WidgetCase>
{
};

TEST_P(CallbackLifetimesWidgets, TheWidgetGoesOnAndTheFramesToo)
{
    const WidgetCase& c = GetParam();
    expectEveryStepMade(writeBundle(std::string("widget_lifetime_") + c.name, frameSteps(c.steps, 3, true, kTable)),
                        c.said);
}

INSTANTIATE_TEST_SUITE_P(, CallbackLifetimesWidgets, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WidgetCase>& info) { return std::string(info.param.name); });

} // namespace callback_lifetimes_widgets
