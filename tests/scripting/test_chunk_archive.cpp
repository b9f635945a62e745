// Script chunks and chunk archives through the real file utilities: plain
// source, LuaJIT bytecode, enciphered chunks (made by an independent cipher),
// and archives made by Info-ZIP zip in the plain, signed and scrambled forms.
#include "LuaTestSupport.h"

#include "talp/platform/FileUtilsLinux.h"
#include "talp/scripting/lua-bindings/manual/ScrambledPackage.h"

namespace {

const char* const kTestKey = "chunk-test-key";

class ChunkArchiveTest : public luatest::LuaStackTest
{
protected:
    void SetUp() override
    {
        LuaStackTest::SetUp();
        dir = luatest::makeTempDir("chunks");
        fileUtils = static_cast<talp::FileUtilsLinux*>(talp::FileUtils::getInstance());
        ASSERT_NE(fileUtils, nullptr);
        oldBundle = fileUtils->getBundlePath();
        fileUtils->setBundlePath(dir);
        luatest::writeFile(dir + "/key", kTestKey);
    }

    void TearDown() override
    {
        fileUtils->setBundlePath(oldBundle);
        luatest::removeDir(dir);
        LuaStackTest::TearDown();
    }

    // The bytes enciphered by the reference implementation, with the sign in front.
    std::string signedBytes(const std::string& plain, const std::string& keyFile = "key")
    {
        luatest::writeFile(dir + "/plain.tmp", plain);
        EXPECT_EQ(luatest::runIn(dir, luatest::pythonHelper("xxtea_reference.py") + " encrypt " + keyFile +
                                          " plain.tmp cipher.tmp"),
                  0);
        return "01" + luatest::readFile(dir + "/cipher.tmp");
    }

    int load(const std::string& bytes, const char* name)
    {
        return stack->loadScriptChunk(L, bytes.data(), int(bytes.size()), name);
    }

    // Makes folder `entries` into an archive with Info-ZIP zip, entries in the given order.
    std::string zipEntries(const std::string& zipName, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::string sub = dir + "/entries-" + zipName;
        std::string names;
        for (const auto& e : entries) {
            luatest::writeFile(sub + "/" + e.first, e.second);
            names += " '" + e.first + "'";
        }
        EXPECT_EQ(luatest::runIn(sub, "zip -q -X ../" + zipName + names), 0);
        return dir + "/" + zipName;
    }

    std::string preloaded(const char* name)
    {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_getfield(L, -1, name);
        std::string t = lua_typename(L, lua_type(L, -1));
        lua_pop(L, 3);
        return t;
    }

