// The Lua stack: module search, running code and handlers, results, the
// traceback handler, assertions, printing, pushing values and the key settings.
#include "LuaTestSupport.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/__Array.h"
#include "talp/foundation/__Bool.h"
#include "talp/foundation/__Double.h"
#include "talp/foundation/__String.h"
#include "talp/scripting/lua-bindings/manual/ScriptKey.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lines taken by keepLog while it is the log forwarder. The vector outlives a test, so each user
// clears it before setting the forwarder.
std::vector<std::string> g_logged;

void keepLog(const char* text)
{
    g_logged.emplace_back(text);
}

// Counts lines, not occurrences: each line's comparison with npos adds 0 or 1, so a line holding
// the part twice still counts once.
size_t countLogged(const std::string& part)
{
    size_t n = 0;
    for (const std::string& line : g_logged)
        n += line.find(part) != std::string::npos;
    return n;
}

class Counted : public talp::Ref
{
};

// Only its presence in package.loaders is checked, as a value of type function; no test here
// requires a module through it.
int dummyLoader(lua_State*)
{
    return 0;
}

using luatest::LuaStackTest;

TEST_F(LuaStackTest, InitSetsUpTheStateForScripts)
{
    EXPECT_EQ(eval("type(sbind)"), "table");
    EXPECT_EQ(eval("type(release_print)"), "function");
    EXPECT_EQ(eval("type(string) == 'table' and type(jit) == 'table'"), "true");
    EXPECT_EQ(eval("#package.loaders"), "5"); // preload, ours, the interpreter's three
    lua_getglobal(L, "sbindfix_refid_ptr_mapping");
    EXPECT_TRUE(lua_isnil(L, -1)); // registry only
    lua_pop(L, 1);
    EXPECT_EQ(talp::LuaStack::fromState(L), stack);
}

// A stack runs the install steps it was handed, in their order, and none without a table.
TEST_F(LuaStackTest, NewStacksRunTheHandedInstallSteps)
{
    // Static, like the steps below, because the lambdas turn into plain function pointers and so
    // can capture nothing.
    static std::vector<std::string> ran;
    static const talp::LuaModuleInstaller steps[] = {
        {"first",
         [](lua_State* S) {
             // Records the height of the Lua stack the step starts with; "first:0" below means it
             // begins empty.
             ran.push_back("first:" + std::to_string(lua_gettop(S)));
             return 0;
         }},
        {"second",
         [](lua_State*) {
             ran.push_back("second");
             return 0;
         }},
        {nullptr, nullptr},
    };
    // Kept to be put back at the end: the setting belongs to the class, not to one stack, so
    // stacks made by later tests would otherwise run the steps above.
    const talp::LuaModuleInstaller* before = talp::LuaStack::getModuleInstallers();
    EXPECT_EQ(before, EngineStartup::scriptModules());
    EXPECT_EQ(eval("type(tp) .. type(tp.Node) .. type(gl)"), "tabletabletable");

    talp::LuaStack::setModuleInstallers(steps);
    talp::LuaStack* other = talp::LuaStack::create();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"first:0", "second"}));
    lua_getglobal(other->getLuaState(), "tp");
    EXPECT_TRUE(lua_isnil(other->getLuaState(), -1)) << "only the handed steps run";
    lua_pop(other->getLuaState(), 1);

    // A null table is valid and means no steps. The record is cleared next, so that the entries of
    // the stack before do not count.
    talp::LuaStack::setModuleInstallers(nullptr);
    ran.clear();
    talp::LuaStack* bare = talp::LuaStack::create();
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(ran.empty());
    talp::LuaStack::setModuleInstallers(before);
    drainPool();
}

TEST_F(LuaStackTest, AddLuaLoaderInsertsAfterPreload)
{
    // Plain strings stand in for the loaders so that their places can be read back: 'a' must stay
    // first, the new function comes second, and 'b', 'c', 'd' move up to 3, 4 and 5.
    ASSERT_EQ(run("package.loaders = {'a', 'b', 'c', 'd'}"), "");
    stack->addLuaLoader(dummyLoader);
    EXPECT_EQ(eval("#package.loaders"), "5");
    EXPECT_EQ(eval("package.loaders[1] .. type(package.loaders[2]) .. package.loaders[3] .. package.loaders[4] .. "
                   "package.loaders[5]"),
              "afunctionbcd");
    // A null loader is ignored and leaves no gap or extra entry: the length stays 5.
    stack->addLuaLoader(nullptr);
    EXPECT_EQ(eval("#package.loaders"), "5");
}

