// The script runtime with no binding library: a stack runs chunks and handlers and hands
// values to scripts, modules load through the file utilities, and the engine dispatches a
// handler kind only through the dispatcher registered for it.
#include "talp/foundation/ReleasePool.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/platform/FileUtilsLinux.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"
#include "tests/support/LuaText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace talp;
// Events travel as plain ints through the engine and the dispatchers, while the handler manager is
// keyed by this enum, hence the casts between the two.
typedef ScriptHandlerMgr::HandlerType HT;

namespace {

// Adds nothing to Ref: the handler tests need only an object whose pointer handlers can be
// registered and looked up under.
class Target : public Ref
{
};

// Keys are turned into text before sorting, because table.sort cannot compare numbers with
// strings. An array index therefore misses as v['1'] and is found as v[tonumber('1')], so {true,
// 0.5} reads "{1=boolean true, 2=number 0.5}". `keep` leaves its arguments in the global `kept`
// and returns how many there are.
const char* kDescribe = R"LUA(
function describe(v)
  if type(v) ~= 'table' then return type(v) .. ' ' .. tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. describe(v[k] ~= nil and v[k] or v[tonumber(k)]) end
  return '{' .. table.concat(parts, ', ') .. '}'
end
function keep(...) kept = {...} return #kept end
)LUA";

class RuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the engine is asked for, so that a stack created by that call finds no
        // installers to run.
        LuaStack::setModuleInstallers(nullptr);
        engine = LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        stack = engine->getLuaStack();
        ASSERT_NE(stack, nullptr);
        L = stack->getLuaState();
        ASSERT_EQ(run(kDescribe), "");
    }

    void TearDown() override
    {
        // The pool is emptied while the script engine is still registered, so autoreleased objects
        // such as the handler target go first.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    std::string run(const std::string& code) { return talp::test::runLua(L, code); }

    std::string eval(const std::string& expr) { return talp::test::evalLua(L, expr); }

    // The handler id of the function a script expression gives.
    int store(const std::string& fn)
    {
        // The function passes through a global because `run` hands no Lua value back to C++. The
        // next call overwrites that global, so a handler has to be used by its id.
        EXPECT_EQ(run("__h = " + fn), "");
        lua_getglobal(L, "__h");
        int id = sbindfix_store_function(L, -1);
        lua_pop(L, 1);
        return id;
    }

    LuaEngine* engine = nullptr;
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

TEST_F(RuntimeTest, AStackWithoutBindingsRunsChunksAndHandlers)
{
    EXPECT_EQ(eval("tp"), "nil");
    EXPECT_EQ(eval("type(sbind)"), "table");
    stack->executeString("answer = 6 * 7");
    EXPECT_EQ(eval("answer"), "42");

    const char good[] = "return 'chunk'";
    // The length leaves out the literal's terminating NUL. A successful load leaves the compiled
    // function on the Lua stack, where lua_pcall replaces it with its one result.
    ASSERT_EQ(stack->loadScriptChunk(L, good, int(sizeof(good) - 1), "good"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "chunk");
    lua_pop(L, 1);
    const char bad[] = "return (";
    // A failed load leaves its message on the stack instead of a function. It is popped after the
    // check to keep the stack balanced.
    EXPECT_NE(stack->loadScriptChunk(L, bad, int(sizeof(bad) - 1), "bad"), 0);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad"), std::string::npos);
    lua_pop(L, 1);

    int handler = store("function(a, b) return a + b end");
    ASSERT_NE(handler, 0);
    stack->pushInt(40);
    stack->pushInt(2);
    EXPECT_EQ(stack->executeFunctionByHandler(handler, 2, nullptr), 42);
    stack->clean();
}

TEST_F(RuntimeTest, NativeValuesReachScriptsInTheirScriptForm)
{
    LuaValueDict dict;
    dict["n"] = LuaValue::intValue(3);
    dict["s"] = LuaValue::stringValue("three");
    LuaValueArray array;
    array.push_back(LuaValue::booleanValue(true));
    array.push_back(LuaValue::floatValue(0.5f));
    struct Case
    {
        const char* name;
        LuaValue value;
        // The expected text in the form `describe` gives. The floats used, 1.25 and 0.5, are exact
        // in binary, so widening them to a Lua number adds no stray digits.
        const char* seen;
    } cases[] = {
        {"integer", LuaValue::intValue(-7), "number -7"},
        {"float", LuaValue::floatValue(1.25f), "number 1.25"},
        {"boolean", LuaValue::booleanValue(false), "boolean false"},
        {"string", LuaValue::stringValue("text"), "string text"},
        {"dictionary", LuaValue::dictValue(dict), "{n=number 3, s=string three}"},
        {"array", LuaValue::arrayValue(array), "{1=boolean true, 2=number 0.5}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function goes on the stack before its argument, as Lua's calling order requires. The
        // result of 1 is `keep` counting a single argument, so a table arrives as one value and is
        // not spread out.
        lua_getglobal(L, "keep");
        stack->pushLuaValue(c.value);
        EXPECT_EQ(stack->executeFunction(1), 1);
        EXPECT_EQ(eval("describe(kept[1])"), c.seen);
    }
}

TEST_F(RuntimeTest, ModulesLoadThroughTheFileUtilities)
{
    namespace fs = std::filesystem;
    // The process id keeps runs that share the binary directory apart.
    fs::path dir = fs::path(TALP_TEST_BINARY_DIR) / ("modules-" + std::to_string(getpid()));
    fs::create_directories(dir / "src" / "app");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // `require` reads it. Inside a module, `...` holds the name passed to `require`.
    std::ofstream(dir / "src" / "app" / "answer.lua") << "return {value = 42, name = ...}";
    auto* files = static_cast<FileUtilsLinux*>(FileUtils::getInstance());
    ASSERT_NE(files, nullptr);
    std::string oldBundle = files->getBundlePath();
    // The search pattern is relative: 'app.answer' becomes src/app/answer.lua, which is found only
    // under this bundle path.
    files->setBundlePath(dir.string() + "/");
    ASSERT_EQ(run("package.path = 'src/?.lua'"), "");
    EXPECT_EQ(eval("require('app.answer').value"), "42");
    EXPECT_EQ(eval("require('app.answer').name"), "app.answer");
    // pcall returns false and then the message; select(2, ...) passes on the message.
    EXPECT_NE(eval("select(2, pcall(require, 'app.missing'))").find("app.missing"), std::string::npos);
    // The file utilities are shared by the whole process, so the old path returns before the
    // directory is deleted.
    files->setBundlePath(oldBundle);
    fs::remove_all(dir);
}

// Test dispatchers: the object's handler gets the kind; the result kind's handler answers
// its value to the callback.
int dispatchKind(LuaStack* stack, int kind, ScriptCallRecord* data)
{
    // The cast is unchecked: these dispatchers may be registered only for kinds raised with an
    // ObjectScriptPayload.
    auto* payload = static_cast<ObjectScriptPayload*>(data);
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(payload->nativeObject, HT(kind));
    if (!handler) return 0;
    stack->pushInt(kind);
    int ret = stack->executeFunctionByHandler(handler, 1, nullptr);
    stack->clean();
    return ret;
}

int dispatchTwice(LuaStack* stack, int kind, ScriptCallRecord* data)
{
    // Doubling tells a replaced dispatcher from the earlier one by the result alone.
    return 2 * dispatchKind(stack, kind, data);
}

int dispatchQuery(LuaStack* stack, int kind, ScriptCallRecord* data, int numResults,
                  const ScriptResultCallback& callback)
{
    auto* payload = static_cast<ObjectScriptPayload*>(data);
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(payload->nativeObject, HT(kind));
    if (!handler) return 0;
    stack->pushInt(kind);
    int ret = stack->executeFunctionWithResultCallback(handler, 1, numResults, callback);
    stack->clean();
    return ret;
}

TEST_F(RuntimeTest, AHandlerKindReachesScriptsOnlyThroughItsRegisteredDispatcher)
{
    auto* target = new Target();
    target->autorelease();
    const int kind = int(HT::ARMATURE_EVENT);
    // `keep` returns 1 for its single argument, so the handler answers kind + 1; a kind of 7 would
    // give 8.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(target, store("function(k) return keep(k) + k end"),
                                                           HT(kind));
    ObjectScriptPayload payload(target, nullptr);

    // The handler is registered but no dispatcher is, so the result is 0, and `kept` still being
    // nil shows that the script never ran.
    EXPECT_EQ(engine->handleEvent(kind, &payload), 0);
    EXPECT_EQ(eval("kept"), "nil");

    LuaEngine::registerEventHandler(kind, dispatchKind);
    EXPECT_EQ(engine->handleEvent(kind, &payload), kind + 1);
    EXPECT_EQ(eval("kept[1]"), std::to_string(kind));
    EXPECT_EQ(engine->handleEvent(kind + 1, &payload), 0);

    LuaEngine::registerEventHandler(kind, dispatchTwice);
    EXPECT_EQ(engine->handleEvent(kind, &payload), 2 * (kind + 1));
    LuaEngine::registerEventHandler(kind, nullptr);
    EXPECT_EQ(engine->handleEvent(kind, &payload), 0);

    // Result kinds have a table of their own.
    int answered = 0;
    // The callback finds the result on top of the stack and pops it itself.
    auto take = [&](lua_State* state, int) {
        answered = int(lua_tointeger(state, -1));
        lua_pop(state, 1);
    };
    EXPECT_EQ(engine->handleEventWithResult(kind, &payload, 1, take), 0);
    LuaEngine::registerEventHandler(kind, dispatchKind);
    // An ordinary dispatcher under the same kind does not serve result events, so `answered` stays
    // 0.
    EXPECT_EQ(engine->handleEventWithResult(kind, &payload, 1, take), 0);
    EXPECT_EQ(answered, 0);
    LuaEngine::registerEventResultHandler(kind, dispatchQuery);
    engine->handleEventWithResult(kind, &payload, 1, take);
    EXPECT_EQ(answered, kind + 1);
    // Dispatchers are registered on the class, not on this fixture, so they would outlast the
    // test.
    LuaEngine::registerEventHandler(kind, nullptr);
    LuaEngine::registerEventResultHandler(kind, nullptr);
    // Done while the target is alive; TearDown's pool clear then drops its autoreleased reference.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(target);
}

} // namespace
