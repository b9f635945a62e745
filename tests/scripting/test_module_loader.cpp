// The script module loader: candidates along package.path through the file
// utilities, bytecode before source, name rules and chunk names.
#include "LuaTestSupport.h"

#include "talp/platform/FileUtilsLinux.h"
#include "talp/scripting/lua-bindings/manual/ScriptModuleLoader.h"

namespace {

class ModuleLoaderTest : public luatest::LuaStackTest
{
protected:
    void SetUp() override
    {
        LuaStackTest::SetUp();
        dir = luatest::makeTempDir("modules");
        fileUtils = static_cast<talp::FileUtilsLinux*>(talp::FileUtils::getInstance());
        ASSERT_NE(fileUtils, nullptr);
        oldBundle = fileUtils->getBundlePath();
        fileUtils->setBundlePath(dir);
    }

    void TearDown() override
    {
        fileUtils->setBundlePath(oldBundle);
        luatest::removeDir(dir);
        LuaStackTest::TearDown();
    }

    void bytecode(const std::string& path, const std::string& source)
    {
        luatest::writeFile(dir + "/" + path + ".src", source);
        ASSERT_EQ(luatest::runIn(dir, "luajit -b '" + path + ".src' '" + path + "'"), 0);
    }

    std::string dir;
    std::string oldBundle;
    talp::FileUtilsLinux* fileUtils = nullptr;
};

TEST_F(ModuleLoaderTest, EarlierSegmentWinsOverBytecodeOfALaterOne)
{
    luatest::writeFile(dir + "/app/main.lua", "return 'app/main.lua'");
    bytecode("src/app/main.luac", "return 'src/app/main.luac'");
    ASSERT_EQ(run("package.path = './?.lua;src/?.lua'"), "");
    EXPECT_EQ(eval("require('app.main')"), "app/main.lua");
}

TEST_F(ModuleLoaderTest, BytecodeIsPreferredWithinASegment)
{
    luatest::writeFile(dir + "/src/app/main.lua", "return 'source'");
    bytecode("src/app/main.luac", "return 'bytecode'");
    ASSERT_EQ(run("package.path = '/share/?/init.lua;src/?.lua'"), "");
    EXPECT_EQ(eval("require('app.main')"), "bytecode");
}

TEST_F(ModuleLoaderTest, NameRulesAndChunkNames)
{
    luatest::writeFile(dir + "/src/app/main.lua", "return debug.getinfo(1, 'S').source");
    luatest::writeFile(dir + "/src/x.lua", "return 'x'");
    ASSERT_EQ(run("package.path = 'src/?.lua'"), "");
    EXPECT_EQ(eval("require('app.main.lua')"), "src/app/main.lua");
    // ".luac" inside a name is no ending: a folder of that name.
    luatest::writeFile(dir + "/src/x/luac/y.lua", "return 'x/luac/y'");
    EXPECT_EQ(eval("require('x.luac.y')"), "x/luac/y");

    // Called directly: no file gives no results; a number is taken as its text.
    lua_pushcfunction(L, scriptModuleLoader);
    lua_pushstring(L, "not.there");
    ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    luatest::writeFile(dir + "/src/42.lua", "return 42");
    lua_pushcfunction(L, scriptModuleLoader);
    lua_pushinteger(L, 42);
    ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_settop(L, 0);
    lua_pushcfunction(L, scriptModuleLoader);
    lua_newtable(L);
    EXPECT_NE(lua_pcall(L, 1, LUA_MULTRET, 0), 0); // the usual argument error
    lua_settop(L, 0);
}

// Only the end of a name is a written ending, and only a hint: a module named "lua" or "luac"
// is reached when no file of the name without it is there. Empty folders in a name ("./board")
// are dropped, so such a name is the module of the plain one.
TEST_F(ModuleLoaderTest, WrittenEndingsEmptyFoldersAndNamesOfEveryKind)
{
    for (const char* file : {"rq9/tools", "rq9/tools/luacheck", "rq9/tools/luacompat", "rq9/luacsv", "lib/lua",
                             "lib/luac", "board", "deep/board", "two", "two/lua"})
        luatest::writeFile(dir + "/src/" + file + ".lua",
                           std::string("LOADS = (LOADS or 0) + 1 return '") + file + "'");
    ASSERT_EQ(run("package.path = 'src/?.lua'"), "");
    const struct
    {
        const char* name;
        const char* module;
    } cases[] = {
        {"rq9.tools.luacheck", "rq9/tools/luacheck"},
        {"rq9.tools.luacompat", "rq9/tools/luacompat"},
        {"rq9.luacsv", "rq9/luacsv"},
        {"rq9.tools", "rq9/tools"},
        {"rq9.tools.lua", "rq9/tools"},
        {"rq9.tools.luac", "rq9/tools"},
        {"rq9/tools/luacheck.lua", "rq9/tools/luacheck"},
        {"lib.lua", "lib/lua"},
        {"lib.luac", "lib/luac"},
        {"./board", "board"},
        {"/board", "board"},
        {"..board", "board"},
        {"deep/./board", "deep/board"},
        {"deep..board.", "deep/board"},
        // With both files there, the ending is read as one; the other file has a name too.
        {"two.lua", "two"},
        {"two/lua", "two/lua"},
        {"./two//lua", "two/lua"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string("require('") + c.name + "')"), c.module) << c.name;
    // One module under one key, however it was named.
    EXPECT_EQ(eval("require('./board') == require('board') and require('/board') == require('board')"), "true");
    EXPECT_EQ(eval("package.loaded['./board'] == nil and package.loaded['board'] ~= nil"), "true");
    EXPECT_EQ(eval("require('two/lua') == require('./two//lua') and require('two/lua') ~= require('two')"), "true");
    // Each of the ten files ran once, whichever names reached it.
    EXPECT_EQ(eval("LOADS"), "10");
    for (const char* name : {".", "/", "./", ".lua"})
        EXPECT_NE(run(std::string("require('") + name + "')").find("not found"), std::string::npos) << name;
}

// A segment with no "?" names one file whatever the module: it is tried as the loader always
// did, and the module's key is found along the other segments.
TEST_F(ModuleLoaderTest, ASegmentWithoutAQuestionMarkIsAFileOfItsOwn)
{
    luatest::writeFile(dir + "/rq9m.lua", "RQ9M_RUNS = (RQ9M_RUNS or 0) + 1 return 'rq9m'");
    luatest::writeFile(dir + "/src/other.lua", "return 'other'");
    for (const char* path : {"?.lua;rq9m.lua", "rq9m.lua;?.lua", "src/?.lua;rq9m.lua;?.lua"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(run(std::string("package.path = '") + path + "' package.loaded.rq9m = nil RQ9M_RUNS = nil"), "");
        const std::string found = eval("require('rq9m')");
        EXPECT_EQ(found, "rq9m");
        EXPECT_EQ(eval("require('rq9m') .. RQ9M_RUNS"), "rq9m1");
    }
}

TEST_F(ModuleLoaderTest, CompileErrorsAndEmptyFiles)
{
    luatest::writeFile(dir + "/src/broken.lua", "return (");
    luatest::writeFile(dir + "/src/empty.lua", "");
    ASSERT_EQ(run("package.path = 'src/?.lua'"), "");
    std::string err = run("require('broken')");
    EXPECT_NE(err.find("src/broken.lua\"]:1:"), std::string::npos) << err;
    EXPECT_EQ(err.find("not found"), std::string::npos) << "a module that does not compile was found: " << err;
    EXPECT_EQ(run("require('empty')"), "");
    EXPECT_NE(run("require('nowhere')").find("module 'nowhere' not found"), std::string::npos);
}

TEST_F(ModuleLoaderTest, EncipheredModuleFilesAreDeciphered)
{
    luatest::writeFile(dir + "/key", "module-key");
    luatest::writeFile(dir + "/plain.tmp", "return 'deciphered'");
    ASSERT_EQ(luatest::runIn(dir, luatest::pythonHelper("xxtea_reference.py") + " encrypt key plain.tmp cipher.tmp"),
              0);
    luatest::writeFile(dir + "/src/secret.lua", "01" + luatest::readFile(dir + "/cipher.tmp"));
    stack->setXXTEAKeyAndSign("module-key", "01");
    ASSERT_EQ(run("package.path = 'src/?.lua'"), "");
    EXPECT_EQ(eval("require('secret')"), "deciphered");
    // addSearchPath takes effect at the next require.
    luatest::writeFile(dir + "/extra/late.lua", "return 'late'");
    stack->addSearchPath("extra");
    EXPECT_EQ(eval("require('late')"), "late");
}

} // namespace
