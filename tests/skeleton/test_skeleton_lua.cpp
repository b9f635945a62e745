// The script module "sp" as tables of script cases over the fixture skeleton.
#include "SkeletonTestSupport.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/skeleton/LuaSkeletonAnimation.h"

using namespace skeleton_test;

namespace {

// Drives the skeleton bindings from Lua and checks the answers both as text and on the C++ node
// behind them. The fixture loads these helpers, creates the global a and keeps a C++ pointer to
// the same node, so script calls can be checked in C++ and C++ updates reach script handlers. show
// writes a table with its keys sorted by their text, because pairs promises no order and the
// expected strings need one. recorder appends each handler call to calls; taken joins them and
// empties the list, so each check sees only what came since the last.
const char* kScriptHelpers = R"LUA(
function show(v)
  local t = type(v)
  if t == 'string' then return string.format('%q', v)
  elseif t == 'number' then return string.format('%.4g', v)
  elseif t == 'boolean' or t == 'nil' then return tostring(v)
  elseif t == 'table' then
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(v[k]) end
    return '{' .. table.concat(parts, ', ') .. '}'
  end
  return t
end
calls = {}
function recorder(tag)
  return function(e) calls[#calls + 1] = tag .. ':' .. show(e) end
end
function taken()
  local out = table.concat(calls, ' | ')
  calls = {}
  return out
end
)LUA";

// Holds the engine, its Lua state and one animation shared with the script. The pointers start
// null because TearDown runs even when SetUp skips or stops at a failed assertion.
class SkeletonLua : public SkeletonTest
{
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be
        // asked for again here before anything needs a GL surface.
        if (IsSkipped()) return;
        engine = talp::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->getLuaStack()->getLuaState();
        // The stack has the sp module and the core classes its nodes derive from.
        ASSERT_EQ(run(kScriptHelpers), "");
        // Lua copies the string, and every case can then build its paths from the global dir.
        lua_pushstring(L, fixtures().c_str());
        lua_setglobal(L, "dir");
        ASSERT_EQ(run("a = sp.SkeletonAnimation:create(dir .. '/hero.json', dir .. '/hero.atlas')"), "");
        lua_getglobal(L, "a");
        // The object is taken as a talp::Ref first and then cast down to the class it was created
        // as. Neither cast checks the type; a null stays null and is caught by the assertion
        // below.
        anim = static_cast<LuaSkeletonAnimation*>(static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr)));
        lua_pop(L, 1);
        ASSERT_NE(anim, nullptr);
        // The C++ side holds its own reference, so anim stays usable whatever the script does with
        // a; TearDown gives it back.
        anim->retain();
    }
    void TearDown() override
    {
        // Script references go first, then the one taken in SetUp, both while the engine is still
        // registered. The base TearDown clears the release pool last. The global d is set only by
        // the shared data test; clearing it elsewhere does nothing.
        if (L) run("a = nil; d = nil; collectgarbage()");
        if (anim) anim->release();
        talp::ScriptEngineManager::getInstance()->removeScriptEngine();
        SkeletonTest::TearDown();
    }

    // Runs the code as a chunk of statements and returns the error text, or an empty string on
    // success. Results of the chunk are dropped, so a caller that wants a value uses eval.
    std::string run(const std::string& code)
    {
        const int top = lua_gettop(L);
        std::string err;
        // A chunk that does not compile is never called, and both failures leave their message on
        // top of the stack, so one read at -1 serves for either.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            const char* s = lua_tostring(L, -1);
            err = s ? s : "(non-text error)";
        }
        // The message is already copied into err; the pointer from lua_tostring is only good while
        // its value is on the stack. Restoring the old top keeps repeated calls from growing the
        // stack.
        lua_settop(L, top);
        return err;
    }

    // Evaluates one expression through show. Only its first result is shown, and an expression
    // with no result reads as "nil", so cases that must tell nothing from nil count the results
    // with select('#', ...).
    std::string eval(const std::string& expr)
    {
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_loadstring(L, ("return show(" + expr + ")").c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else
            out = lua_tostring(L, -1);
        lua_settop(L, top);
        return out;
    }

    struct Case
    {
        const char* code;
        const char* expect; // the value of `return show(...)` or, with "error:", part of the error
    };
    // Runs the rows in order on the same state, so a later row sees what an earlier one changed.
    // An error row goes through run as a statement, which in Lua means its code must be a call; a
    // value row goes through eval as an expression.
    void runCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code);
            const std::string expect = c.expect;
            if (expect.rfind("error:", 0) == 0) {
                // The six characters of "error:" are cut off and the rest need only occur
                // somewhere in the message, which leaves room for a chunk name and position in
                // front.
                const std::string err = run(c.code);
                EXPECT_NE(err.find(expect.substr(6)), std::string::npos) << err;
            } else {
                EXPECT_EQ(eval(c.code), expect);
            }
        }
    }

    talp::LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
    LuaSkeletonAnimation* anim = nullptr;
};

