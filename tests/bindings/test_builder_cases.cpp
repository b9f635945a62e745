// What scripts see of the builder reader: the generated reader and manager classes, the
// proxy, documents loaded through it, and their callbacks reaching script functions.
#include "ExtensionSceneSupport.h"

#include "talp/platform/FileUtils.h"
#include "talp/ui/Scale9Sprite.h"

using bindings_test::ExtensionSceneTest;

namespace {

// Exercises the builder bindings from Lua in two ways. Single calls go into tables of script text
// and expected text, where a raised error shows as "error: " plus its message. Longer scenarios
// keep their objects in Lua globals between run() calls, so that native steps such as advancing
// frames can happen in between. Callback arguments are gathered by recorder() functions and read
// back with takeCalls(). SetUp has to come first, because the documents named in the scripts and
// the global nine come from there.
class BuilderScriptTest : public ExtensionSceneTest
{
protected:
    void SetUp() override
    {
        ExtensionSceneTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that function, so it has
        // to be asked for here. Without this line the rest would go on with a fixture that was
        // never completed.
        if (IsSkipped() || HasFatalFailure()) return;
        // Being static, the fixture files are written once per process, by the first test that
        // gets here; later tests reuse the path. Adding it to the search paths is repeated for
        // each test.
        static const std::string dir = talp::test::writeFixtures("builder") + "/builder";
        talp::FileUtils::getInstance()->addSearchPath(dir, true);
        // A nine-slice sprite made natively, as a plain node.
        pushRefObject(L, "tp.Node", talp::ui::Scale9Sprite::create());
        // Takes the pushed sprite off the stack and publishes it as a global. Its script type is
        // tp.Node, which lets getNodeTypeName prove that it looks at the native object and not at
        // the type it was pushed with.
        lua_setglobal(L, "nine");
    }
};

} // namespace

TEST_F(BuilderScriptTest, ReaderAndManagerClasses)
{
    // Names in the messages are those of the bound function, not always the one the script called:
    // setActionManager(1) reports setAnimationManager. An unknown sequence name gives id -1 and
    // duration 0 instead of an error. TPBReader:new accepts a single argument when it is another
    // reader, but the count error still says 0 was expected.
    check({
        {"local m = tp.TPBAnimationManager:new() return m:debug() == m", "true"},
        {"local m = tp.TPBAnimationManager:new() return {m:getRunningSequenceName(), m:getSequences(),"
         " m:getAutoPlaySequenceId(), m:getSequenceId('x'), m:getSequenceDuration('x')}",
         "{nil, {}, 0, -1, 0}"},
        {"local m = tp.TPBAnimationManager:new() local n = tp.Node:create() m:setBaseValue(print, n, 'opacity')"
         " return m:setRootContainerSize({width = 3, height = 4}):getRootContainerSize()",
         "{height=4, width=3}"},
        {"local m = tp.TPBAnimationManager:new() m:addDocumentOutletName('a') m:addDocumentCallbackControlEvents(5)"
         " m:addDocumentOutletNode(tp.Node:create()) return {m:getDocumentOutletNames(),"
         " m:getDocumentCallbackControlEvents(), #m:getDocumentOutletNodes()}",
         "{{\"a\"}, {5}, 1}"},
        // Only sequences are taken: other objects are left out.
        {"local m = tp.TPBAnimationManager:new() return #m:setSequences({tp.Node:create()}):getSequences()", "0"},
        {"tp.TPBAnimationManager:new():actionForSoundChannel(tp.Node:create())",
         "error: invalid arguments in function 'lua_talp_builder_TPBAnimationManager_actionForSoundChannel'"},
        {"tp.TPBReader:new():readCallbackKeyframesForSeq({})",
         "error: invalid arguments in function 'lua_talp_builder_TPBReader_readCallbackKeyframesForSeq'"},
        {"tp.TPBReader:new():setActionManager(1)",
         "error: invalid arguments in function 'lua_talp_builder_TPBReader_setAnimationManager'"},
        {"local r = tp.TPBReader:new() return r:getActionManager() ~= nil", "true"},
        {"return tp.TPBReader:setResolutionScale(2) == tp.TPBReader", "true"},
        {"tp.TPBReader:setResolutionScale()",
         "error: tp.TPBReader:setResolutionScale has wrong number of arguments: 0, was expecting 1"},
        {"return tp.TPBReader:new(tp.TPBReader:new())", "<tp.TPBReader>"},
        {"tp.TPBReader:new(tp.TPBReader:new(), 1)",
         "error: tp.TPBReader:TPBReader has wrong number of arguments: 2, was expecting 0"},
        {"tp.TPBReader:new(1)", "error: tp.TPBReader:TPBReader has wrong number of arguments: 1, was expecting 0"},
        {"local r = tp.TPBReader:new() r:setTPBRootPath('ui/') return {r:getTPBRootPath(), r:readUTF8()}",
         "{\"ui/\", \"\"}"},
    });
    // The table above set the scale to 2 through the class itself, not through one reader, so it
    // would outlast this test. Putting it back to 1 keeps documents loaded by later cases at their
    // normal size.
    ASSERT_EQ(run("tp.TPBReader:setResolutionScale(1)"), "");
}

