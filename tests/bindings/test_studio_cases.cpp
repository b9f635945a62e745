// The editor-data script module beside the armatures: the editor loader, the timeline
// classes with their callbacks, the UI file reader and script-defined widget classes, as
// script case tables over the engine's own Lua state.
#include "../luaengine/LuaEngineTestSupport.h"
#include "tests/editor/UiTreeWriter.h"
#include "tests/support/HeadlessScene.h"

#include "talp/editor/readers/CSLoader.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"

#include <fstream>
#include <unistd.h>
#include <vector>

using luaengine_test::LuaEngineTest;

namespace {

// A row pairs a script expression with its expected outcome, so success and failure cases can
// stand side by side in one table.
struct Case
{
    const char* code;
    // The value of show(code); or, after "!", the error text that running code raises.
    const char* expected;
};

// Two event frames and a position track on the node tagged 7.
const char* kTimelineJson = R"({"action": {"duration": 6, "speed": 1, "timelines": [
  {"frameType": "EventFrame", "actionTag": 7, "frames": [
    {"frameIndex": 1, "tween": false, "value": "go"},
    {"frameIndex": 4, "tween": false, "value": "hit"}]},
  {"frameType": "PositionFrame", "actionTag": 7, "frames": [
    {"frameIndex": 0, "tween": true, "x": 0, "y": 0},
    {"frameIndex": 6, "tween": true, "x": 60, "y": 0}]}]}})";

// Counts the script functions the engine currently holds, using pairs because the keys are ids
// that may have gaps. Tests compare the count with an earlier one, since the state may already
// hold handlers of its own.
const char* kCountHandlers = R"LUA(
function handlerCount()
  local n = 0
  for _ in pairs(debug.getregistry().sbindfix_refid_function_mapping) do n = n + 1 end
  return n
end
)LUA";

// Gives each case a folder of its process, known to scripts as dir, with a ready timeline file in
// it. Cases add further files with write and move time on with frames.
class StudioScriptTest : public LuaEngineTest
{
protected:
    void runCases(const std::vector<Case>& cases) { checkExprCases(cases); }

    void SetUp() override
    {
        // L belongs to the base class and is used further down, so the base is set up first.
        LuaEngineTest::SetUp();
        // The surface has to exist before a script makes its first node or widget, because those
        // may take shader programs.
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_studio", 32, 32));
        // The process id keeps test programs running at the same time out of each other's files.
        // Cases within one process share the folder, so a file that must be missing, such as
        // none.json, must not be written by any of them.
        folder = std::string(TALP_TEST_BINARY_DIR) + "/studio_cases-" + std::to_string(getpid());
        // With -p an existing folder is no error, which matters from the second case on.
        std::system(("mkdir -p " + folder).c_str());
        write("anim.json", kTimelineJson);
        lua_pushstring(L, folder.c_str());
        lua_setglobal(L, "dir");
        // Defined anew for each case because the function lives in the Lua state, which does not
        // outlast the case.
        ASSERT_EQ(run(kCountHandlers), "");
    }

    void TearDown() override
    {
        // Drops the globals that cases commonly leave behind, so the collector can let their
        // objects go while the state and the shared instances still exist.
        run("a = nil n = nil old = nil w = nil collectgarbage()");
        // The shared cache and loader are C++ instances that would otherwise carry loaded
        // timelines and path settings into the next case. They are destroyed before the base takes
        // the Lua state away.
        studio::timeline::ActionTimelineCache::destroyInstance();
        talp::CSLoader::destroyInstance();
        LuaEngineTest::TearDown();
    }

    // Creates or overwrites a file in the case's folder. Binary mode and the string's own length
    // keep every byte, zeros included, as the binary UI files need. The temporary stream closes at
    // the end of the statement, so a script can read the file straight afterwards.
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }

    // Advances engine time without drawing or waiting: each step hands the scheduler exactly 1/60
    // s, so playback does not depend on the speed of the machine. For example, frames(12) is 0.2
    // s.
    void frames(int count)
    {
        talp::Scheduler* scheduler = talp::Director::getInstance()->getScheduler();
        for (int i = 0; i < count; ++i)
            scheduler->update(1.0f / 60.0f);
    }

    // Set in SetUp without a trailing slash; users add the separator themselves.
    std::string folder;
};

} // namespace

// Checks what registration left in the state, then that the entry can be called a second time.
TEST_F(StudioScriptTest, ModuleEntryInstallsEveryClassInOrder)
{
    // The base's set-up has already run the module entry, so this only looks at the result.
    for (const auto& type : luaRegistrationOrder("tps")) {
        SCOPED_TRACE(type);
        // text gives a string's plain characters, whereas eval gives the shown form, with quotes
        // around strings.
        EXPECT_EQ(text("type(" + type + ")"), "table");
        // The class map is keyed without the module prefix: tps.ActionTimeline is looked up as
        // ActionTimeline. Searching for the dot copes with prefixes of different lengths.
        EXPECT_EQ(g_scriptTypeByClassName[type.substr(type.find('.') + 1)], type);
    }
    // The keys are type names as typeid gives them under the Itanium C++ ABI, where each part is
    // preceded by its length: 6 for studio, 8 for timeline, 14 for ActionTimeline. Renaming or
    // moving a class therefore changes its key. The loader sits in the tp module although this
    // module's entry registers it.
    EXPECT_EQ(g_scriptTypeByNativeType["N4talp8CSLoaderE"], "tp.CSLoader");
    EXPECT_EQ(g_scriptTypeByNativeType["N6studio8timeline14ActionTimelineE"], "tps.ActionTimeline");
    EXPECT_EQ(g_scriptTypeByNativeType["N6studio15CustomGUIReaderE"], "tps.CustomGUIReader");
    // The empty table for tps.Frame means both fields are nil: the base frame has no script
    // constructor, and only its derived kinds can be made. select('#', ...) counts results, so 0
    // means the setter returns nothing at all, which is different from returning nil.
    runCases({
        {"{type(tp.CSLoader), type(tps.CustomGUIReader), type(tps.GUIReader), type(tp.CSLoader.createTimeline)}",
         "{\"table\", \"table\", \"table\", \"function\"}"},
        // Frame kinds inherit along their chain.
        {"(function() local f = tps.RotationSkewFrame:create() f:setSkewX(3) f:setFrameIndex(2)"
         " return {f:getSkewX(), f:getFrameIndex(), f:getReferenceCount() > 0} end)()",
         "{3, 2, true}"},
        {"{tps.Frame.new, tps.Frame.create}", "{}"},
        // The hand-written setters replaced the generated entries.
        {"tps.ActionTimeline.setFrameEventCallFunc == tps.ActionTimeline.setLastFrameCallFunc", "false"},
        {"select('#', tps.ActionTimeline:create():setLastFrameCallFunc(function() end))", "0"},
    });
    // Running the entry again leaves the stack as it found it.
    int top = lua_gettop(L);
    // The 1 is the entry's own return value. It is called directly here and not by Lua, so nothing
    // takes a result off the stack, and the check below compares the real height.
    EXPECT_EQ(register_studio_module(L), 1);
    EXPECT_EQ(lua_gettop(L), top);
}