TEST_F(LuaStackTest, AddSearchPathAppends)
{
    // A short known path lets the whole result be compared, including the ";" and the "/?.lua"
    // that addSearchPath puts around the folder.
    ASSERT_EQ(run("package.path = 'a'"), "");
    stack->addSearchPath("src");
    EXPECT_EQ(eval("package.path"), "a;src/?.lua");
}

TEST_F(LuaStackTest, ReloadRequiresAgain)
{
    EXPECT_EQ(stack->reload(""), 1);
    EXPECT_EQ(stack->reload(nullptr), 1);
    // The function counts its runs. A plain second require would answer from package.loaded and
    // leave the count at 1, so reaching 2 shows that reload dropped the kept result first.
    ASSERT_EQ(run("loads = 0; package.preload['m.x'] = function() loads = loads + 1; return 5 end"), "");
    stack->reload("m.x"); // never loaded before: still required
    EXPECT_EQ(eval("loads"), "1");
    stack->reload("m.x");
    EXPECT_EQ(eval("loads"), "2");
    // A name cannot break out of the require it is put in.
    ASSERT_EQ(run("hacked = false"), "");
    // Put unescaped between the quotes of require('...'), this name would end the call, set hacked
    // to true and turn the rest into a comment.
    stack->reload("x') hacked = true --");
    EXPECT_EQ(eval("hacked"), "false");
}