TEST_F(BuilderScriptTest, ProxyFunctions)
{
    // Messages are compared character by character, so leading and doubled spaces in the expected
    // texts matter. In the getNodeTypeName row a plain node gives "No Support", while the fifth
    // call, on nil, returns nil and therefore adds no entry to the table. An empty file name or a
    // nil reader gives nil from readTPBFromFile, but an object of another class raises an error.
    check({
        {"return tp.TPBProxy:create()", "<tp.TPBProxy>"},
        {"tp.TPBProxy:create(1)",
         "error: tp.TPBProxy:create function of TPBProxy has wrong number of arguments: 1, was expecting 0"},
        {"return tp.TPBProxy:create():createTPBReader()", "<tp.TPBReader>"},
        {"tp.TPBProxy:create():createTPBReader(1)",
         "error: tp.TPBProxy:createTPBReader function of TPBProxy  has wrong number of arguments: 1, was "
         "expecting 0"},
        {"local p = tp.TPBProxy:create() return {p:getNodeTypeName(nine),"
         " p:getNodeTypeName(tp.LayerGradient:create()), p:getNodeTypeName(tp.ControlButton:create()),"
         " p:getNodeTypeName(tp.Node:create()), p:getNodeTypeName(nil)}",
         "{\"tpui.Scale9Sprite\", \"tp.LayerGradient\", \"tp.ControlButton\", \"No Support\"}"},
        {"tp.TPBProxy:create():getNodeTypeName()",
         "error:  tp.TPBProxy:getNodeTypeName has wrong number of arguments: 0, was expecting 1"},
        // An object of another class is refused rather than taken as a node.
        {"tp.TPBProxy:create():getNodeTypeName(tp.TPBReader:new())",
         "error: invalid arguments in function 'lua_talp_builder_TPBProxy_getNodeTypeName'"},
        {"local p = tp.TPBProxy:create() return p:readTPBFromFile('', p:createTPBReader())", "nil"},
        {"local p = tp.TPBProxy:create() return p:readTPBFromFile('script', nil)", "nil"},
        {"tp.TPBProxy:create():readTPBFromFile('script', tp.Node:create())",
         "error: invalid arguments in function 'lua_talp_builder_TPBProxy_readTPBFromFile'"},
        {"tp.TPBProxy:create():readTPBFromFile('script')",
         "error: tp.TPBReader:readTPBFromFile function of TPBProxy  has wrong number of arguments: 1, was "
         "expecting 2"},
        {"tp.TPBProxy:create():setCallback(nil)",
         "error:  tp.TPBProxy:setCallback has wrong number of arguments: 1, was expecting 2"},
        {"return tp.TPBProxy:create():setCallback(nil, print)", "nil"},
        {"tp.TPBReader:new():load()", "error: tp.TPBReader:load has wrong number of arguments: 0, was expecting 1"},
        {"tp.TPBReader:new():load('a', nil, {}, 1)",
         "error: tp.TPBReader:load has wrong number of arguments: 4, was expecting 1"},
        {"return tp.TPBReader:new():load(5)", "nil"},
        {"tp.TPBReader:new():load('anim', {})",
         "error: invalid arguments in function 'lua_talp_builder_TPBReader_load'"},
        {"return select('#', tp.TPBReader:new():load({}))", "0"},
        {"tp.TPBAnimationManager:new():setCallFuncForLuaCallbackNamed(tp.Node:create(), 'x')",
         "error: invalid arguments in function 'lua_talp_builder_TPBAnimationManager_setCallFuncForLuaCallbackNamed'"},
        {"tp.TPBAnimationManager:new():setCallFuncForLuaCallbackNamed(1)",
         "error: tp.TPBAnimationManager:setCallFuncForLuaCallbackNamed has wrong number of arguments: 1, was "
         "expecting 2"},
    });
}