// Covers separately made loaders, the shared one, and how a timeline file is chosen and refused.
TEST_F(StudioScriptTest, EditorLoader)
{
    // The file really exists, so the nil answers for it below come from its kind and not from a
    // missing file.
    write("picture.png", "not a layout");
    // Each new() gives a separate loader with default settings, so those rows neither see nor
    // disturb the shared instance. Constructor errors name the class twice, as CSLoader:CSLoader.
    // Refusals differ in form: an unsupported file gives one nil, while a table as the file name
    // makes createTimeline return no value at all. The duration of 6 is the one written in
    // anim.json.
    runCases({
        {"tp.CSLoader:createNode(dir .. '/picture.png')", "nil"},
        {"tp.CSLoader:createNode()", "!tp.CSLoader:createNode has wrong number of arguments: 0, was expecting 1"},
        {"(function() local a, b = tp.CSLoader:new(), tp.CSLoader:new()"
         " return {a ~= b, a ~= tp.CSLoader:getInstance(), tp.CSLoader:getInstance() == tp.CSLoader:getInstance()}"
         " end)()",
         "{true, true, true}"},
        {"tp.CSLoader:new(1)", "!tp.CSLoader:CSLoader has wrong number of arguments: 1, was expecting 0"},
        {"{tp.CSLoader:new():isRecordJsonPath(), tp.CSLoader:new():getJsonPath()}", "{true, \"\"}"},
        {"(function() local l = tp.CSLoader:new() local r = l:setRecordJsonPath(false)"
         " return {r == l, l:isRecordJsonPath()} end)()",
         "{true, false}"},
        {"tp.CSLoader:new():setRecordJsonPath()",
         "!tp.CSLoader:setRecordJsonPath has wrong number of arguments: 0, was expecting 1"},
        {"tp.CSLoader:new():setJsonPath('ui/'):getJsonPath()", "\"ui/\""},
        {"tp.CSLoader:new():setJsonPath({})",
         "!invalid arguments in function 'lua_talp_csloader_CSLoader_setJsonPath'"},
        {"tp.CSLoader:getInstance():init():purge() == tp.CSLoader:getInstance()", "true"},
        {"tp.CSLoader:getInstance():bindCallback('onTap', 'Click', tpui.Button:create(), tp.Node:create())", "false"},
        {"tp.CSLoader:getInstance():bindCallback('onTap', 'Click', tpui.Button:create())",
         "!tp.CSLoader:bindCallback has wrong number of arguments: 3, was expecting 4"},
        {"tp.CSLoader:getInstance():createNodeFromJson(dir .. '/none.json')", "nil"},
        // The timeline of an export, by its extension.
        {"tp.CSLoader:createTimeline(dir .. '/anim.json')", "<tps.ActionTimeline>"},
        {"tp.CSLoader:createTimeline(dir .. '/anim.json'):getDuration()", "6"},
        {"tp.CSLoader:createTimeline(dir .. '/picture.png')", "nil"},
        {"select('#', tp.CSLoader:createTimeline({}))", "0"},
        {"tp.CSLoader:createTimeline()",
         "!tp.CSLoader:createTimeline has wrong number of arguments: 0, was expecting 1"},
    });
    // A loader made by a script goes with its value.
    EXPECT_EQ(run("for i = 1, 20 do local l = tp.CSLoader:new() l:setJsonPath('x') end collectgarbage()"), "");
}

// A script value that outlives its C++ object must raise a readable error instead of reaching
// freed memory.
TEST_F(StudioScriptTest, SharedInstancesAreRetiredWhenDestroyed)
{
    // old and cache keep the script values across the destruction, which is what makes the later
    // calls on them meaningful.
    ASSERT_EQ(run("old = tp.CSLoader:getInstance() cache = tps.ActionTimelineCache:getInstance()"
                  " r = tp.CSLoader:destroyInstance()"),
              "");
    // destroyInstance returns the class table, so calls on the class can be chained.
    EXPECT_EQ(eval("r == tp.CSLoader"), "true");
    // The loader takes the timeline cache with it.
    EXPECT_EQ(run("old:getJsonPath()"),
              "tp.CSLoader:getJsonPath: the object was destroyed (released and collected) — at old:getJsonPath():1");
    EXPECT_EQ(run("cache:purge()"),
              "tps.ActionTimelineCache:purge: the object was destroyed (released and collected) — at cache:purge():1");
    // Asking again makes a new loader that works normally; being retired belongs to the old
    // object, not to the class.
    EXPECT_EQ(eval("tp.CSLoader:getInstance():getJsonPath()"), "\"\"");
    // The global is first pointed at the new cache, which is then destroyed directly, so this
    // covers the second way a cache can go.
    ASSERT_EQ(run("cache = tps.ActionTimelineCache:getInstance() tps.ActionTimelineCache:destroyInstance()"), "");
    EXPECT_EQ(run("cache:purge()"),
              "tps.ActionTimelineCache:purge: the object was destroyed (released and collected) — at cache:purge():1");
    // After that, a further cache can be had and still reads the file.
    EXPECT_EQ(eval("tps.ActionTimelineCache:getInstance():createActionFromJson(dir .. '/anim.json')"),
              "<tps.ActionTimeline>");
    // TearDown clears old but not these two names.
    run("cache = nil r = nil");
}