// Covers creation from files, argument errors and the tables the queries return. The body region
// is 32 square around the hip at (10, 20), so its corners run from 10 - 16 = -6 to 26 and from 20
// - 16 = 4 to 36.
TEST_F(SkeletonLua, CreationAndQueries)
{
    runCases({
        {"sbind.type(a)", "\"sp.SkeletonAnimation\""},
        {"sbind.type(sp.SkeletonAnimation:create(dir .. '/hero.json', dir .. '/hero.atlas', 0.5))",
         "\"sp.SkeletonAnimation\""},
        {"sp.SkeletonAnimation:create(dir .. '/hero.json', dir .. '/bad_xy.atlas')", "nil"},
        {"sp.SkeletonAnimation:create(1, 2, 3, 4)",
         "error:'createWithFile' function of SkeletonAnimation has wrong number of arguments: 4, was expecting 1"},
        {"sp.SkeletonAnimation:create({})", "error:argument 1 is no sp.SkeletonData"},
        {"a:findAnimation('walk')", "true"},
        {"a:findAnimation('swim')", "false"},
        {"a:findAnimation()", "error:findAnimation has wrong number of arguments: 0, was expecting 1"},
        {"a:findBone('hip')", "{worldSignX=1, worldSignY=1, worldX=10, worldY=20}"},
        {"a:findBone('tail')", "nil"},
        {"a:findBone({})", "error:sp.SkeletonAnimation:findBone arg 1 must string"},
        {"a:findSlot('body')", "{attachmentHeight=32, attachmentWidth=32, points={1={x=-6, y=4}, 2={x=-6, y=36}, "
                               "3={x=26, y=36}, 4={x=26, y=4}}}"},
        {"#a:findSlot('cape').points", "4"},
        {"a:findSlot('tail')", "nil"},
        {"a:findSlot('body', 2)", "error:findSlot has wrong number of arguments: 2, was expecting 1"},
        {"a:getBoundingBox(1, 2)", "{height=36, width=56, x=-6, y=4}"},
        {"sp.SkeletonAnimation.findBone()", "error:invalid 'self' in function 'sp.SkeletonAnimation:findBone'"},
    });
    // The node behind the script's a is scaled from C++, so the corner at -6 must come back as -6
    // * 2 = -12.
    anim->setScaleX(2);
    EXPECT_EQ(eval("a:findSlot('body').points[1].x"), "-12") << "x values follow the node's scale";
}

