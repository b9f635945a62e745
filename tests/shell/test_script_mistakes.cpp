// Script mistakes that once took the whole client down: a scroll or table view made with new()
// and used before any init (no container yet), and a node added to itself or to one of its
// descendants while a physics world exists. Each call answers with a log line and a harmless
// result or a Lua error the script can catch; the run goes on and ends normally.
#include <gtest/gtest.h>

#include <string>

#include "ProgramRun.h"

using namespace shell_test;

// Named: the unity build puts several test files in one unit.
namespace script_mistakes {

// Runs each entry of `calls` (a Lua table of {name, function}) in a protected call, printing
// "call NAME: returned" or "call NAME: raised MESSAGE", then draws a few frames.
std::string callsEach(const std::string& setUp)
{
    // The set-up and the loop become one Lua chunk, so `calls` is found here whether it is local
    // or global. A call's line is printed only after pcall returns. pcall catches Lua errors but
    // not a crash of the process, so a call that crashes leaves its own line, those after it and
    // the closing line out of the output. The loop must not use Lua's table library, because the
    // scroll view script has a local named `table` that hides it.
    return setUp + R"lua(
for _, call in ipairs(calls) do
  local ok, message = pcall(call[2])
  release_print('call ' .. call[1] .. ': ' .. (ok and 'returned' or ('raised ' .. tostring(message))))
end
release_print('every call made')
)lua";
}

// What a run leaves behind for the checks, kept after the ProgramRun itself is gone.
struct Outcome
{
    // Stays -1 when the bundle could not be written or the program did not start, so a test that
    // expects 0 fails.
    int status = -1;
    std::string output;
};

// Returns early instead of asserting, since gtest's fatal assertions need a function that returns
// void. The callers detect a failed start by the status of -1 and the empty output.
Outcome runBundle(const std::string& name, const std::string& mainLua)
{
    Outcome outcome;
    const std::string bundle = writeBundle(name, mainLua);
    if (bundle.empty()) return outcome;
    // The scripts run here never call endToLua, so the frame count is what ends the program. The
    // calls are made while the main script loads, and the ten frames then draw whatever state they
    // left.
    ProgramRun run({bundle, "--headless", "--frames", "10"}, {"DISPLAY="});
    if (!run.started()) return outcome;
    // The output is taken after the wait, so it includes what the frames and the shutdown print.
    outcome.status = run.waitForExit(std::chrono::seconds(60));
    outcome.output = run.output();
    return outcome;
}

// Every name in the list printed "returned" or "raised", so none took the process down.
void expectEachAnswered(const std::string& out, const char* const* names, size_t count)
{
    // Goes on after a miss, so one run reports each name without an answer; after a crash the
    // first name reported is the call to look at.
    for (size_t i = 0; i < count; ++i) {
        // The "call " before the name and the colon after it make the match exact: "call addChild:
        // " is not found in "call addChild z: returned", nor "call getContentOffset: " in "call
        // table getContentOffset: returned".
        const std::string call = std::string("call ") + names[i] + ": ";
        EXPECT_TRUE(out.find(call + "returned") != std::string::npos || out.find(call + "raised") != std::string::npos)
            << names[i] << "\n"
            << out;
    }
}