// Each kind of frame, the timelines, the action and the cache are exercised here without playing
// anything.
TEST_F(StudioScriptTest, TimelineClasses)
{
    // Alpha is kept in one byte, so 300 comes back as 300 - 256 = 44. Fields missing from a colour
    // or position table count as 0, hence b=0 and y=0. A timeline lists its frames in a Lua array
    // from 1 and each frame refers back to its timeline. gotoFrameAndPlay(2, 10, 4, true) takes
    // start, end and current frame, then the loop flag. anim.json gives two timelines, one for its
    // events and one for its positions.
    runCases({
        {"(function() local f = tps.ColorFrame:create() f:setAlpha(300) return f:getAlpha() end)()", "44"},
        {"tps.ColorFrame:new():setColor({r = 1, g = 2}):getColor()", "{b=0, g=2, r=1}"},
        {"tps.PositionFrame:create():setPosition({x = 3}):getPosition()", "{x=3, y=0}"},
        {"(function() local f = tps.PositionFrame:create() f:setX(4) f:setY(5) return {f:getX(), f:getY()} end)()",
         "{4, 5}"},
        {"(function() local f = tps.ScaleFrame:create() f:setScale(2) return {f:getScaleX(), f:getScaleY()} end)()",
         "{2, 2}"},
        {"tps.PositionFrame:create():clone()", "<tps.PositionFrame>"},
        {"tps.AnchorPointFrame:create():getAnchorPoint()", "{x=0.5, y=0.5}"},
        {"tps.VisibleFrame:new(1)", "!tps.VisibleFrame:VisibleFrame has wrong number of arguments: 1, was expecting 0"},
        {"tps.InnerActionFrame:create():setInnerActionType(2):setStartFrameIndex(5):getStartFrameIndex()", "5"},
        {"tps.TextureFrame:create():setTextureName('a.png'):getTextureName()", "\"a.png\""},
        {"tps.ZOrderFrame:create():setZOrder(-3):getZOrder()", "-3"},
        {"tps.RotationFrame:create():setRotation(45):getRotation()", "45"},
        {"(function() local e = tps.EventFrame:create() e:setEvent('boom') return {e:init() == e, e:getEvent()} end)()",
         "{true, \"boom\"}"},
        {"tps.Frame.getNode(tps.VisibleFrame:create())", "nil"},
        {"tps.Timeline:create():getFrames()", "{}"},
        {"(function() local t = tps.Timeline:new() local a, b = tps.EventFrame:create(), tps.ZOrderFrame:create()"
         " a:setFrameIndex(1) b:setFrameIndex(5) t:addFrame(a) t:addFrame(b)"
         " local f = t:getFrames() return {f[1] == a, f[2] == b, #f, f[1]:getTimeline() == t} end)()",
         "{true, true, 2, true}"},
        {"tps.Timeline:create():addFrame(tps.EventFrame:create()):getFrames()", "{<tps.EventFrame>}"},
        {"tps.Timeline:create():insertFrame(tps.EventFrame:create())",
         "!tps.Timeline:insertFrame has wrong number of arguments: 1, was expecting 2"},
        {"tps.Timeline:create():insertFrame({}, 0)",
         "!invalid arguments in function 'lua_talp_studio_Timeline_insertFrame'"},
        {"tps.Timeline:create():setActionTag(9):clone():getActionTag()", "9"},
        {"tps.Timeline:new(1)", "!tps.Timeline:Timeline has wrong number of arguments: 1, was expecting 0"},
        {"tps.ActionTimelineData:create(4):getActionTag()", "4"},
        {"tps.ActionTimelineData:create()",
         "!tps.ActionTimelineData:create has wrong number of arguments: 0, was expecting 1"},
        {"tps.ActionTimeline:new():init()", "true"},
        {"(function() local a, t = tps.ActionTimeline:create(), tps.Timeline:create() a:addTimeline(t)"
         " local r = {#a:getTimelines(), t:getActionTimeline() == a} a:removeTimeline(t) r[3] = #a:getTimelines()"
         " return r end)()",
         "{1, true, 0}"},
        {"(function() local a = tps.ActionTimeline:create() a:setDuration(20) a:gotoFrameAndPlay(2, 10, 4, true)"
         " return {a:getStartFrame(), a:getEndFrame(), a:getCurrentFrame(), a:isPlaying()} end)()",
         "{2, 10, 4, true}"},
        {"tps.ActionTimeline:create():setDuration(8):gotoFrameAndPause(3):getCurrentFrame()", "3"},
        {"tps.ActionTimeline:create():setTimeSpeed(0.5):getTimeSpeed()", "0.5"},
        {"tps.ActionTimeline:create():gotoFrameAndPlay(1, 2, 3, true, 5)",
         "!tps.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 5, was expecting 4"},
        {"tps.ActionTimeline:create():gotoFrameAndPlay('x')",
         "!tps.ActionTimeline:gotoFrameAndPlay has wrong number of arguments: 1, was expecting 4"},
        {"tps.ActionTimeline:create():setFrameEventCallFunc()",
         "!'setFrameEventCallFunc' function of ActionTimeline has wrong number of arguments: 0, was expecting 1"},
        {"tps.ActionTimeline:create():setLastFrameCallFunc(1, 2)",
         "!'setLastFrameCallFunc' function of ActionTimeline has wrong number of arguments: 2, was expecting 1"},
        // The setters answer nothing to chain on.
        {"tps.ActionTimeline:create():setFrameEventCallFunc(print):pause()", "!attempt to index a nil value"},
        // The cache.
        {"tps.ActionTimelineCache:getInstance()", "<tps.ActionTimelineCache>"},
        {"tps.ActionTimelineCache:getInstance(1)",
         "!tps.ActionTimelineCache:getInstance has wrong number of arguments: 1, was expecting 0"},
        {"tps.ActionTimelineCache:createAction(dir .. '/anim.json'):getTimelines()",
         "{<tps.Timeline>, <tps.Timeline>}"},
        {"tps.ActionTimelineCache:createAction(dir .. '/anim.txt')", "nil"},
        {"tps.ActionTimelineCache:createAction()",
         "!tps.ActionTimelineCache:createAction has wrong number of arguments: 0, was expecting 1"},
        {"tps.ActionTimelineCache:getInstance():loadAnimationActionWithContent('mem.json',"
         " '{\"action\": {\"duration\": 3, \"timelines\": []}}'):getDuration()",
         "3"},
        {"tps.ActionTimelineCache:getInstance():loadAnimationActionWithContent('mem.json')",
         "!tps.ActionTimelineCache:loadAnimationActionWithContent has wrong number of arguments: 1, was expecting 2"},
        {"(function() local c = tps.ActionTimelineCache:getInstance() return c:removeAction('mem.json') == c end)()",
         "true"},
    });
}