TEST_F(LuaStackTest, ExecuteFunctionResults)
{
    struct Case
    {
        const char* code;
        // Numbers are cut toward zero (7.9 gives 7, -3.5 gives -3, not -4) and booleans give 1 or
        // 0. Anything else gives 0, even the text '5' that Lua could convert. Runtime and syntax
        // errors give 0 too, so a 0 alone does not tell failure from a result.
        int expected;
    } cases[] = {{"return 'str'", 0}, {"return true", 1},  {"return false", 0},
                 {"return 7.9", 7},   {"return -3.5", -3}, {"return nil", 0},
                 {"return '5'", 0},   {"error('x')", 0},   {"this is not lua", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(stack->executeString(c.code), c.expected) << c.code;
        // Every outcome, errors included, must leave the Lua stack level, or values would pile up
        // from call to call.
        EXPECT_EQ(lua_gettop(L), 0) << c.code;
    }
    EXPECT_EQ(stack->executeGlobalFunction("nothing_here"), 0);
    ASSERT_EQ(run("function answer() return 42 end"), "");
    EXPECT_EQ(stack->executeGlobalFunction("answer"), 42);
    EXPECT_EQ(lua_gettop(L), 0);

    // A non-function below the arguments is removed with them.
    stack->pushInt(1);
    stack->pushInt(2);
    // With one argument announced, the 2 is that argument and the 1 sits where the function should
    // be. Both slots must go, though nothing is called.
    EXPECT_EQ(stack->executeFunction(1), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, TracebackHandlerSeesErrorsAndCallDepthCounts)
{
    ASSERT_EQ(run("seen = nil; function __G__TRACKBACK__(msg) seen = msg; return msg end"), "");
    // Level 0 keeps Lua from putting the chunk name and line before the text, so the handler sees
    // exactly "boom".
    EXPECT_EQ(stack->executeString("error('boom', 0)"), 0);
    EXPECT_EQ(eval("seen"), "boom");
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(stack->executeString("return 3"), 3);
    EXPECT_EQ(lua_gettop(L), 0);
    // The depth must be back at 0 after the failed call as well as after the good one.
    EXPECT_EQ(stack->getCallDepth(), 0);
}

TEST_F(LuaStackTest, ErrorsNoTracebackGlobalSeesAreLoggedOncePerMessageAndPlace)
{
    ASSERT_EQ(run("function tick(n)\n"
                  "  if n > 0 then error('tick ' .. n) end\n"
                  "  local t = nil\n"
                  "  return t.x\n"
                  "end\n"
                  "function raiseTable() error({}) end"),
              "");
    g_logged.clear();
    talp::setLogForwarder(keepLog);
    const int before = stack->getScriptErrorCount();
    // The same error three times, two others, and an error object that is no text.
    for (const char* code : {"tick(0)", "tick(0)", "tick(0)", "tick(1)", "tick(2)", "raiseTable()", "raiseTable()"})
        EXPECT_EQ(stack->executeString(code), 0) << code;
    // Taken off before the checks, so that only lines from the loop are in g_logged.
    talp::setLogForwarder(nullptr);
    // Every raise is counted, repeated or not: three of tick(0), one each of tick(1) and tick(2),
    // two of raiseTable() make 7. Logged are only the 4 different ones; tick 1 and tick 2 share a
    // place but differ in message.
    EXPECT_EQ(stack->getScriptErrorCount() - before, 7);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(countLogged("[LUA ERROR]"), 4u);
    EXPECT_EQ(countLogged("attempt to index local 't'"), 1u);
    EXPECT_EQ(countLogged("tick 1"), 1u);
    EXPECT_EQ(countLogged("tick 2"), 1u);
    EXPECT_EQ(countLogged("(error object is a table value)"), 1u);
    // Each with the place it was raised at (the chunk's line 2 for error(), 4 for the index)
    // and the traceback.
    for (const std::string& line : g_logged) {
        EXPECT_NE(line.find("stack traceback:"), std::string::npos) << line;
        EXPECT_NE(line.find("\n  at [string \"function tick(n)...\"]:"), std::string::npos) << line;
    }
    // error() has already put the place in front of the message, and the report names it again on
    // its own "at" line. The line break after the last 2 makes sure the number ends there.
    EXPECT_EQ(countLogged("tick(n)...\"]:2: tick 1\n  at [string \"function tick(n)...\"]:2\n"), 1u);
    EXPECT_EQ(countLogged("\"]:4: attempt"), 1u);
    // The first of them is kept as it was logged, for a window to show; later ones leave it.
    ASSERT_EQ(before, 0);
    ASSERT_FALSE(g_logged.empty());
    // The kept report is the bare text; the prefix and the closing line break belong to the log
    // line only.
    EXPECT_EQ("[LUA ERROR] " + stack->getFirstErrorReport() + "\n", g_logged.front());
    EXPECT_NE(stack->getFirstErrorReport().find("attempt to index local 't'"), std::string::npos);

    // A traceback global takes every error as before, and nothing is logged or counted.
    ASSERT_EQ(run("seen = 0; function __G__TRACKBACK__(msg) seen = seen + 1; return msg end"), "");
    g_logged.clear();
    talp::setLogForwarder(keepLog);
    // Read after the handler is defined, so the two errors that follow must not move it.
    const int counted = stack->getScriptErrorCount();
    EXPECT_EQ(stack->executeString("tick(3)"), 0);
    EXPECT_EQ(stack->executeString("tick(3)"), 0);
    talp::setLogForwarder(nullptr);
    // The same error twice reaches the global twice: leaving out repeats applies only to the
    // stack's own reports.
    EXPECT_EQ(eval("seen"), "2");
    EXPECT_EQ(stack->getScriptErrorCount(), counted);
    EXPECT_TRUE(g_logged.empty());
    EXPECT_EQ(stack->getFirstErrorReport().find("tick 3"), std::string::npos);
}

namespace {
// Log lines with their level, taken by keepLevelled as a log tap. The error sink in the next test
// reads the size to learn how many lines were written before it was called.
std::vector<std::pair<talp::LogLevel, std::string>> g_levelled;
void keepLevelled(talp::LogLevel level, const char* text)
{
    g_levelled.emplace_back(level, text);
}
} // namespace

// The stack hands each report it makes to its sink as a value, before it logs the report as an
// error line: a reader of both knows which lines came before the error without reading words.
TEST_F(LuaStackTest, EachReportGoesToTheSinkBeforeItsErrorLine)
{
    ASSERT_EQ(run("function tick(n) if n > 0 then error('tick ' .. n) end end"), "");
    struct Handed
    {
        std::string report;
        bool first;
        // Shows the order of sink and log: were the line written first, the first report would
        // already see 1 line. Expected are 0 for the first report and 1 for the second, which is
        // the index checked below.
        size_t linesBefore;
    };
    std::vector<Handed> handed;
    stack->setErrorSink([&handed](const std::string& report, bool first) {
        handed.push_back({report, first, g_levelled.size()});
    });
    g_levelled.clear();
    ASSERT_TRUE(talp::addLogTap(keepLevelled));
    // Four runs make two reports: tick(1) is new, then a repeat, tick(2) is new, and tick(0)
    // raises nothing because this tick fails only above 0.
    for (const char* code : {"tick(1)", "tick(1)", "tick(2)", "tick(0)"})
        EXPECT_EQ(stack->executeString(code), 0) << code;
    talp::removeLogTap(keepLevelled);
    stack->setErrorSink(nullptr);
    // A new error, which would have been handed over were the sink still set; the tap is gone as
    // well, so both sizes below stay at 2.
    EXPECT_EQ(stack->executeString("tick(3)"), 0);
    // Told once each: the repeated error is not handed again, nor anything once the sink is gone.
    ASSERT_EQ(handed.size(), 2u);
    ASSERT_EQ(g_levelled.size(), 2u);
    EXPECT_TRUE(handed[0].first);
    EXPECT_FALSE(handed[1].first);
    EXPECT_EQ(handed[0].report, stack->getFirstErrorReport());
    for (size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].linesBefore, i);
        EXPECT_EQ(g_levelled[i].first, talp::LogLevel::Error);
        EXPECT_EQ(g_levelled[i].second, "[LUA ERROR] " + handed[i].report + "\n");
    }
    EXPECT_NE(handed[1].report.find("tick 2"), std::string::npos);
}