    std::string dir;
    std::string oldBundle;
    talp::FileUtilsLinux* fileUtils = nullptr;
};

TEST_F(ChunkArchiveTest, EncipheredChunkDeciphersAndRuns)
{
    stack->setXXTEAKeyAndSign(kTestKey, "01");
    std::string bytes = signedBytes("answer = 6 * 7");
    ASSERT_EQ(load(bytes, "secret.lua"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(eval("answer"), "42");

    // Without deciphering enabled the same bytes are compiled as they are, and fail.
    stack->setXXTEAKeyAndSign(kTestKey, "");
    EXPECT_NE(load(bytes, "secret.lua"), 0);
    lua_settop(L, 0);
}

TEST_F(ChunkArchiveTest, ChunkThatDoesNotDecipherIsALoadError)
{
    stack->setXXTEAKeyAndSign("another key", "01");
    testing::internal::CaptureStdout();
    EXPECT_NE(load(signedBytes("answer = 1"), "scripts/app.lua"), 0);
    std::string logged = testing::internal::GetCapturedStdout();
    std::string msg = lua_tostring(L, -1);
    EXPECT_NE(msg.find("scripts/app.lua"), std::string::npos) << msg;
    EXPECT_NE(logged.find("scripts/app.lua"), std::string::npos);
    EXPECT_EQ(logged.find("another key"), std::string::npos); // the key is never logged
    lua_settop(L, 0);

    stack->setXXTEAKeyAndSign(kTestKey, "01");
    std::string damaged = signedBytes("answer = 1");
    damaged.resize(damaged.size() - 3); // a cut block: the length word no longer fits
    EXPECT_NE(load(damaged, "cut.lua"), 0);
    lua_settop(L, 0);
    EXPECT_NE(load("01", "only-sign.lua"), 0);
    lua_settop(L, 0);

    // An enciphered empty chunk is still an empty chunk.
    EXPECT_EQ(load(signedBytes(""), "empty.lua"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
    // A chunk shorter than the sign is plain.
    stack->setXXTEAKeyAndSign(kTestKey, "0123456789");
    EXPECT_EQ(load("x=1", "short.lua"), 0);
    lua_settop(L, 0);
}

TEST_F(ChunkArchiveTest, PlainSourceAndBytecodeLoad)
{
    luatest::writeFile(dir + "/src.lua", "value = 'from source'");
    luatest::writeFile(dir + "/bc.lua", "value = 'from bytecode'");
    ASSERT_EQ(luatest::runIn(dir, "luajit -b bc.lua bc.luac"), 0);
    std::string bytecode = luatest::readFile(dir + "/bc.luac");
    ASSERT_EQ(bytecode.compare(0, 3, "\x1bLJ"), 0);

    stack->setXXTEAKeyAndSign(kTestKey, "01");
    EXPECT_EQ(stack->executeScriptFile("src.lua"), 0);
    EXPECT_EQ(eval("value"), "from source");
    EXPECT_EQ(stack->executeScriptFile("bc.luac"), 0);
    EXPECT_EQ(eval("value"), "from bytecode");
    EXPECT_EQ(stack->executeScriptFile("missing.lua"), 0);
    stack->clean();

    // Bytecode may also travel enciphered.
    ASSERT_EQ(load(signedBytes(bytecode), "bc"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_EQ(eval("value"), "from bytecode");
}

TEST_F(ChunkArchiveTest, PlainArchiveFillsPreloadAndRequireFindsIt)
{
    std::string zip = zipEntries("plain.zip", {{"app.main", "return {name = 'main'}"},
                                               {"framework.protobuf.pb", "return 'pb'"},
                                               {"app.framework.protobuf.x", "return 'x'"},
                                               {"empty", ""},
                                               {"bad", "this does not compile"},
                                               {"zlater", "return 'later'"}});
    EXPECT_TRUE(stack->loadChunkArchive("plain.zip"));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("require('app.main').name"), "main");
    EXPECT_EQ(eval("require('pb')"), "pb");
    EXPECT_EQ(preloaded("framework.protobuf.pb"), "nil");
    // Only a leading prefix is cut.
    EXPECT_EQ(preloaded("app.framework.protobuf.x"), "function");
    EXPECT_EQ(preloaded("buf.x"), "nil");
    EXPECT_EQ(preloaded("empty"), "nil");
    EXPECT_EQ(preloaded("bad"), "nil");
    EXPECT_EQ(eval("require('zlater')"), "later");
    (void)zip;
}

TEST_F(ChunkArchiveTest, SignedArchiveAndEncipheredEntries)
{
    stack->setXXTEAKeyAndSign(kTestKey, "01");
    // An entry may itself be enciphered inside a plain archive.
    std::string inner = signedBytes("return 'inner secret'");
    std::string zip = zipEntries("mixed.zip", {{"inner", inner}, {"outer", "return 'outer'"}});
    std::string zipBytes = luatest::readFile(zip);
    luatest::writeFile(dir + "/signed.zip", signedBytes(zipBytes));

    EXPECT_TRUE(stack->loadChunkArchive("signed.zip"));
    EXPECT_EQ(eval("require('inner')"), "inner secret");
    EXPECT_EQ(eval("require('outer')"), "outer");

    // A signed archive under the wrong key opens nothing and adds nothing.
    ASSERT_EQ(run("package.preload.inner = nil; package.loaded.inner = nil"), "");
    stack->setXXTEAKeyAndSign("wrong", "01");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stack->loadChunkArchive("signed.zip"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(preloaded("inner"), "nil");
}

TEST_F(ChunkArchiveTest, MissingAndBrokenArchives)
{
    EXPECT_FALSE(stack->loadChunkArchive("nothing.zip"));
    luatest::writeFile(dir + "/junk.zip", "not a zip archive at all");
    EXPECT_FALSE(stack->loadChunkArchive("junk.zip"));
    EXPECT_EQ(lua_gettop(L), 0);

    EXPECT_EQ(stack->loadChunkArchiveFromStack(L), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    lua_newtable(L); // not a name: a missing archive
    lua_pushnil(L);
    EXPECT_EQ(stack->loadChunkArchiveFromStack(L), 1);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_settop(L, 0);

    // A tag at the end with a length byte of 7 is no scrambled package: read as a zip.
    std::string zip = zipEntries("tail.zip", {{"tailmod", "return 'tail'"}});
    std::string bytes = luatest::readFile(zip);
    std::string tailed = bytes + std::string(7, 'k') + std::string(1, '\x07') + "LUZ\x01";
    luatest::writeFile(dir + "/tailed.zip", tailed);
    EXPECT_FALSE(talp::ScrambledPackage::isPackage((const unsigned char*)tailed.data(), tailed.size()));
    EXPECT_TRUE(stack->loadChunkArchive("tailed.zip"));
    EXPECT_EQ(eval("require('tailmod')"), "tail");
}

TEST_F(ChunkArchiveTest, ScrambledPackageLoads)
{
    std::string zip = zipEntries("inner.zip", {{"scr.one", "return 'one'"}, {"scr.two", "return 'two'"}});
    ASSERT_EQ(luatest::runIn(dir, luatest::pythonHelper("scramble_package.py") +
                                      " inner.zip 0a1b2c3d4e5f60718293a4b5c6 pkg.bin"),
              0);
    std::string pkg = luatest::readFile(dir + "/pkg.bin");
    ASSERT_TRUE(talp::ScrambledPackage::isPackage((const unsigned char*)pkg.data(), pkg.size()));
    EXPECT_TRUE(stack->loadChunkArchive("pkg.bin"));
    EXPECT_EQ(eval("require('scr.one') .. require('scr.two')"), "onetwo");
}

TEST_F(ChunkArchiveTest, ChunkNameMappingReplacesAnEntry)
{
    zipEntries("mapped.zip", {{"mod.a", "return 'from archive'"}, {"mod.b", "return 'b'"}});
    luatest::writeFile(dir + "/patch/a.lua", "return 'from patch'");
    luatest::writeFile(dir + "/patch/empty.lua", "");
    stack->setChunkNameMapping("mod.a", "patch/a.lua");
    stack->setChunkNameMapping("mod.b", "patch/empty.lua"); // empty file: the entry stays
    EXPECT_TRUE(stack->loadChunkArchive("mapped.zip"));
    EXPECT_EQ(eval("require('mod.a')"), "from patch");
    EXPECT_EQ(eval("require('mod.b')"), "b");
}

TEST(ScrambledPackage, RecognisedOnlyWithBothTagsAndAPlausibleKeyLength)
{
    const std::string tag = "LUZ\x01";
    auto package = [&](const std::string& lead, size_t body, unsigned char n) {
        return lead + std::string(body, 'b') + std::string(n, 'k') + std::string(1, char(n)) + tag;
    };
    struct Case
    {
        std::string bytes;
        bool isPackage;
    } cases[] = {
        {package(tag, 4, 8), true},
        {package(tag, 4, 7), false},          // key length under 8
        {package("PK\x03\x04", 4, 8), false}, // no leading tag
        {package(tag, 0, 8), false},          // empty body: n + 9 is not below the size
        {tag + tag, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(talp::ScrambledPackage::isPackage((const unsigned char*)c.bytes.data(), c.bytes.size()), c.isPackage)
            << c.bytes.size();

    // The stored key is interleaved: even positions from the front, odd ones from the back.
    std::string stored = "aHbGcFdE";
    std::string bytes = tag + "body" + stored + std::string(1, char(8)) + tag;
    auto key = talp::ScrambledPackage::packageKey((const unsigned char*)bytes.data(), bytes.size());
    EXPECT_EQ(std::string(key.begin(), key.end()), "abcdEFGH");
}

} // namespace