// The action plays on a node tree as the director's action manager runs it.
TEST_F(StudioScriptTest, FrameEventsReachTheScriptWhilePlaying)
{
    // The tag 7 set through ActionTimelineData ties the node to the actionTag of the timelines in
    // the file; without it they would have no node to act on. The false given to addAction means
    // not paused, and the one given to gotoFrameAndPlay means no loop, so the end is reached once.
    ASSERT_EQ(run("n = tp.Node:create() n:setUserObject(tps.ActionTimelineData:create(7))"
                  " a = tp.CSLoader:createTimeline(dir .. '/anim.json')"
                  " got = {}"
                  " a:setFrameEventCallFunc(function(...) local f = ... got[#got + 1] = select('#', ...) .. ' '"
                  "   .. sbind.type(f) .. ' ' .. f:getEvent() .. '@' .. f:getFrameIndex() end)"
                  " a:setLastFrameCallFunc(function(...) got[#got + 1] = 'end ' .. select('#', ...) end)"
                  " tp.Director:getInstance():getActionManager():addAction(a, n, false)"
                  " a:gotoFrameAndPlay(0, false)"),
              "");
    // Eight steps are more than the six frames of the timeline, which leaves room for the end
    // callback.
    frames(8);
    // The counts show the calling convention: an event handler gets exactly one argument, the
    // frame, and the last-frame handler gets none.
    EXPECT_EQ(text("table.concat(got, ', ')"), "1 tps.EventFrame go@1, 1 tps.EventFrame hit@4, end 0");
    // The position frames run from x = 0 at frame 0 to x = 60 at frame 6, so a finished run leaves
    // the node at 60.
    EXPECT_EQ(eval("n:getPositionX()"), "60");

    // Cleared callbacks fire no more.
    ASSERT_EQ(run("got = {} a:clearFrameEventCallFunc() a:clearLastFrameCallFunc() a:gotoFrameAndPlay(0, false)"), "");
    // The same playback as before, so an empty list can only come from the cleared callbacks.
    frames(8);
    EXPECT_EQ(text("#got"), "0");
    // The action manager belongs to the director, which is not part of this case; the action and
    // its node would otherwise stay with it.
    run("tp.Director:getInstance():getActionManager():removeAllActions()");
}

// A callback slot that is refilled or cleared must give back its reference, or the function and
// all it captures would stay in the state.
TEST_F(StudioScriptTest, ReplacedTimelineCallbacksReleaseTheirFunctions)
{
    // base is taken when one function is already installed, so it counts that function too.
    ASSERT_EQ(run("a = tps.ActionTimeline:create() a:setFrameEventCallFunc(function() end) base = handlerCount()"
                  " a:setFrameEventCallFunc(function() end) a:setLastFrameCallFunc(function() end)"),
              "");
    // Replacing the event function gives one back and takes one, for a change of 0; the last-frame
    // function adds 1.
    EXPECT_EQ(eval("handlerCount() - base"), "1");
    ASSERT_EQ(run("a:clearFrameEventCallFunc() a:clearLastFrameCallFunc()"), "");
    // Clearing removes both functions. One of them was already in base, so the count ends one
    // below it: 1 - 2 = -1.
    EXPECT_EQ(eval("handlerCount() - base"), "-1");
}

// A handler installed from a coroutine is run on the engine's stack once the coroutine is gone.
TEST_F(StudioScriptTest, CallbacksInstalledFromACoroutineRunOnTheEngineStack)
{
    // Dropping co and collecting before playback makes sure the thread is really gone when the
    // first event fires. A handler bound to the coroutine's own stack would then be called on
    // freed memory. The assert turns a failed resume into an error that run reports.
    ASSERT_EQ(run("n = tp.Node:create() n:setUserObject(tps.ActionTimelineData:create(7))"
                  " a = tp.CSLoader:createTimeline(dir .. '/anim.json') got = {}"
                  " local co = coroutine.create(function()"
                  "   a:setFrameEventCallFunc(function(f) got[#got + 1] = f:getEvent() end) end)"
                  " assert(coroutine.resume(co)) co = nil collectgarbage()"
                  " tp.Director:getInstance():getActionManager():addAction(a, n, false) a:gotoFrameAndPlay(0, false)"),
              "");
    frames(8);
    // Both events arrive, so the function itself outlived the thread that installed it.
    EXPECT_EQ(text("table.concat(got, ',')"), "go,hit");
    // Takes the action out of the director's manager, as this case does not own that manager.
    run("tp.Director:getInstance():getActionManager():removeAllActions()");
}