// A script raising ever new errors cannot fill the log: past 256 reports one line says so,
// and the errors are still counted.
TEST_F(LuaStackTest, ErrorReportsStopAfter256DistinctOnes)
{
    // The number in the text makes each message different although all are raised at one place.
    ASSERT_EQ(run("function fail(n) error('distinct ' .. n) end"), "");
    g_logged.clear();
    talp::setLogForwarder(keepLog);
    const int before = stack->getScriptErrorCount();
    for (int n = 0; n < 300; ++n)
        ASSERT_EQ(stack->executeString(("fail(" + std::to_string(n) + ")").c_str()), 0) << n;
    // One already told, after the cap: still not logged again.
    EXPECT_EQ(stack->executeString("fail(0)"), 0);
    talp::setLogForwarder(nullptr);
    // 300 different errors and the repeated fail(0) make 301; the cap limits the log, not the
    // count.
    EXPECT_EQ(stack->getScriptErrorCount() - before, 301);
    EXPECT_EQ(countLogged("too many different script errors"), 1u);
    // Reports begin with the chunk's name after the prefix, while the line about too many errors
    // has the prefix alone. That gives 256 here and 257 in the next check.
    EXPECT_EQ(countLogged("[LUA ERROR] [string"), 256u);
    EXPECT_EQ(countLogged("[LUA ERROR]"), 257u);
    // Counting from 0, 255 is the 256th error and the last one written.
    EXPECT_EQ(countLogged(": distinct 255\n"), 1u);
    EXPECT_EQ(countLogged(": distinct 256\n"), 0u);
}

// Called from a script as nativeAssert, so that handleAssert runs while a script call is active.
// It finds the stack through the state it is called with.
int assertFromNative(lua_State* L)
{
    talp::LuaStack::fromState(L)->handleAssert("msg", "x > 0", "Node.cpp", 12);
    return 0;
}

TEST_F(LuaStackTest, HandleAssertRaisesOnlyInsideScripts)
{
    // No script is running, so it only returns false; a null expression and a null file name are
    // accepted.
    EXPECT_FALSE(stack->handleAssert("outside", nullptr, nullptr, 0));
    // The messages are kept as a list because the global is called twice for one assertion: first
    // with the bare message, then with the raised text that holds file, line and expression.
    ASSERT_EQ(run("seen = {}; function __G__TRACKBACK__(msg) seen[#seen + 1] = msg; return msg end"), "");
    lua_register(L, "nativeAssert", assertFromNative);
    EXPECT_EQ(stack->executeString("nativeAssert()"), 0);
    EXPECT_EQ(eval("seen[1]"), "msg");
    std::string raised = eval("seen[2]");
    EXPECT_NE(raised.find("ASSERT FAILED ON LUA EXECUTE:\n    File: Node.cpp\n    Line: 12\n\n    Expression: x > 0"),
              std::string::npos)
        << raised;
}

