// Stateful script sequences over the widgets, read from the input: widgets are made into slots,
// then called on in any order, with frames drawn between the steps. The handlers the steps
// install (table data sources and delegates, widget listeners, node event handlers) read
// further steps from the input themselves, so a widget is called back into, changed and
// freed from inside its own calls. Each step is a byte and its operands:
//   0 make a widget of kind k into slot s        8 clone a widget into a slot
//   1 add slot c to slot p                       9 register a node event handler
//   2 remove a widget from its parent (cleanup?) 10 a widget's listener, or a text field's event
//   3 remove all children of a widget            11 rich text: push, insert or remove an element,
//   4 list view: push, insert or remove an item     or lay it out
//     (itself and ancestors included), refresh  12 collect garbage
//   5 page view: add, insert or remove a page,   13 draw a frame
//     or turn to one                             14 empty a slot or copy one to another
//   6 table view: reload, insert, update or      15 scale, move, hide or reorder a widget
//     remove a cell, change its rows or cell
//     size, or arm one of its handlers
//   7 scroll view: offset (animated), zoom, new
//     container, scroll or jump
// Every step is protected: a script's mistake may be refused with a Lua error or a log line,
// but must not crash, leak or touch freed memory.
#include "FuzzScriptSteps.h"

namespace {

const char kScript[] = R"(
local director = tp.Director:getInstance()

local slots, rows = {}, {}
local kSlots, kSteps = 8, 160
local seq = fuzzSequence(kSteps)
local byte, callback = seq.byte, seq.callback
local function any() return slots[byte() % kSlots] end
local function point() return {x = byte() % 64 - 32, y = byte() % 64 - 32} end

-- A table whose data source answers from its row count and cell size; `armed[t]` names the
-- handler that calls back into the engine the next time it runs (1 the count, 2 the cell, 3 the
-- size, 4 the recycle notice, 5 the cell handing out a slot's node instead, 6 the scroll and 7
-- the zoom notice), so the input, not the number of calls, decides what the handlers read.
local armed, sizes = {}, {}
local function fire(t, kind)
    if armed[t] ~= kind then return false end
    armed[t] = nil
    if kind ~= 5 then callback() end
    return true
end
local function makeTable()
    local tb = tp.TableView:create({width = 60, height = 60})
    tb:setDelegate()
    rows[tb], sizes[tb] = byte() % 6, byte() % 30
    tb:registerScriptHandler(function(t) fire(t, 1) return rows[t] or 0 end, 8)
    tb:registerScriptHandler(function(t) fire(t, 3) return sizes[t] or 0, 60 end, 6)
    tb:registerScriptHandler(function(t)
        fire(t, 2)
        if fire(t, 5) then return slots[byte() % kSlots] end
        return t:dequeueCell() or tp.TableViewCell:new()
    end, 7)
    tb:registerScriptHandler(function(t) fire(t, 4) end, 5)
    tb:registerScriptHandler(function(t) fire(t, 6) end, 0)
    tb:registerScriptHandler(function(t) fire(t, 7) end, 1)
    for kind = 2, 4 do tb:registerScriptHandler(function() callback() end, kind) end
    tb:setVerticalFillOrder(byte() % 2)
    tb:reloadData()
    return tb
end

local makers = {
    function() return tpui.Layout:create() end,
    function() return tpui.ListView:create() end,
    function() return tpui.PageView:create() end,
    function() return tpui.ScrollView:create() end,
    function() return tpui.TextField:create('name', 'DejaVu Sans', 12) end,
    function() return tpui.RichText:create() end,
    function() return tpui.Button:create() end,
    function() return tp.ScrollView:create({width = 50, height = 50}) end,
    makeTable,
    function() return tp.Node:create() end,
}

local ops = {
    [0] = function()
        local s, kind = byte() % kSlots, byte() % #makers + 1
        slots[s] = makers[kind]()
        if slots[s].setContentSize then slots[s]:setContentSize({width = 40, height = 40}) end
    end,
    function()
        local p, c = any(), any()
        if p and c then p:addChild(c) end
    end,
    function()
        local w = any()
        if w then w:removeFromParent(byte() % 2 == 0) end
    end,
    function()
        local w = any()
        if w then w:removeAllChildren() end
    end,
    function()
        local l, w, how = any(), any(), byte() % 5
        if not l or not l.pushBackCustomItem then return end
        if how == 0 and w then l:pushBackCustomItem(w)
        elseif how == 1 and w then l:insertCustomItem(w, byte() % 4 - 1)
        elseif how == 2 then l:removeItem(byte() % 4)
        elseif how == 3 then l:removeAllItems()
        else l:requestRefreshView() l:refreshView() end
    end,
    function()
        local p, w, how = any(), any(), byte() % 5
        if not p or not p.addPage then return end
        if how == 0 and w then p:addPage(w)
        elseif how == 1 and w then p:insertPage(w, byte() % 3)
        elseif how == 2 and w then p:removePage(w)
        elseif how == 3 then p:removeAllPages()
        else p:scrollToPage(byte() % 3) end
    end,
    function()
        local t, how = any(), byte() % 7
        if not t or not t.reloadData then return end
        local i = byte() % 8 - 1
        if how == 0 then t:reloadData()
        elseif how == 1 then t:insertCellAtIndex(i)
        elseif how == 2 then t:updateCellAtIndex(i)
        elseif how == 3 then t:removeCellAtIndex(i)
        elseif how == 4 then rows[t] = i + 1
        elseif how == 5 then armed[t] = i % 8
        else sizes[t] = i * 5 end
    end,
    function()
        local v, how = any(), byte() % 6
        if not v then return end
        if v.setContentOffsetInDuration then
            if how == 0 then v:setContentOffset(point(), byte() % 2 == 0)
            elseif how == 1 then v:setContentOffsetInDuration(point(), (byte() % 3) * 0.1)
            elseif how == 2 then v:setMaxScale(2) v:setZoomScale((byte() % 4 + 1) * 0.5, byte() % 2 == 0)
            elseif how == 3 then local c = any() if c then v:setContainer(c) end
            elseif how == 4 then v:addChild(v:getContainer())
            else v:removeAllChildren() end
        elseif v.scrollToBottom then
            if how < 3 then v:scrollToBottom((byte() % 3) * 0.1, true) else v:jumpToTop() end
        end
    end,
    function()
        local w, s = any(), byte() % kSlots
        if w and w.clone then slots[s] = w:clone() end
    end,
    function()
        local w = any()
        if w then w:registerScriptHandler(function() callback() end) end
    end,
    function()
        local w, how = any(), byte() % 4
        if not w then return end
        if w.setInsertText then
            w:addEventListener(function() callback() end)
            if how == 0 then w:setInsertText(true) elseif how == 1 then w:setDeleteBackward(true)
            elseif how == 2 then w:setAttachWithIME(true) else w:setString(string.rep('x', byte() % 20)) end
        elseif w.addEventListener then
            w:addEventListener(function() callback() end)
        elseif w.addTouchEventListener then
            w:addTouchEventListener(function() callback() end)
        end
    end,
    function()
        local r, how = any(), byte() % 4
        if not r or not r.pushBackElement then return end
        if how == 0 then
            r:pushBackElement(tpui.RichElementText:create(byte(), {r = 255, g = 0, b = 0}, 255, 'ab cd', 'DejaVu Sans', 10))
        elseif how == 1 then
            local n = any()
            if n then r:insertElement(tpui.RichElementCustomNode:create(byte(), {r = 0, g = 0, b = 255}, 255, n), byte() % 3) end
        elseif how == 2 then r:removeElement(byte() % 3)
        else r:ignoreContentAdaptWithSize(false) r:setContentSize({width = byte() % 40, height = 20}) r:formatText() end
    end,
    function() collectgarbage() end,
    function() end, -- a frame: the caller returns to draw it
    function()
        local s, t = byte() % kSlots, byte()
        if t >= 128 then slots[t % kSlots] = slots[s] else slots[s] = nil end
    end,
    function()
        local w, how = any(), byte() % 4
        if not w then return end
        if how == 0 then w:setScale(byte() % 2 == 0 and 1e6 or 0.5)
        elseif how == 1 then w:setPosition(point())
        elseif how == 2 then w:setVisible(byte() % 2 == 0)
        else w:setLocalZOrder(byte() % 5 - 2) end
    end,
}
seq.setOps(ops, 13) -- 13 draws a frame

function fuzzBegin(input)
    seq.begin(input)
    slots, rows, armed, sizes = {}, {}, {}, {}
    local scene = tp.Scene:create()
    director:replaceScene(scene)
    slots[0] = scene
end

fuzzSteps = seq.steps

-- Lets go of everything the input made.
function fuzzEnd()
    seq.finish()
    slots, rows, armed, sizes = {}, {}, {}, {}
    director:replaceScene(tp.Scene:create())
end
)";

} // namespace

TALP_FUZZ_SCRIPT_TARGET(kScript, 0)