// Reads a minimal UI file and checks what the reader remembers between loads.
TEST_F(StudioScriptTest, UiFileReader)
{
    // The root panel gives its size as 0 by 0, so the reader falls back on the design size; that
    // is where the 40 by 30 expected below comes from.
    write("plain.json", R"({"version": "1.6.0.0", "textures": [], "designWidth": 40, "designHeight": 30,
      "widgetTree": {"classname": "Panel", "options": {"name": "root", "tag": 3, "width": 0, "height": 0},
      "children": []}})");
    runCases({
        {"tps.GUIReader:getInstance()", "<tps.GUIReader>"},
        {"tps.GUIReader:getInstance():getVersionInteger('1.6.0.0')", "1600"},
        {"tps.GUIReader:getInstance():getVersionInteger('1.6')", "0"},
        {"tps.GUIReader:getInstance():setFilePath('ui/'):getFilePath()", "\"ui/\""},
        {"tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/plain.json')", "<tpui.Layout>"},
        {"tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/plain.json'):getContentSize()",
         "{height=30, width=40}"},
        {"tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/none.json')", "nil"},
        {"tps.GUIReader:getInstance():widgetFromBinaryFile(dir .. '/plain.json')", "nil"},
        {"tps.GUIReader:getInstance():widgetFromJsonFile()",
         "!tps.GUIReader:widgetFromJsonFile has wrong number of arguments: 0, was expecting 1"},
        {"tps.GUIReader:getInstance(1)",
         "!tps.GUIReader:getInstance has wrong number of arguments: 1, was expecting 0"},
    });
    // Loading a file replaces the path set by hand: ui/ has given way to the folder of the last
    // file, with a slash at its end.
    EXPECT_EQ(eval("tps.GUIReader:getInstance():getFilePath()"), "\"" + folder + "/\"");
}

namespace {

// A panel holding two script-defined gauges; the first carries spaced, multi-line settings.
std::string gaugeScreen(const std::string& gaugeClass)
{
    // Builds one child entry. custom goes into the text unchanged between quotes, so the caller
    // must already have escaped it for JSON; gaugeClass is taken by reference and outlives the
    // lambda.
    auto gauge = [&](const char* name, int tag, const char* custom) {
        return std::string("{\"classname\": \"") + gaugeClass + "\", \"options\": {\"name\": \"" + name +
               "\", \"tag\": " + std::to_string(tag) + ", \"x\": 5, \"y\": 6, \"width\": 10, \"height\": 4" +
               ", \"customProperty\": \"" + custom + "\"}, \"children\": []}";
    };
    // The settings of g1 are escaped twice, once for C++ and once for JSON. After parsing they are
    // an object with spaces and a line break in it, max being 5 and label "hp". g2 has an empty
    // string, to see what a widget without settings receives.
    return std::string("{\"version\": \"1.6.0.0\", \"textures\": [], \"designWidth\": 40, \"designHeight\": 30, "
                       "\"widgetTree\": {\"classname\": \"Panel\", \"options\": {\"name\": \"root\", \"width\": 40, "
                       "\"height\": 30}, \"children\": [") +
           gauge("g1", 11, "{ \\\"max\\\" : 5,\\n  \\\"label\\\" : \\\"hp\\\" }") + "," + gauge("g2", 12, "") + "]}}";
}

// The object factory keeps the first class registered under a name for the whole process,
// while the Lua state whose functions it calls ends with each case: a case run again in the
// same process (--gtest_repeat) registers names no earlier run used. The script sees each
// name as the global of the same name.
std::string freshClassName(const std::string& base)
{
    // One counter serves every base name and is raised before use, so the first call gives a name
    // ending in 1 and the next one in 2, whatever their bases.
    static int runs = 0;
    return base + std::to_string(++runs);
}

} // namespace