TEST_F(LuaStackTest, ReturnArrayTakesResultsFromTheTop)
{
    ASSERT_EQ(run("f = function() return 1, 'a', true end"), "");
    lua_getglobal(L, "f");
    int handler = sbindfix_store_function(L, -1);
    // The stored handler number keeps the function reachable, so the copy on the stack can go and
    // the height checks start from 0.
    lua_settop(L, 0);

    auto* results = talp::__Array::create();
    EXPECT_EQ(stack->executeFunctionReturnArray(handler, 0, 3, *results), 1);
    ASSERT_EQ(results->count(), 3);
    // The results are taken from the top of the stack down, so return 1, 'a', true arrives as
    // true, 'a', 1. The number comes as a __Double even when it is whole.
    auto* b = dynamic_cast<talp::__Bool*>(results->objectAtIndex(0));
    auto* s = dynamic_cast<talp::__String*>(results->objectAtIndex(1));
    auto* d = dynamic_cast<talp::__Double*>(results->objectAtIndex(2));
    ASSERT_TRUE(b && s && d);
    EXPECT_TRUE(b->getValue());
    EXPECT_STREQ(s->getCString(), "a");
    EXPECT_DOUBLE_EQ(d->getValue(), 1.0);
    EXPECT_EQ(lua_gettop(L), 0);

    // An unknown handler still returns 1, and neither this call nor the one asking for 0 results
    // adds to the array: its count stays 3.
    EXPECT_EQ(stack->executeFunctionReturnArray(9999999, 0, 1, *results), 1); // no function
    EXPECT_EQ(stack->executeFunctionReturnArray(handler, 0, 0, *results), 0);
    EXPECT_EQ(results->count(), 3);
    EXPECT_EQ(lua_gettop(L), 0);

    // Objects come back as themselves; other values add nothing.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_declare_usertype(L, "tp.Ref");
    sbind_declare_class(L, "Ref", "tp.Ref", "", nullptr);
    lua_pop(L, 1);
    auto* obj = new Counted();
    ASSERT_EQ(run("g = function(x) return {}, x end"), "");
    lua_getglobal(L, "g");
    int gh = sbindfix_store_function(L, -1);
    lua_settop(L, 0);
    auto* more = talp::__Array::create();
    stack->pushObject(obj, "tp.Ref");
    // Of the two results asked for, x is on top and is taken; the table below it adds nothing,
    // which leaves one element.
    EXPECT_EQ(stack->executeFunctionReturnArray(gh, 1, 2, *more), 1);
    ASSERT_EQ(more->count(), 1);
    EXPECT_EQ(more->objectAtIndex(0), obj);
    EXPECT_EQ(lua_gettop(L), 0);
    // Emptied while the object is still alive, since the release that follows gives up the test's
    // own reference.
    more->removeAllObjects();
    obj->release();
}

TEST_F(LuaStackTest, ResultCallbackReceivesTheResults)
{
    ASSERT_EQ(run("h = function(a, b) return a + b, a * b end"), "");
    lua_getglobal(L, "h");
    int handler = sbindfix_store_function(L, -1);
    lua_settop(L, 0);
    double sum = 0, product = 0;
    stack->pushInt(3);
    stack->pushInt(4);
    int r = stack->executeFunctionWithResultCallback(handler, 2, 2, [&](lua_State* S, int n) {
        EXPECT_EQ(n, 2);
        // The last result is on top: for 3 and 4, the product 12 is at -1 and the sum 7 below it
        // at -2.
        sum = lua_tonumber(S, -2);
        product = lua_tonumber(S, -1);
        lua_pop(S, n);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(sum, 7);
    EXPECT_EQ(product, 12);
    EXPECT_EQ(lua_gettop(L), 0);
    // The callback is null here, so the unknown handler must be noticed before anything tries to
    // call it.
    EXPECT_EQ(stack->executeFunctionWithResultCallback(9999999, 0, 1, nullptr), 1);
}

TEST_F(LuaStackTest, PrintAndReleasePrint)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("print()"), "");
    EXPECT_EQ(run("print('quiet')"), "");
    EXPECT_EQ(run("release_print(1, nil)"), "");
    std::string out = testing::internal::GetCapturedStdout();
    // The whole output is compared: the two print calls leave no trace in it, and release_print
    // joins its values with a tab.
    EXPECT_EQ(out, "[LUA-print] 1\tnil\n");
    // release_print looks up the global tostring at each call, so a script's replacement that
    // returns a table raises the usual error.
    EXPECT_NE(
        run("tostring = function() return {} end; release_print(1)").find("'tostring' must return a string to 'print'"),
        std::string::npos);
}