// The rows build up one state that the C++ checks below read at the end: walk playing, jump
// queued, the cape removed by a call without an attachment name, the blend factors and the flip.
TEST_F(SkeletonLua, AnimationControl)
{
    runCases({
        {"a:setAnimation(0, 'walk', true):addAnimation(0, 'jump', false, 0.5) == a", "true"},
        {"a:setAnimation(0, 'swim', true) == a", "true"},
        {"a:setAnimation(0, 'walk')", "error:setAnimation has wrong number of arguments: 2, was expecting 3"},
        {"a:addAnimation(0)", "error:addAnimation has wrong number of arguments: 1, was expecting 3"},
        {"select('#', a:setAnimation({}, 'walk', true))", "0"},
        {"a:setAttachment('cape') == a", "true"},
        {"a:setAttachment(nil)", "error:sp.SkeletonAnimation:setAttachment arg 1 must string"},
        {"select('#', a:setAttachment())", "0"},
        {"select('#', a:setBlendFunc(1, 771))", "0"},
        {"a:setBlendFunc(1)", "error:'setBlendFunc' has wrong number of arguments: 1, was expecting 2"},
        {"select('#', a:setFlippedX(true))", "0"},
    });
    EXPECT_NE(capturedLog().find("Spine: Animation not found: swim"), std::string::npos);
    EXPECT_EQ(anim->findSlot("cape")->attachment, nullptr);
    EXPECT_EQ(anim->getBlendFunc().src, 1u);
    EXPECT_EQ(anim->getBlendFunc().dst, 771u);
    EXPECT_TRUE(anim->getSkeleton()->flipX);
    // Walk is still current, so neither the unknown name nor the call with a table as its track
    // replaced it; jump waits behind it with the delay of the first row.
    ASSERT_NE(anim->getCurrent(0), nullptr);
    EXPECT_EQ(anim->getCurrent(0)->animation->name, "walk");
    ASSERT_NE(anim->getCurrent(0)->next, nullptr);
    EXPECT_EQ(anim->getCurrent(0)->next->delay, 0.5f);
}

TEST_F(SkeletonLua, EventHandlersReceiveTheEventTable)
{
    // The literals join into one chunk with nothing between the calls, which Lua accepts. The
    // numbers choose the kind: 0 start, 1 end, 2 complete, 3 event.
    ASSERT_EQ(run("a:registerSpineEventHandler(recorder('start'), 0)"
                  "a:registerSpineEventHandler(recorder('end'), 1)"
                  "a:registerSpineEventHandler(recorder('complete'), 2)"
                  "a:registerSpineEventHandler(recorder('event'), 3)"),
              "");
    ASSERT_EQ(run("a:setAnimation(0, 'walk', true)"), "");
    // The text is quoted twice: recorder quotes the strings in the event table, then eval quotes
    // the whole log and escapes those quotes. The start handler has already run, before any
    // update.
    EXPECT_EQ(eval("taken()"), "\"start:{animation=\\\"walk\\\", loopCount=0, trackIndex=0, type=\\\"start\\\"}\"");
    anim->update(0.6f);
    EXPECT_EQ(eval("taken()"),
              "\"event:{animation=\\\"walk\\\", eventData={floatValue=0.5, intValue=7, name=\\\"step\\\", "
              "stringValue=\\\"left\\\"}, loopCount=0, trackIndex=0, type=\\\"event\\\"}\"");
    // Walk lasts one second. From 0.6 this step reaches 1.1 and completes the first loop; the next
    // reaches 2.1, passing the step key again before it completes the second.
    anim->update(0.5f);
    anim->update(1.0f);
    EXPECT_EQ(eval("taken()"),
              "\"complete:{animation=\\\"walk\\\", loopCount=1, trackIndex=0, type=\\\"complete\\\"} | "
              "event:{animation=\\\"walk\\\", eventData={floatValue=0.5, intValue=7, name=\\\"step\\\", "
              "stringValue=\\\"left\\\"}, loopCount=0, trackIndex=0, type=\\\"event\\\"} | "
              "complete:{animation=\\\"walk\\\", loopCount=2, trackIndex=0, type=\\\"complete\\\"}\"");
    // The end handler sees the animation now current: jump has replaced walk.
    // Handlers run inside the call and reset the stack; the call still answers self.
    ASSERT_EQ(run("assert(a:setAnimation(0, 'jump', false) == a)"), "");
    EXPECT_EQ(eval("taken()"), "\"end:{animation=\\\"jump\\\", loopCount=0, trackIndex=0, type=\\\"end\\\"} | "
                               "start:{animation=\\\"jump\\\", loopCount=0, trackIndex=0, type=\\\"start\\\"}\"");
}