// The same screen is loaded as JSON and as binary, and both must call the script's two functions
// in the same way.
TEST_F(StudioScriptTest, ScriptDefinedWidgetsReceiveTheirSettings)
{
    const std::string star = freshClassName("StarGauge");
    // Scripts use the fixed global name, while the files carry the numbered class name it holds.
    ASSERT_EQ(run("StarGauge = '" + star + "'"), "");
    std::string json = gaugeScreen(star);
    write("gauges.json", json);
    // The binary form is made from this parsed tree, so both files describe the same screen.
    rapidjson::Document doc;
    doc.Parse<0>(json.c_str());
    // Stops here if the hand-built text is not valid JSON, before the writer is given a broken
    // tree.
    ASSERT_FALSE(doc.HasParseError());
    std::vector<unsigned char> bytes = uitest::UiTreeWriter().file(doc, true);
    // Built from the iterator range, because a C string would end at the first zero byte.
    write("gauges.bin", std::string(bytes.begin(), bytes.end()));

    // The second argument makes a widget and the third receives its settings. In the settings
    // function made[#seen + 1] is evaluated before seen grows, so the first call compares with
    // made[1] and the second with made[2]; true therefore means the very object the script created
    // came back.
    ASSERT_EQ(
        run("made, seen = {}, {}"
            " reader = tps.CustomGUIReader:create(StarGauge,"
            "   function() local w = tpui.Layout:create() made[#made + 1] = w return w end,"
            "   function(name, widget, settings)"
            "     seen[#seen + 1] = name .. ' ' .. sbind.type(widget) .. ' ' .. tostring(widget == made[#seen + 1])"
            "       .. ' ' .. widget:getName() .. ' ' .. settings end)"),
        "");
    EXPECT_EQ(eval("reader"), "<tps.CustomGUIReader>");
    // The reader is registered once, before the loop, and has to serve both formats.
    for (const char* file : {"gauges.json", "gauges.bin"}) {
        SCOPED_TRACE(file);
        const std::string loader =
            std::string(file).find(".bin") != std::string::npos ? "widgetFromBinaryFile" : "widgetFromJsonFile";
        // The script's functions look made and seen up as globals when called, so the new tables
        // are the ones they fill in this round.
        ASSERT_EQ(run("made, seen = {}, {} w = tps.GUIReader:getInstance():" + loader + "(dir .. '/" + file + "')"),
                  "");
        // One widget for each gauge in the file, with none created twice.
        EXPECT_EQ(text("#made"), "2");
        // The settings arrive as compact JSON text, so the spaces and the line break of g1 are
        // gone, and the empty string of g2 has become {}.
        EXPECT_EQ(text("table.concat(seen, ' | ')"),
                  star + " tpui.Layout true g1 {\"max\":5,\"label\":\"hp\"} | " + star + " tpui.Layout true g2 {}");
        // The standard properties came from the reader of the widget's own class.
        EXPECT_EQ(eval("{#w:getChildren(), w:getChildByName('g1'):getTag(), w:getChildByName('g1'):getContentSize()}"),
                  "{2, 11, {height=4, width=10}}");
    }
}

// Covers create functions that give no widget, a released reader, and two readers for one class.
TEST_F(StudioScriptTest, CustomReaderEdges)
{
    // Each situation gets a class name of its own: a name keeps its first registration, so sharing
    // one would let an earlier reader answer for a later row.
    const std::string nilGauge = freshClassName("NilGauge");
    const std::string plainGauge = freshClassName("PlainGauge");
    const std::string twiceGauge = freshClassName("TwiceGauge");
    const std::string errGauge = freshClassName("ErrGauge");
    const std::string goneGauge = freshClassName("GoneGauge");
    ASSERT_EQ(run("NilGauge, PlainGauge, TwiceGauge, ErrGauge, GoneGauge = '" + nilGauge + "', '" + plainGauge +
                  "', '" + twiceGauge + "', '" + errGauge + "', '" + goneGauge + "'"),
              "");
    // Each screen holds two gauges of its class inside a panel, so the number of children tells
    // how many were accepted.
    write("nils.json", gaugeScreen(nilGauge));
    write("plains.json", gaugeScreen(plainGauge));
    write("twice.json", gaugeScreen(twiceGauge));
    write("errs.json", gaugeScreen(errGauge));
    write("gone.json", gaugeScreen(goneGauge));
    // A table as the class name gives a count message with 3 on both sides, because a type
    // mismatch is reported in the same form. In the other rows the panel still loads and merely
    // has no children: one bad entry does not make the whole file fail.
    runCases({
        {"tps.CustomGUIReader:create('A', print)",
         "!tps.CustomGUIReader:create has wrong number of arguments: 2, was expecting 3"},
        {"tps.CustomGUIReader:create({}, print, print)",
         "!tps.CustomGUIReader:create has wrong number of arguments: 3, was expecting 3"},
        // Nothing usable as a widget: the entries are left out.
        {"(function() tps.CustomGUIReader:create(NilGauge, function() return nil end, print)"
         " return #tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/nils.json'):getChildren() end)()",
         "0"},
        {"(function() tps.CustomGUIReader:create(PlainGauge, function() return tp.CSLoader:getInstance() end, print)"
         " return #tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/plains.json'):getChildren() end)()",
         "0"},
        // A create function that raises is caught; the properties slot held no function.
        {"(function() tps.CustomGUIReader:create(ErrGauge, function() error('no') end, 5)"
         " return #tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/errs.json'):getChildren() end)()",
         "0"},
    });
    // A reader a script released is reached no more.
    ASSERT_EQ(run("got = 0 local r = tps.CustomGUIReader:create(GoneGauge,"
                  " function() got = got + 1 return tpui.Widget:create() end, function() got = got + 10 end)"
                  " r:release() w = tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/gone.json')"),
              "");
    // Creating would add 1 to got and settings would add 10, so 0 shows that neither function ran.
    EXPECT_EQ(eval("{got, #w:getChildren()}"), "{0, 0}");
    // Two readers for one class: the first creates, the last receives the settings.
    ASSERT_EQ(run("got = {}"
                  " tps.CustomGUIReader:create(TwiceGauge,"
                  "   function() got[#got + 1] = 'make1' return tpui.Widget:create() end,"
                  "   function(n, w, s) got[#got + 1] = 'props1' end)"
                  " tps.CustomGUIReader:create(TwiceGauge,"
                  "   function() got[#got + 1] = 'make2' return tpui.Widget:create() end,"
                  "   function(n, w, s) got[#got + 1] = 'props2 ' .. sbind.type(w) end)"
                  " w = tps.GUIReader:getInstance():widgetFromJsonFile(dir .. '/twice.json')"),
              "");
    // The pair appears twice because the file has two gauges. Neither make2 nor props1 is there,
    // so the two roles really are split between the readers.
    EXPECT_EQ(text("table.concat(got, ',')"), "make1,props2 tpui.Widget,make1,props2 tpui.Widget");
}