TEST_F(LuaStackTest, PushesValues)
{
    talp::LuaValueDict dict;
    dict["n"] = talp::LuaValue::intValue(3);
    dict["f"] = talp::LuaValue::floatValue(1.5f);
    // The length keeps the zero byte in the std::string. The pushed value still ends before it, so
    // t.s is "ab" with length 2.
    dict["s"] = talp::LuaValue::stringValue(std::string("ab\0cd", 5));
    talp::LuaValueArray arr;
    arr.push_back(talp::LuaValue::stringValue("x"));
    arr.push_back(talp::LuaValue::booleanValue(true));
    arr.push_back(talp::LuaValue::dictValue(dict));
    dict["list"] = talp::LuaValue::arrayValue(arr);
    stack->pushLuaValueDict(dict);
    lua_setglobal(L, "t");
    EXPECT_EQ(eval("t.n .. ' ' .. t.f .. ' ' .. t.s .. ' ' .. #t.s"), "3 1.5 ab 2");
    // Read in order: 3 elements, "x", "true", then n of the nested dictionary, 3.
    EXPECT_EQ(eval("#t.list .. t.list[1] .. tostring(t.list[2]) .. t.list[3].n"), "3xtrue3");

    // With a length given, pushString keeps the zero byte, unlike the string value above.
    stack->pushString("a\0b", 3);
    EXPECT_EQ(lua_objlen(L, -1), 3u);
    // Too large for 32 bits but exact as a double, so a cut on the way to Lua would show.
    stack->pushLong(1L << 40);
    EXPECT_DOUBLE_EQ(lua_tonumber(L, -1), double(1L << 40));
    stack->pushNil();
    stack->pushBoolean(false);
    // The string, the number, nil and false: nil takes a slot like any other value.
    EXPECT_EQ(lua_gettop(L), 4);
    stack->clean();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, KeyAndSignSettings)
{
    int len = -1;
    EXPECT_EQ(stack->getXXTEAKey(&len), nullptr);
    stack->setXXTEAKeyAndSign("test-key", "01");
    const char* key = stack->getXXTEAKey(&len);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key, len), "test-key");
    const char* sign = stack->getXXTEASign(&len);
    EXPECT_EQ(std::string(sign, len), "01");

    // Key and sign count only as a pair: an empty sign removes the key set before as well, and a
    // null key has the same effect.
    stack->setXXTEAKeyAndSign("test-key", "");
    EXPECT_EQ(stack->getXXTEAKey(&len), nullptr);
    EXPECT_EQ(stack->getXXTEASign(&len), nullptr);
    stack->setXXTEAKeyAndSign(nullptr, "01");
    EXPECT_EQ(stack->getXXTEAKey(nullptr), nullptr);

    // A key with a zero byte needs the overload with lengths, as a C string would end after 'a'.
    const char zeroKey[] = {'a', 0, 'b'};
    stack->setXXTEAKeyAndSign(zeroKey, 3, "01", 2);
    key = stack->getXXTEAKey(&len);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key, len), std::string(zeroKey, 3));
    stack->cleanupXXTEAKeyAndSign();
    EXPECT_EQ(stack->getXXTEAKey(nullptr), nullptr);

    // The build's own sign is "01" unless configured otherwise; the key is a build setting.
    EXPECT_EQ(talp::builtInScriptSign(), "01");
    // XXTEA works with a 128-bit key, which is 16 bytes.
    EXPECT_LE(talp::builtInScriptKey().size(), 16u);
    talp::installBuiltInScriptKey(stack);
    // Written to hold for builds with and without a key: one is installed exactly when the
    // built-in key is not empty.
    EXPECT_EQ(stack->getXXTEAKey(nullptr) != nullptr, !talp::builtInScriptKey().empty());

    stack->setChunkNameMapping("app.main", "patch/main.lua");
    EXPECT_EQ(stack->getChunkNameMapping("app.main"), "patch/main.lua");
    EXPECT_EQ(stack->getChunkNameMapping("other"), "");
    stack->clearChunkNameMappings();
    EXPECT_EQ(stack->getChunkNameMapping("app.main"), "");
}

} // namespace