// The order of the calls matters. The view and the table are used with no container first, and
// each joins the scene only after its own calls, so the frames then draw both half-made nodes.
// Just before the table joins, ScrollView's init is run on it, which gives it a container but no
// cells, a state that new() alone does not reach.
TEST(ScriptMistakes, AScrollViewMadeWithNewAnswersEveryCall)
{
    // These names must match the first entries of the script's `calls` table letter for letter. A
    // name found only here fails the test, while one found only in the script is not looked for.
    static const char* const kCalls[] = {"getContentOffset",
                                         "setContentOffset",
                                         "setContentOffset animated",
                                         "setContentOffsetInDuration",
                                         "getZoomScale",
                                         "setZoomScale",
                                         "setZoomScale animated",
                                         "setZoomScaleInDuration",
                                         "updateTweenAction",
                                         "getContentSize",
                                         "setContentSize",
                                         "updateInset",
                                         "getBoundingBox",
                                         "minContainerOffset",
                                         "maxContainerOffset",
                                         "isNodeVisible",
                                         "addChild",
                                         "addChild z",
                                         "addChild tag",
                                         "addChild name",
                                         "pause",
                                         "resume",
                                         "setTouchEnabled",
                                         "added to the scene",
                                         "table reloadData",
                                         "table updateCellAtIndex",
                                         "table insertCellAtIndex",
                                         "table removeCellAtIndex",
                                         "table scrollViewDidScroll",
                                         "table _updateContentSize",
                                         "table cellAtIndex",
                                         "table getContentOffset",
                                         "table after ScrollView init",
                                         "table added to the scene"};
    // The handlers are registered before any call, so the table has three cells to report and a
    // reload is not empty for lack of data. Index 0 and, after the init, index 1 both lie within
    // those three.
    const Outcome outcome = runBundle("mistake_scroll_view_new", callsEach(R"lua(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local view = tp.ScrollView:new()
local table = tp.TableView:new()
-- The table has cells to place as soon as it is asked: three of 40 x 40.
table:registerScriptHandler(function() return 3 end, 8)
table:registerScriptHandler(function() return 40, 40 end, 6)
table:registerScriptHandler(function(t, i) return tp.TableViewCell:create() end, 7)
table:setDataSource()
local function node() return tp.Node:create() end
calls = {
  {'getContentOffset', function() local p = view:getContentOffset() assert(p.x == 0 and p.y == 0) end},
  {'setContentOffset', function() view:setContentOffset({x = 1, y = 2}) end},
  {'setContentOffset animated', function() view:setContentOffset({x = 1, y = 2}, true) end},
  {'setContentOffsetInDuration', function() view:setContentOffsetInDuration({x = 1, y = 2}, 0.5) end},
  {'getZoomScale', function() assert(view:getZoomScale() == 1) end},
  {'setZoomScale', function() view:setZoomScale(2) end},
  {'setZoomScale animated', function() view:setZoomScale(2, true) end},
  {'setZoomScaleInDuration', function() view:setZoomScaleInDuration(2, 0.5) end},
  {'updateTweenAction', function() view:updateTweenAction(2, 'zoomScale') end},
  {'getContentSize', function() local s = view:getContentSize() assert(s.width == 0 and s.height == 0) end},
  {'setContentSize', function() view:setContentSize({width = 10, height = 10}) end},
  {'updateInset', function() view:updateInset() end},
  {'getBoundingBox', function() view:getBoundingBox() end},
  {'minContainerOffset', function() view:minContainerOffset() end},
  {'maxContainerOffset', function() view:maxContainerOffset() end},
  {'isNodeVisible', function() assert(not view:isNodeVisible(node())) end},
  {'addChild', function() view:addChild(node()) end},
  {'addChild z', function() view:addChild(node(), 1) end},
  {'addChild tag', function() view:addChild(node(), 1, 5) end},
  {'addChild name', function() view:addChild(node(), 1, 'n') end},
  {'pause', function() view:pause(view) end},
  {'resume', function() view:resume(view) end},
  {'setTouchEnabled', function() view:setTouchEnabled(true) end},
  {'added to the scene', function() scene:addChild(view) end},
  {'table reloadData', function() table:reloadData() end},
  {'table updateCellAtIndex', function() table:updateCellAtIndex(0) end},
  {'table insertCellAtIndex', function() table:insertCellAtIndex(0) end},
  {'table removeCellAtIndex', function() table:removeCellAtIndex(0) end},
  {'table scrollViewDidScroll', function() table:scrollViewDidScroll(table) end},
  {'table _updateContentSize', function() table:_updateContentSize() end},
  {'table cellAtIndex', function() table:cellAtIndex(0) end},
  {'table getContentOffset', function() table:getContentOffset() end},
  -- The scroll view's own init makes a container but not the table's cells.
  {'table after ScrollView init', function() tp.ScrollView.init(table) table:reloadData() table:updateCellAtIndex(1) end},
  {'table added to the scene', function() scene:addChild(table) end},
}
)lua"));
    // A crash shows here as a status other than 0, and the output printed with it ends near the
    // call that caused it.
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("every call made"), std::string::npos) << outcome.output;
    // The count is taken here, where kCalls is still an array; inside the function it is only a
    // pointer and its size is lost.
    expectEachAnswered(outcome.output, kCalls, sizeof kCalls / sizeof kCalls[0]);
    // The view says what is missing, naming the method.
    EXPECT_NE(outcome.output.find("ScrollView:getContentOffset: the view has no container"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("ScrollView:addChild: the view has no container"), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find("TableView:insertCellAtIndex: the view has no container"), std::string::npos)
        << outcome.output;
    // This message is about cells, not the container, so a table needs its own check besides the
    // scroll view's. The search does not tell which of the two updateCellAtIndex calls printed it.
    EXPECT_NE(outcome.output.find("TableView:updateCellAtIndex: the table view has no cells yet"), std::string::npos)
        << outcome.output;
    // Stricter than the check by name, which accepts a raised error too. It also covers the
    // results: an assert in the script that fails, such as a zoom scale other than 1, raises and
    // is found here.
    EXPECT_EQ(outcome.output.find("raised"), std::string::npos) << outcome.output;
}

// The tree is root, child, grandchild, and it stays outside the scene while the loops are tried.
// Each bad call would make a node its own ancestor: adding root to grandchild, for example, would
// close the ring root, child, grandchild, root, and a walk up the parents or down the children
// would never end.
TEST(ScriptMistakes, ANodeAddedToItselfOrItsDescendantIsRefusedUnderPhysics)
{
    // "world steps" comes last because it checks what the refused calls left behind and then adds
    // the tree to the physics scene, so the ten frames walk it.
    static const char* const kCalls[] = {"itself",
                                         "to its grandchild",
                                         "by tag",
                                         "by name",
                                         "parent itself",
                                         "parent a descendant",
                                         "scene to its child",
                                         "world steps"};
    // The scene with physics runs before the first bad call, since the loops are to be refused
    // while a physics world exists. The layer is a child of that scene, so adding the scene to it
    // tries a loop in the running tree as well.
    const Outcome outcome = runBundle("mistake_node_loops", callsEach(R"lua(
local scene = tp.Scene:createWithPhysics()
tp.Director:getInstance():runWithScene(scene)
local root = tp.Node:create()
local child = tp.Node:create()
local grandchild = tp.Node:create()
root:addChild(child)
child:addChild(grandchild)
local layer = tp.Node:create()
scene:addChild(layer)
calls = {
  {'itself', function() root:addChild(root) end},
  {'to its grandchild', function() grandchild:addChild(root) end},
  {'by tag', function() child:addChild(root, 0, 3) end},
  {'by name', function() grandchild:addChild(root, 0, 'loop') end},
  {'parent itself', function() root:setParent(root) end},
  {'parent a descendant', function() child:setParent(grandchild) end},
  {'scene to its child', function() layer:addChild(scene) end},
  -- The tree is whole: it joins the physics scene and the frames walk it.
  {'world steps', function()
    assert(root:getParent() == nil and child:getParent() == root and grandchild:getParent() == child)
    scene:addChild(root)
    assert(grandchild:getScene() == scene)
  end},
}
)lua"));
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("every call made"), std::string::npos) << outcome.output;
    expectEachAnswered(outcome.output, kCalls, sizeof kCalls / sizeof kCalls[0]);
    // One such line is enough for this check, though several calls try a loop through addChild.
    // That root was not taken in by any node is shown by the script, which asserts that it still
    // has no parent.
    EXPECT_NE(outcome.output.find("Node::addChild: a node cannot be added to itself or to one of its descendants"),
              std::string::npos)
        << outcome.output;
    // This wording belongs to a node set as its own parent. For the descendant case the script
    // checks the result instead: child must still have root as its parent.
    EXPECT_NE(outcome.output.find("Node::setParent: a node cannot be its own parent"), std::string::npos)
        << outcome.output;
    // The asserts in "world steps" report through this line: a parent changed by a refused call
    // raises an error there, and the run would still exit with 0.
    EXPECT_EQ(outcome.output.find("raised"), std::string::npos) << outcome.output;
}

} // namespace script_mistakes