// Covers the component classes on their own, mostly without a node to carry them.
TEST_F(StudioScriptTest, Components)
{
    // The attribute getters answer a neutral value for an unknown key (0, false or an empty
    // string) unless a default is passed: getInt('hp', 7) gives 7. Where several counts are
    // accepted, a message names just one of them, so getInt() is told 1 although 2 also works. end
    // is a reserved word in Lua, so that method can be reached only as ['end'], with the object
    // passed by hand. A render component keeps its name when its node is exchanged.
    runCases({
        {"tps.ComAttribute:create():getInt('hp')", "0"},
        {"tps.ComAttribute:create():getInt('hp', 7)", "7"},
        {"tps.ComAttribute:create():getInt()",
         "!tps.ComAttribute:getInt has wrong number of arguments: 0, was expecting 1"},
        {"tps.ComAttribute:create():getFloat('k', {})",
         "!invalid arguments in function 'lua_talp_studio_ComAttribute_getFloat'"},
        {"(function() local c = tps.ComAttribute:create() c:setInt('hp', 3) c:setFloat('f', 0.5) c:setBool('b', true)"
         " c:setString('s', 'x') return {c:getInt('hp'), c:getFloat('f'), c:getBool('b'), c:getString('s'),"
         " c:getBool('none'), c:getString('none'), c:getString('none', 'd')} end)()",
         "{3, 0.5, true, \"x\", false, \"\", \"d\"}"},
        {"tps.ComAttribute:create():setInt('a')",
         "!tps.ComAttribute:setInt has wrong number of arguments: 1, was expecting 2"},
        {"tps.ComAttribute:create():parse(dir .. '/none.json')", "false"},
        // Pushed as a plain reference, it arrives as its own class.
        {"tps.ComAttribute:createInstance()", "<tps.ComAttribute>"},
        {"tps.ComAttribute:create(1)", "!tps.ComAttribute:create has wrong number of arguments: 1, was expecting 0"},
        {"tps.ComAudio:create():setLoop(true):isLoop()", "true"},
        {"tps.ComAudio:create():setFile('a.wav'):getFile()", "\"a.wav\""},
        {"tps.ComAudio:create():setLoop()", "!tps.ComAudio:setLoop has wrong number of arguments: 0, was expecting 1"},
        {"tps.ComAudio:create():playEffect(1, 2, 3)",
         "!tps.ComAudio:playEffect has wrong number of arguments: 3, was expecting 0"},
        {"tps.ComAudio:create():playEffect({})",
         "!tps.ComAudio:playEffect has wrong number of arguments: 1, was expecting 0"},
        {"tps.ComAudio:create():playBackgroundMusic({}, true)",
         "!tps.ComAudio:playBackgroundMusic has wrong number of arguments: 2, was expecting 0"},
        {"tps.ComAudio:create():stopBackgroundMusic(1, 2)",
         "!tps.ComAudio:stopBackgroundMusic has wrong number of arguments: 2, was expecting 1"},
        {"tps.ComAudio:create():stopEffect()",
         "!tps.ComAudio:stopEffect has wrong number of arguments: 0, was expecting 1"},
        {"tps.ComAudio:createInstance()", "<tps.ComAudio>"},
        {"type(tps.ComAudio['end'])", "\"function\""},
        {"tps.ComAudio['end'](tps.ComAudio:create(), 1)",
         "!tps.ComAudio:end has wrong number of arguments: 1, was expecting 0"},
        {"tps.ComController:new()", "<tps.ComController>"},
        {"tps.ComController:new(1)",
         "!tps.ComController:ComController has wrong number of arguments: 1, was expecting 0"},
        {"tps.ComController:createInstance()", "<tps.ComController>"},
        {"sbind.iskindof(tps.ComController:create(), 'tp.Component')", "true"},
        {"tps.ComRender:create()", "<tps.ComRender>"},
        {"tps.ComRender:create(tp.Node:create())",
         "!tps.ComRender:create has wrong number of arguments: 1, was expecting 0"},
        {"tps.ComRender:create({}, 'r')", "!tps.ComRender:create has wrong number of arguments: 2, was expecting 0"},
        {"(function() local n, m = tp.Node:create(), tp.Node:create() local c = tps.ComRender:create(n, 'r')"
         " local first = c:getNode() == n c:setNode(m) return {first, c:getNode() == m, c:getName()} end)()",
         "{true, true, \"r\"}"},
        {"tps.ComRender:createInstance()", "<tps.ComRender>"},
    });
}