TEST_F(SkeletonLua, HandlerRegistrationRules)
{
    runCases({
        {"a:registerSpineEventHandler(recorder('first'), 0)", "nil"},
        {"a:registerSpineEventHandler(recorder('second'), 0)", "nil"},
        {"a:registerSpineEventHandler(recorder('ignored'), 5)", "nil"},
        {"a:registerSpineEventHandler(recorder('x'))",
         "error:error in function 'registerSpineEventHandler'.\n     argument #3 is"},
        {"a:registerSpineEventHandler(5, 0)", "error:error in function 'registerSpineEventHandler'."},
        {"a:unregisterSpineEventHandler()", "error:error in function 'unregisterScriptHandler'."},
    });
    ASSERT_EQ(run("a:setAnimation(0, 'walk', true)"), "");
    EXPECT_EQ(eval("taken()"), "\"second:{animation=\\\"walk\\\", loopCount=0, trackIndex=0, type=\\\"start\\\"}\"")
        << "the second registration replaced the first";
    // 7 is no kind of its own: it unregisters the start handler.
    ASSERT_EQ(run("a:unregisterSpineEventHandler(7)"), "");
    // Only a start handler was ever in place, so with it gone the switch to jump leaves the log
    // empty.
    ASSERT_EQ(run("a:setAnimation(0, 'jump', false)"), "");
    EXPECT_EQ(eval("taken()"), "\"\"");
}

TEST_F(SkeletonLua, SkeletonDataIsSharedAndOutlivesItsScriptObject)
{
    runCases({
        {"sbind.type(sp.SkeletonData:create(dir .. '/hero.json', dir .. '/hero.atlas'))", "\"sp.SkeletonData\""},
        {"sp.SkeletonData:create(dir .. '/truncated.json', dir .. '/hero.atlas')", "nil"},
        {"sp.SkeletonData:create(dir .. '/hero.json')",
         "error:'create' function of SkeletonData has wrong number of arguments: 1, was expecting 2"},
    });
    ASSERT_EQ(run("d = sp.SkeletonData:create(dir .. '/hero.json', dir .. '/hero.atlas')"
                  "b = sp.SkeletonAnimation:create(d) c = sp.SkeletonAnimation:create(d)"),
              "");
    // Both nodes are read before either is popped; the globals still keep them alive at this
    // point.
    lua_getglobal(L, "b");
    auto* b = static_cast<LuaSkeletonAnimation*>(static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr)));
    lua_getglobal(L, "c");
    auto* c = static_cast<LuaSkeletonAnimation*>(static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr)));
    lua_pop(L, 2);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // The addresses are compared, not the contents: both animations must refer to one and the same
    // data object.
    EXPECT_EQ(&b->getSkeleton()->data, &c->getSkeleton()->data);
    // This reference has to be taken before the script drops its own. c gets none, so its pointer
    // is not used after the collection below.
    b->retain();
    // Lua frees an object with a finaliser only in a cycle after the one that ran it, hence the
    // second collection.
    ASSERT_EQ(run("d = nil; b = nil; c = nil; collectgarbage(); collectgarbage()"), "");
    // The data went with its script object only as far as the script is concerned.
    b->setAnimation(0, "walk", true);
    b->update(0.5f);
    // Walk turns the hip from 0 to 90 degrees in one second, so half a second gives 45, which
    // needs the shared keys still to be there.
    EXPECT_NEAR(b->findBone("hip")->rotation, 45, 1e-3);
    b->release();
}

} // namespace
