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
    EXPECT_EQ(eval("require('x.luac.y')"), "x");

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