// Loads a small scene and follows the target function from its installation to its removal.
TEST_F(StudioScriptTest, SceneReader)
{
    // Two objects with one attribute component each, one on the root and one on the child tagged
    // 5, so a full load makes exactly two components.
    write("scene.json", R"({"classname": "TPNode", "name": "root", "objecttag": 1,
      "components": [{"classname": "TPComAttribute", "name": "stats"}],
      "gameobjects": [{"classname": "TPNode", "name": "hero", "objecttag": 5,
        "components": [{"classname": "TPComAttribute", "name": "more"}]}]})");
    // These rows run before any scene has been loaded, so the attach type of 0 is the reader's
    // initial one.
    runCases({
        {"tps.SceneReader:sceneReaderVersion()", "\"1.0.0.0\""},
        {"tps.SceneReader:getInstance()", "<tps.SceneReader>"},
        {"tps.SceneReader:getInstance():setTarget()",
         "!tps.SceneReader:setTarget has wrong number of arguments: 0, was expecting 1"},
        {"tps.SceneReader:getInstance():createNodeWithSceneFile()",
         "!tps.SceneReader:createNodeWithSceneFile has wrong number of arguments: 0, was expecting 1"},
        {"tps.SceneReader:getInstance():createNodeWithSceneFile('x.json', {})",
         "!invalid arguments in function 'lua_talp_studio_SceneReader_createNodeWithSceneFile'"},
        {"tps.SceneReader:getInstance():createNodeWithSceneFile(dir .. '/none.json')", "nil"},
        {"tps.SceneReader:getInstance():getAttachComponentType()", "0"},
    });
    // A function target receives every component the reader makes, as its own class.
    ASSERT_EQ(run("got = {} r = tps.SceneReader:getInstance()"
                  " same = r:setTarget(function(...) local c = ... got[#got + 1] = select('#', ...) .. ' '"
                  "   .. sbind.type(c) end) == r"
                  " n = r:createNodeWithSceneFile(dir .. '/scene.json', 1)"),
              "");
    // The reader keeps its own attach type whatever a load used.
    EXPECT_EQ(eval("{same, n ~= nil, r:getNodeByTag(5):getName(), r:getAttachComponentType()}"),
              "{true, true, \"hero\", 0}");
    // One call for the root's component and one for the child's, each with a single argument.
    EXPECT_EQ(text("table.concat(got, ', ')"), "1 tps.ComAttribute, 1 tps.ComAttribute");
    // Anything but a function removes the target, and its function goes with it.
    ASSERT_EQ(
        run("base = handlerCount() got = {} r:setTarget(false) n = r:createNodeWithSceneFile(dir .. '/scene.json')"),
        "");
    // The scene was loaded again with the same two components, so the silence is due to the
    // removed target.
    EXPECT_EQ(text("#got"), "0");
    // base was counted while the target function was still installed; letting go of it brings the
    // count one below.
    EXPECT_EQ(eval("handlerCount() - base"), "-1");

    // old still names the reader after its destruction, while r and n are dropped so that nothing
    // else refers to it or to its last scene.
    ASSERT_EQ(run("old = r tps.SceneReader:destroyInstance() r = nil n = nil"), "");
    EXPECT_EQ(
        run("old:getNodeByTag(5)"),
        "tps.SceneReader:getNodeByTag: the object was destroyed (released and collected) — at old:getNodeByTag(5):1");
    // A new reader is made on request, and it is not mistaken for the retired one.
    EXPECT_EQ(eval("tps.SceneReader:getInstance() ~= old"), "true");
}

// A UI file's animations go to the editor action manager as the file is read, in both forms.
TEST_F(StudioScriptTest, UiFileAnimationsPlay)
{
    // The child's actiontag 7 links it to the ActionTag 7 of the slide animation. The last key
    // frame is 10 units of 0.01 s after the first, so the move to (50, 20) takes 0.1 s.
    const std::string json = R"({"version": "1.6.0.0", "textures": [], "designWidth": 40, "designHeight": 30,
      "widgetTree": {"classname": "Panel", "options": {"name": "root", "width": 40, "height": 30},
        "children": [{"classname": "Panel", "options": {"name": "mover", "actiontag": 7, "x": 0, "y": 0,
          "width": 4, "height": 4}, "children": []}]},
      "animation": {"actionlist": [{"name": "slide", "loop": false, "unittime": 0.01, "actionnodelist": [
        {"ActionTag": 7, "actionframelist": [
          {"frameid": 0, "positionx": 0, "positiony": 0},
          {"frameid": 10, "positionx": 50, "positiony": 20}]}]}]}})";
    write("slide_ui.json", json);
    rapidjson::Document doc;
    doc.Parse<0>(json.c_str());
    // The binary file is written from this tree, so a mistake in the text has to stop the case
    // here.
    ASSERT_FALSE(doc.HasParseError());
    std::vector<unsigned char> bytes = uitest::UiTreeWriter().file(doc, true);
    // The two files have different names because animations are looked up by file name; with one
    // shared name the second round could find the animation of the first.
    write("slide_bin.ui", std::string(bytes.begin(), bytes.end()));

    for (const char* file : {"slide_ui.json", "slide_bin.ui"}) {
        SCOPED_TRACE(file);
        // Chosen by the bin in the name, as the binary file's extension here is .ui.
        const std::string loader =
            std::string(file).find("bin") != std::string::npos ? "widgetFromBinaryFile" : "widgetFromJsonFile";
        // The scene is never handed to the director, so retain keeps it alive across the following
        // scripts until the release at the end of the round.
        ASSERT_EQ(run("w = tps.GUIReader:getInstance():" + loader + "(dir .. '/" + file +
                      "')"
                      " stage = tp.Scene:create() stage:retain() stage:addChild(w) mover = w:getChildByName('mover')"),
                  "");
        // On stage, as in a running scene, so that its actions are not held paused.
        lua_getglobal(L, "stage");
        // Read while the value is still on the Lua stack. The pointer stays good after the pop
        // because the script has retained the scene.
        auto* stage = static_cast<talp::Node*>(sbind_to_object(L, -1, nullptr));
        lua_pop(L, 1);
        // Ends the case here if the global did not give an object, since the next step calls
        // through the pointer.
        ASSERT_NE(stage, nullptr);
        // Called by hand because no director runs this scene; it is matched by onExit below.
        stage->onEnter();
        // The animation is found by the bare file name, without the folder it was loaded from.
        ASSERT_EQ(
            run("played = tps.ActionManagerEx:getInstance():playActionByName('" + std::string(file) + "', 'slide')"),
            "");
        EXPECT_EQ(eval("played"), "<tps.ActionObject>");
        // Twelve steps are 0.2 s, twice the length of the animation, so the exact end position can
        // be expected.
        frames(12);
        EXPECT_EQ(eval("{mover:getPositionX(), mover:getPositionY()}"), "{50, 20}");
        // An unknown animation name in a known file is answered with nil and raises nothing.
        EXPECT_EQ(eval("tps.ActionManagerEx:getInstance():playActionByName('" + std::string(file) + "', 'none')"),
                  "nil");
        // Takes the scene off stage while it is still alive, before the script gives up its hold
        // on it.
        stage->onExit();
        // Balances the retain and clears the globals, so the second file starts without objects
        // from the first.
        run("stage:release() stage = nil w = nil mover = nil played = nil");
    }
}