TEST_F(BuilderScriptTest, ADocumentLoadsThroughTheProxyAndItsCallbacksReachScripts)
{
    // Each run() is its own chunk, so whatever later steps need is stored in globals. Proxy and
    // reader are retained because a created object that nobody holds dies when the pool is
    // drained; the root is held by the scene it is added to.
    ASSERT_EQ(run("proxy = tp.TPBProxy:create() proxy:retain() reader = proxy:createTPBReader() reader:retain()"
                  " root = proxy:readTPBFromFile('script', reader) scene:addChild(root)"),
              "");
    // The lists go by position: the names "onDocItem" and "onPress" match the document's callback
    // nodes, which is why the button is fetched below as entry 2. Owner and document callbacks are
    // kept apart, the first on the reader and the second on its manager. A keyframe callback is
    // listed as "1:done", the same text it is registered under later.
    check({
        {"return root", "<tp.Layer>"},
        {"return {reader:getOwnerCallbackNames(), reader:getOwnerOutletNames(),"
         " reader:getOwnerCallbackControlEvents()}",
         "{{\"onOwnerItem\"}, {\"item\"}, {1}}"},
        {"local m = reader:getActionManager() return {m:getDocumentControllerName(), m:getDocumentCallbackNames(),"
         " m:getKeyframeCallbacks(), m:getRunningSequenceName()}",
         "{\"MainController\", {\"onDocItem\", \"onPress\"}, {\"1:done\", \"2:tick\"}, \"intro\"}"},
        {"return {reader:getNodesWithAnimationManagers()[1] == root,"
         " reader:getAnimationManagersForNodes()[1] == reader:getActionManager()}",
         "{true, true}"},
        {"return proxy:getNodeTypeName(reader:getOwnerCallbackNodes()[1])", "\"tp.MenuItemImage\""},
    });

    // A menu item's click and a button's events run the script functions.
    ASSERT_EQ(
        run("item = reader:getOwnerCallbackNodes()[1] proxy:setCallback(item, recorder())"
            " button = reader:getActionManager():getDocumentCallbackNodes()[2]"
            " proxy:setCallback(button, recorder(), 1 + 32) item:activate() button:sendActionsForControlEvents(32)"),
        "");
    // A menu item hands its function -1 and itself, a button hands over itself and the event. The
    // button listens to 1 + 32, but only 32 was sent, so one button call is recorded.
    EXPECT_EQ(takeCalls(), "-1, <tp.MenuItemImage> | <tp.ControlButton>, 32");
    // Each event kind has its own id: dropping one kind keeps the other.
    ASSERT_EQ(run("button:unregisterControlEventHandler(1) button:sendActionsForControlEvents(33)"), "");
    // 33 is 1 + 32, so both kinds are sent, yet only 32 still has a handler. The earlier calls are
    // absent because takeCalls() had already emptied the record.
    EXPECT_EQ(takeCalls(), "<tp.ControlButton>, 32");

    // A keyframe callback of the script-controlled document runs the registered action.
    ASSERT_EQ(run("done = 0 local m = reader:getActionManager()"
                  " m:setCallFuncForLuaCallbackNamed(tp.CallFunc:create(function() done = done + 1 end), '1:done')"
                  " m:runAnimationsForSequenceNamed('intro')"),
              "");
    // Checking after two frames and again after four brackets the keyframe's time. An action run
    // at once when the sequence starts would fail the first check, and one run twice would leave
    // done at 2 and fail the second.
    frames(2);
    EXPECT_EQ(eval("done"), "0");
    frames(2);
    EXPECT_EQ(eval("done"), "1");
    // Undoes the start of the test: the root leaves the scene, and the two releases match the two
    // retains.
    ASSERT_EQ(run("root:removeFromParent() reader:release() proxy:release()"), "");
}

TEST_F(BuilderScriptTest, LoadPassesTheOwnerAndTheParentSize)
{
    // A reader made with new() cannot load 'anim' and gives nil, while one made by the proxy loads
    // the same document. The given parent size of 200 by 100 becomes the manager's root container
    // size, and the root comes out at half of it, 100 by 50. Sequence id 1 for 'fade' shows the
    // name was found, as an unknown one gives -1.
    check({
        {"local r = tp.TPBReader:new() return r:load('anim') == nil", "true"},
        {"local r = tp.TPBProxy:create():createTPBReader() local owner = tp.Node:create()"
         " local root = r:load('anim', owner, {width = 200, height = 100})"
         " return {root:getContentSize(), r:getActionManager():getRootContainerSize(), "
         "r:getActionManager():getSequenceId('fade')}",
         "{{height=50, width=100}, {height=100, width=200}, 1}"},
    });
}
