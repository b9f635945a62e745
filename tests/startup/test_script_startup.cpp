// The script start-up on a test bundle: globals before main, the protected require and
// the script-ready flag, the signed update archive winning, and the crash report.
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/startup/AppDelegate.h"
#include "game/Classes/startup/CrashReporter.h"
#include "game/Classes/startup/LuaCallStack.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/platform/FileUtils.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "tests/startup/StartupFiles.h"
#include "tests/support/MemoryBound.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace startup_test;

namespace {

// Built once per process from its id, so test programs running side by side keep separate folders.
// A child that EXPECT_EXIT forks inherits the finished string and writes its report where the
// parent looks for it.
std::string g_root = std::string(TALP_TEST_BINARY_DIR) + "/startup_bundle-" + std::to_string(getpid());

// Gives each test a fresh folder tree, a cleared script-ready flag and a new Lua state. FileUtils,
// the flag and the crash report's Lua pointer are shared by the whole process, so SetUp and
// TearDown put them back instead of relying on the previous test.
class ScriptStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old tree goes first: an archive or signature left by one test would change which
        // scripts the next one runs.
        std::system(("rm -rf '" + g_root + "' && mkdir -p '" + g_root + "/bundle/src' '" + g_root + "/bundle/res' '" +
                     g_root + "/writable'")
                        .c_str());
        auto* fu = talp::FileUtils::getInstance();
        fu->setSearchPaths({g_root + "/bundle/"});
        fu->setWritablePath((g_root + "/writable/").c_str());
        // The file singleton outlives each test while the files under the same paths change, so
        // what it remembered must go before a new lookup.
        fu->purgeCachedEntries();
        scriptReadyFlag().store(false);
        stack = talp::LuaStack::create();
        // The reference taken here is the one TearDown gives back. Without it the stack would not
        // be held for the length of the test.
        stack->retain();
        L = stack->getLuaState();
    }
    void TearDown() override
    {
        // Cleared before the release, so the crash reporter is not left pointing at a Lua state
        // that may just have been closed.
        crashReportLuaState().store(nullptr);
        stack->release();
    }
    // Reads a Lua global as text: strings and numbers as they are, an unset one as "nil", and
    // other types, booleans included, as "?". Scripts therefore pass booleans through tostring
    // first.
    std::string global(const char* name)
    {
        lua_getglobal(L, name);
        // The text is copied into v before the pop, because Lua may free a string once it is off
        // the stack.
        std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : (lua_isnil(L, -1) ? "nil" : "?");
        lua_pop(L, 1);
        return v;
    }

    talp::LuaStack* stack = nullptr;
    // Borrowed from stack, so it must not be used after TearDown releases that.
    lua_State* L = nullptr;
};

TEST_F(ScriptStartup, MainSeesTheGlobalsAndSetsTheFlag)
{
    // The script folds its checks into one string, since they have to be made while main runs.
    // Comparing the last #BUNDLE_SRC characters of package.path shows that the bundle's entry
    // comes at its end.
    writeFile(g_root + "/bundle/src/main.lua", R"(
        SEEN = table.concat({
            tostring(WRITABLEPATH:sub(-5) == 'upts/'),
            tostring(package.path:sub(-#BUNDLE_SRC) == BUNDLE_SRC),
            tostring(string.gfind == string.gmatch),
            tostring(math.mod == math.fmod),
            TALP_ENGINE_VERSION, tostring(USE_ARM64), getVersionName()}, ',')
        READY_DURING_MAIN = 'unknown'
    )");
    // The leading semicolon is part of the comparison: it shows the bundle folder is an entry of
    // its own and not the tail of a longer path.
    const std::string bundleSrc = ";" + g_root + "/bundle/src/?.lua";
    // Set before runScripts, because main.lua reads BUNDLE_SRC as it runs.
    lua_pushlstring(L, bundleSrc.data(), bundleSrc.size());
    lua_setglobal(L, "BUNDLE_SRC");
    EXPECT_TRUE(AppDelegate::runScripts(L));
    EXPECT_EQ(global("SEEN"), "true,true,true,true,1.3.5-334,true,1.3.5-334");
    EXPECT_TRUE(scriptReadyFlag().load());
    EXPECT_EQ(global("WRITABLEPATH"), g_root + "/writable/upts/");
    // SetUp makes only the writable folder, so finding upts below it shows that start-up created
    // it.
    struct stat st;
    EXPECT_EQ(stat((g_root + "/writable/upts").c_str(), &st), 0);
}

TEST_F(ScriptStartup, WritablePathIsAValueNotSource)
{
    // A quote and a newline in the folder name must not become script text.
    auto* fu = talp::FileUtils::getInstance();
    std::string odd = g_root + "/wr\"it\nable/";
    // Inside single quotes the shell takes the double quote and the newline literally, so the
    // folder gets exactly the name held in odd.
    std::system(("mkdir -p '" + odd + "'").c_str());
    fu->setWritablePath(odd.c_str());
    writeFile(g_root + "/bundle/src/main.lua", "SEEN = WRITABLEPATH");
    const bool ran = AppDelegate::runScripts(L);
    // Put back before the checks, as the path belongs to the shared singleton and not to this
    // test.
    fu->setWritablePath((g_root + "/writable/").c_str());
    EXPECT_TRUE(ran);
    EXPECT_EQ(global("WRITABLEPATH"), odd + "upts/");
    EXPECT_EQ(global("SEEN"), odd + "upts/");
}

// Filled by the log forwarders below. Their lambdas capture nothing, so the lines have to go to a
// global; each test clears it before installing its forwarder.
std::vector<std::string> g_logged;

TEST_F(ScriptStartup, ScriptPathsAreTheBundlesNotTheWorkingFolders)
{
    // A main.lua where the program is started from must not run instead of the bundle's.
    const std::string elsewhere = g_root + "/elsewhere";
    std::system(("mkdir -p '" + elsewhere + "/src'").c_str());
    writeFile(elsewhere + "/main.lua", "WHICH = 'working folder'");
    writeFile(elsewhere + "/src/main.lua", "WHICH = 'working folder src'");
    // Keeps a value that is already set, so a working folder script that ran earlier would still
    // show in WHICH.
    writeFile(g_root + "/bundle/src/main.lua", "WHICH = WHICH or 'bundle'");
    char previous[4096];
    // The working folder belongs to the whole process. It is saved here and restored before the
    // checks on the result, so a failure there cannot leave later tests in the wrong place.
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    const bool ran = AppDelegate::runScripts(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    const std::string path = lua_tostring(L, -1);
    // The path string now lies on top of the package table, which moved the table from -1 to -2.
    // The pop of three below removes the table and both strings.
    lua_getfield(L, -2, "cpath");
    const std::string cpath = lua_tostring(L, -1);
    lua_pop(L, 3);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(global("WHICH"), "bundle");
    // Every entry is absolute, so Lua's own loaders never look in the working folder.
    for (const std::string& list : {path, cpath}) {
        size_t begin = 0;
        // Walks the list one entry at a time: in "/a/?.lua;/b/?.lua" the first entry ends at 8 and
        // the next begins at 9. An empty entry fails too, because begin then stands on a semicolon
        // instead of a slash.
        while (begin < list.size()) {
            size_t end = list.find(';', begin);
            if (end == std::string::npos) end = list.size();
            EXPECT_EQ(list[begin], '/') << list.substr(begin, end - begin);
            begin = end + 1;
        }
    }
}

TEST_F(ScriptStartup, SyntaxErrorInMainIsReportedWithFileAndLine)
{
    writeFile(g_root + "/bundle/src/main.lua", "local a = 1\nlocal b = = 2\n");
    g_logged.clear();
    talp::setLogForwarder([](const char* text) { g_logged.emplace_back(text); });
    const bool ran = AppDelegate::runScripts(L);
    talp::setLogForwarder(nullptr);
    EXPECT_FALSE(ran);
    // The lines are joined before the search, so the checks hold however the message is divided
    // between log calls.
    std::string all;
    for (const std::string& line : g_logged)
        all += line;
    // Lua names a chunk loaded from a string as [string "name"], which is why a quote and a
    // bracket stand between the file name and the line.
    EXPECT_NE(all.find("src/main.lua\"]:2:"), std::string::npos) << all;
    // A main.lua that exists but does not parse must not be reported as a missing module.
    EXPECT_EQ(all.find("not found"), std::string::npos) << all;
}

TEST_F(ScriptStartup, FailingMainLeavesTheFlagClear)
{
    writeFile(g_root + "/bundle/src/main.lua", "error('main broke')");
    EXPECT_FALSE(AppDelegate::runScripts(L));
    EXPECT_FALSE(scriptReadyFlag().load());
    char buf[256];
    // The state is supplied on purpose: with a valid pointer in place, the clear flag alone must
    // keep the call stack from being read.
    crashReportLuaState().store(L);
    luaCallStackText(buf, sizeof(buf));
    EXPECT_STREQ(buf, "Lua runtime not ready");
}

TEST_F(ScriptStartup, UpdateArchiveWinsOverTheBundleCopy)
{
    // Only the bundle holds an archive here and there is no loose main.lua, so the value of WHICH
    // can come from nowhere but the archive.
    makeArchive(g_root + "/bundle/res/upt64.zip", "bundle");
    EXPECT_EQ(AppDelegate::chooseScriptArchive(), "res/upt64.zip");
    EXPECT_TRUE(AppDelegate::runScripts(L));
    EXPECT_EQ(global("WHICH"), "bundle");
}

// An Ed25519 key pair made for the test: the public half as 64 hex digits, and a signer.
class TestSigningKey
{
public:
    // Makes a new random key for each object, so two objects stand for two different signers. If a
    // step fails _key stays null, publicHex returns an empty string, and the test's size check
    // stops it there.
    TestSigningKey()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigningKey() { EVP_PKEY_free(_key); }
    std::string publicHex() const
    {
        unsigned char raw[32];
        size_t len = sizeof(raw);
        if (!_key || EVP_PKEY_get_raw_public_key(_key, raw, &len) != 1) return "";
        static const char* digits = "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < len; ++i) {
            // High half first, then the low half: the byte 0xa7 gives 'a' (10) and then '7'. The
            // 32 raw bytes become 64 digits.
            hex += digits[raw[i] >> 4];
            hex += digits[raw[i] & 15];
        }
        return hex;
    }
    // Returns the raw 64-byte signature, or an empty string when a step fails.
    std::string sign(const std::string& data) const
    {
        unsigned char sig[64];
        size_t len = sizeof(sig);
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so no digest is named and the data is signed in one call.
        // On entry len holds the room in sig, and afterwards the bytes written.
        bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, _key) == 1 &&
                  EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
        EVP_MD_CTX_free(ctx);
        return ok ? std::string(reinterpret_cast<char*>(sig), len) : "";
    }

private:
    // Owned by this object and freed in its destructor, so the tests keep their keys as const
    // locals and do not copy them.
    EVP_PKEY* _key = nullptr;
};

TEST_F(ScriptStartup, UpdateArchiveIsUsedOnlyWhenItsSignatureVerifies)
{
    // Anyone who can write the writable folder must not be able to replace the game's code.
    const TestSigningKey key;
    const TestSigningKey otherKey;
    // Stops the test early if no key could be made; the cases below would otherwise be refused for
    // the wrong reason.
    ASSERT_EQ(key.publicHex().size(), 64u);
    const std::string updated = AppDelegate::updateFolder() + "res/upt64.zip";
    makeArchive(g_root + "/bundle/res/upt64.zip", "bundle");
    std::system(("mkdir -p '" + AppDelegate::updateFolder() + "res'").c_str());
    makeArchive(updated, "update");
    const std::string archive = readFile(updated);
    ASSERT_FALSE(archive.empty());
    std::string altered = archive;
    // Flips one bit in the middle. The length stays the same, so only checking the signature can
    // tell the two archives apart.
    altered[altered.size() / 2] ^= 1;
    std::string badHex = key.publicHex();
    // Still 64 characters long, so this case reaches the check on the digits and not just the one
    // on the length.
    badHex[0] = 'x';
    struct Case
    {
        const char* what;
        // Handed to chooseScriptArchive as the build's key; empty stands for a build without one.
        std::string keyHex;
        bool withSignature;
        std::string signature;
        std::string contents;
        bool used;
        // Part of the reason that must be logged when the archive is refused, or null when it is
        // used.
        const char* logged;
    } cases[] = {
        {"signed", key.publicHex(), true, key.sign(archive), archive, true, nullptr},
        {"no key in the build", "", true, key.sign(archive), archive, false, "no update public key"},
        {"key is not hex", badHex, true, key.sign(archive), archive, false, "not 64 hex digits"},
        {"no signature file", key.publicHex(), false, "", archive, false, "no signature file"},
        {"altered archive", key.publicHex(), true, key.sign(archive), altered, false, "does not match"},
        {"signed by another key", key.publicHex(), true, otherKey.sign(archive), archive, false, "does not match"},
        {"short signature", key.publicHex(), true, key.sign(archive).substr(0, 63), archive, false, "not 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for every case, since the altered archive of one case must not carry over
        // into the next.
        writeFile(updated, c.contents);
        // Removed first, so the case without a signature does not find the one left by the case
        // before it.
        std::remove((updated + ".sig").c_str());
        if (c.withSignature) writeFile(updated + ".sig", c.signature);
        talp::FileUtils::getInstance()->purgeCachedEntries();
        g_logged.clear();
        talp::setLogForwarder([](const char* text) { g_logged.emplace_back(text); });
        const std::string chosen = AppDelegate::chooseScriptArchive(c.keyHex);
        talp::setLogForwarder(nullptr);
        EXPECT_EQ(chosen, c.used ? updated : std::string("res/upt64.zip"));
        if (c.logged) {
            // One line exactly, whatever the outcome: a refusal gives its reason and the path, and
            // an accepted archive is logged as verified.
            ASSERT_EQ(g_logged.size(), 1u);
            EXPECT_NE(g_logged[0].find(c.logged), std::string::npos) << g_logged[0];
            EXPECT_NE(g_logged[0].find(updated), std::string::npos) << g_logged[0];
        } else {
            ASSERT_EQ(g_logged.size(), 1u);
            EXPECT_EQ(g_logged[0].find("Script archive " + updated + " verified"), 0u) << g_logged[0];
        }
    }

    // This build has no update key: start-up runs the bundle's scripts.
    writeFile(updated, archive);
    // The signature is valid, so it is the missing key alone that keeps start-up on the bundle's
    // scripts.
    writeFile(updated + ".sig", key.sign(archive));
    talp::FileUtils::getInstance()->purgeCachedEntries();
    EXPECT_TRUE(AppDelegate::runScripts(L));
    EXPECT_EQ(global("WHICH"), "bundle");
    // The chosen archive is what start-up loads.
    ASSERT_TRUE(stack->loadChunkArchive(AppDelegate::chooseScriptArchive(key.publicHex()).c_str()));
    // runScripts has already loaded main, and require would hand back that result without running
    // anything. Clearing the entry makes it look in the newly loaded archive.
    ASSERT_EQ(luaL_dostring(L, "package.loaded.main = nil require 'main'"), 0);
    EXPECT_EQ(global("WHICH"), "update");

    // What runs is what was checked: an archive swapped in after the check is not read.
    std::string verified;
    // The second argument receives the very bytes that were verified. Loading those from memory,
    // and not the file again, is what makes the later swap harmless.
    EXPECT_EQ(AppDelegate::chooseScriptArchive(key.publicHex(), &verified), updated);
    EXPECT_EQ(verified, archive);
    makeArchive(updated, "swapped");
    ASSERT_TRUE(
        stack->loadChunkArchiveData(reinterpret_cast<const unsigned char*>(verified.data()), verified.size(), updated));
    ASSERT_EQ(luaL_dostring(L, "package.loaded.main = nil require 'main'"), 0);
    EXPECT_EQ(global("WHICH"), "update");
    // Starts non-empty to show that a refusal clears the output, so a caller cannot take old bytes
    // for a verified archive.
    std::string none = "left over";
    EXPECT_EQ(AppDelegate::chooseScriptArchive("", &none), "res/upt64.zip");
    EXPECT_TRUE(none.empty());
}

TEST_F(ScriptStartup, HugeUpdateArchiveIsRefusedUnread)
{
    // Bounded: an archive read would take 2 GiB.
    talp::test::MemoryBound bound("a huge update archive", size_t(512) << 20);
    // A 2 GiB sparse file with a signature of the right size: refused by its size, not read.
    const TestSigningKey key;
    const std::string updated = AppDelegate::updateFolder() + "res/upt64.zip";
    std::system(("mkdir -p '" + AppDelegate::updateFolder() + "res'").c_str());
    // Has the right length, so the refusal cannot come from the signature's size and must come
    // from the archive's.
    writeFile(updated + ".sig", std::string(64, 's'));
    // truncate does not create a file, so an empty one has to exist before it is stretched.
    writeFile(updated, "");
    ASSERT_EQ(truncate(updated.c_str(), off_t(2) << 30), 0);
    // ru_maxrss is the highest memory use so far, so the difference between the two readings is
    // growth beyond the earlier peak.
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    g_logged.clear();
    talp::setLogForwarder([](const char* text) { g_logged.emplace_back(text); });
    const std::string chosen = AppDelegate::chooseScriptArchive(key.publicHex());
    talp::setLogForwarder(nullptr);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    // Deleted before the checks, so a failing one does not leave the huge file behind.
    std::remove(updated.c_str());
    EXPECT_EQ(chosen, "res/upt64.zip");
    ASSERT_EQ(g_logged.size(), 1u);
    // The limit is 512 MiB, and the file is four times that.
    EXPECT_NE(g_logged[0].find("not used (it is larger than 536870912 bytes)"), std::string::npos) << g_logged[0];
    // The peak memory of the process grew by far less than the file (kilobytes).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

int crashNow(lua_State*)
{
    // raise signals the calling thread, so the handler runs while this function and its Lua
    // callers are still on the Lua stack.
    std::raise(SIGSEGV);
    return 0;
}

TEST_F(ScriptStartup, CallStackTextNamesEachLevel)
{
    // No start-up runs in this test, so the flag and the state that luaCallStackText depends on
    // are set by hand.
    scriptReadyFlag().store(true);
    crashReportLuaState().store(L);
    // The text has to be taken from inside a call: once outer returns, the levels to be named are
    // gone.
    lua_register(L, "probe", [](lua_State* S) -> int {
        lua_pushstring(S, luaCallStackText().c_str());
        return 1;
    });
    // No tail calls: those leave no level behind.
    const char* code =
        "function inner() local t = probe() return t end\nfunction outer() local t = inner() return t end\n";
    ASSERT_EQ(luaL_loadbuffer(L, code, strlen(code), "@game.lua"), 0);
    lua_call(L, 0, 0);
    ASSERT_EQ(luaL_dostring(L, "TEXT = outer()"), 0);
    std::string text = global("TEXT");
    // Level 0 is the C function asking for the text, not the Lua function that called it.
    EXPECT_NE(text.find("[0] probe"), std::string::npos) << text;
    EXPECT_NE(text.find("] inner (@game.lua:1)"), std::string::npos) << text;
    EXPECT_LT(text.find("inner"), text.find("outer")); // innermost first
}

TEST_F(ScriptStartup, CallStackIsBounded)
{
    scriptReadyFlag().store(true);
    crashReportLuaState().store(L);
    lua_register(L, "probe", [](lua_State* S) -> int {
        char buf[65536];
        size_t n = formatLuaCallStack(S, buf, sizeof(buf), 8);
        lua_pushlstring(S, buf, n);
        return 1;
    });
    // The parentheses round r(n - 1) prevent a tail call, so the calls for n = 50 down to 1 all
    // stay on the stack, far more than the 8 levels allowed.
    ASSERT_EQ(luaL_dostring(L, "local function r(n) if n == 0 then return probe() end return (r(n - 1)) end "
                               "TEXT = r(50)"),
              0);
    std::string text = global("TEXT");
    // Levels 0 to 7 are printed, level 8 is not, and the dots show that more were left out.
    EXPECT_NE(text.find("[7] "), std::string::npos);
    EXPECT_EQ(text.find("[8] "), std::string::npos);
    EXPECT_NE(text.find("...\n"), std::string::npos);
    char tiny[16];
    // The returned length stays below the buffer's size, which leaves room for the terminating
    // zero.
    EXPECT_LT(formatLuaCallStack(L, tiny, sizeof(tiny)), sizeof(tiny));
}

TEST_F(ScriptStartup, CrashWritesTheReportWithTheScriptStack)
{
    std::string folder = g_root + "/writable/";
    std::remove((folder + "crash_report.txt").c_str());
    // The block runs in a child process, so its handlers, flag and crash do not touch this one;
    // only the report file comes back. Should the crash not kill the child, exit(0) makes the
    // check fail.
    EXPECT_EXIT(
        {
            scriptReadyFlag().store(true);
            crashReportLuaState().store(L);
            CrashReporter::install(folder);
            lua_register(L, "crashNow", crashNow);
            luaL_loadbuffer(L, "function boom() crashNow() end\nboom()\n", 37, "@crash.lua");
            lua_pcall(L, 0, 0, 0);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string report = readFile(folder + "crash_report.txt");
    EXPECT_NE(report.find("Exception: SIGSEGV\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Thread: the script thread\nNative Stack:\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Lua Stack:\n[0] crashNow"), std::string::npos) << report;
    EXPECT_NE(report.find("boom (@crash.lua:1)"), std::string::npos) << report;
    EXPECT_NE(report.find("Timestamp: "), std::string::npos) << report;
}

// The calling thread's id, where the test reads it back, as the report names it.
void writeOwnId(const std::string& path)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller goes on to fault. The number is the kernel's thread id, not the value of
    // std::thread::id.
    std::ofstream(path) << static_cast<long>(syscall(SYS_gettid)) << "\n";
}

// Drops the newline that writeOwnId adds, so the id can be compared directly with the one in the
// report.
std::string idLine(const std::string& path)
{
    std::string id = readFile(path);
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    return id;
}

void faultOnThisThread()
{
    // Read back through a volatile pointer: the compiler cannot see the null and drop the write.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Deep enough never to end by itself: only the end of the thread's stack stops it.
volatile int g_overflowLimit = 1 << 30;

// Every call keeps at least 1 KiB on the stack, so an 8 MiB stack ends within 8192 calls, long
// before the limit. The limit is volatile so that the compiler cannot work out the depth.
int overflowTheStack(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_overflowLimit) return frame[0];
    // Adding frame[0] after the call leaves work to do on return, so the recursion cannot be
    // turned into a loop that uses no stack.
    return overflowTheStack(depth + 1) + frame[0];
}

// A whole report of a fault off the script thread: the head, the thread line with the faulting
// thread's id (one of `ids`), native frames one line each, the script part, the time stamp.
void expectWholeWorkerReport(const std::string& report, const std::vector<std::string>& ids)
{
    const std::string head = "Exception: SIGSEGV\nReason: fatal signal 11\nThread: ";
    // A search from the back that starts at 0 can match only at 0, so this tests that the report
    // begins with head.
    ASSERT_EQ(report.rfind(head, 0), 0u) << report;
    const size_t idEnd = report.find('\n', head.size());
    ASSERT_NE(idEnd, std::string::npos) << report;
    const std::string id = report.substr(head.size(), idEnd - head.size());
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "thread line: " << id << "\n" << report;
    EXPECT_EQ(report.find("the script thread"), std::string::npos) << report;
    const size_t native = report.find("\nNative Stack:\n");
    const size_t lua = report.find("Lua Stack:\nnot read: the fault is on another thread\n");
    // The searched text starts with the newline that ends the thread line, so equal positions mean
    // nothing stands between the two parts.
    ASSERT_EQ(native, idEnd) << report;
    ASSERT_NE(lua, std::string::npos) << report;
    const size_t frame = report.find("[0x", native);
    // When no frame is found the position is npos, the largest value, so this check fails then as
    // well.
    EXPECT_LT(frame, lua) << report;
    const size_t stamp = report.find("\nTimestamp: ", lua);
    ASSERT_NE(stamp, std::string::npos) << report;
    // "\nTimestamp: " is 12 characters long, so this is everything after it.
    const std::string seconds = report.substr(stamp + 12);
    EXPECT_GT(seconds.size(), 1u) << report;
    // The first character that is not a digit must be the last one: in "1700000000\n" that is
    // position 10 of 11 characters. Nothing may follow the time stamp, such as lines from a second
    // thread.
    EXPECT_EQ(seconds.find_first_not_of("0123456789"), seconds.size() - 1) << report;
    EXPECT_EQ(seconds.back(), '\n') << report;
}

TEST_F(ScriptStartup, CrashOnAnotherThreadWritesTheSignalAndItsFrames)
{
    // The script thread keeps running Lua meanwhile: its stack must not be read from here.
    std::string folder = g_root + "/writable/";
    std::remove((folder + "crash_report.txt").c_str());
    const std::string idFile = folder + "worker_id";
    EXPECT_EXIT(
        {
            scriptReadyFlag().store(true);
            crashReportLuaState().store(L);
            CrashReporter::install(folder);
            std::thread worker([idFile] {
                // The id must be on disk first, as nothing after the fault runs.
                writeOwnId(idFile);
                faultOnThisThread();
            });
            luaL_dostring(L, "local i = 0 while true do i = i + 1 end");
            worker.join();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::string report = readFile(folder + "crash_report.txt");
    const std::string id = idLine(idFile);
    ASSERT_FALSE(id.empty());
    EXPECT_NE(id, std::to_string(static_cast<long>(syscall(SYS_gettid))));
    expectWholeWorkerReport(report, {id});
}

struct WorkerFault
{
    // Also becomes the end of the test's name, so it must be unique and use only letters, digits
    // and underscores.
    const char* name;
    // Threads the engine starts, which fault at the same moment.
    int threads;
    // Each overflows its own stack instead of writing through a null pointer.
    bool overflow;
    // Runs of the process: a cut report showed in about half the runs before the writer was
    // held until the others had faulted.
    int runs;
};

void PrintTo(const WorkerFault& c, std::ostream* os)
{
    *os << c.name;
}

const WorkerFault kWorkerFaults[] = {
    {"two_threads_at_once", 2, false, 6},
    {"stack_overflow", 1, true, 1},
    {"two_stack_overflows_at_once", 2, true, 3},
};

// Threads inside the crash handler, and how many must be before the writer goes on.
std::atomic<int> g_inHandler{0};
// Set in the child before its threads start and only read after that, so a plain int will do. The
// counter above is raised by several threads at once and has to be atomic. Each run is a new
// child, so both start from zero.
int g_faultingThreads = 0;

// Holds the thread that writes the report after its first lines until every faulting thread
// has entered the handler: the others then fault while it writes, every run.
void holdTheWriterUntilAllFaulted(int stage)
{
    // Every thread entering the handler is counted here and goes straight on; the wait below is
    // for the later stage.
    if (stage == CrashReporter::kHandlerEntered) {
        ++g_inHandler;
        return;
    }
    // One millisecond per turn and at most 20000 turns, so the writer waits about 20 seconds and
    // then goes on even if a thread has not arrived. With a single faulting thread the count is
    // already reached and there is no wait.
    struct timespec tick = {0, 1000 * 1000};
    for (int waited = 0; waited < 20000 && g_inHandler.load() < g_faultingThreads; ++waited)
        nanosleep(&tick, nullptr);
}

// Starts the threads as the engine does; each says its id, then all fault together.
void faultOnEngineThreads(const WorkerFault& c, const std::vector<std::string>& idFiles)
{
    g_faultingThreads = c.threads;
    CrashReporter::setHandlerHook(holdTheWriterUntilAllFaulted);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < c.threads; ++i) {
        // ready and c are captured by reference, which holds because this function joins the
        // threads before it returns. Each thread gets its own copy of its path.
        workers.push_back(talp::startThread([&ready, &c, path = idFiles[size_t(i)]] {
            writeOwnId(path);
            ++ready;
            // Spins without sleeping, so the threads leave the loop close together and their
            // faults overlap.
            while (ready.load() < c.threads) {
            }
            if (c.overflow)
                overflowTheStack(0);
            else
                faultOnThisThread();
        }));
    }
    for (auto& w : workers)
        w.join();
}

// Takes the folders and Lua state from ScriptStartup and adds the parameter, so the fault cases
// run on the same set-up as the plain tests.
class WorkerFaultTest : public ScriptStartup, public ::testing::WithParamInterface<WorkerFault>
{
};

TEST_P(WorkerFaultTest, TheReportIsWholeAndTheProcessDiesOfTheFault)
{
    const WorkerFault& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.overflow) GTEST_SKIP() << "the sanitizers' runtimes take over a stack overflow";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    if (c.overflow) GTEST_SKIP() << "the sanitizers' runtimes take over a stack overflow";
#endif
#endif
    const std::string folder = g_root + "/writable/";
    for (int run = 0; run < c.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // The old report and ids are removed before each run, so a child that wrote nothing cannot
        // pass on the files of the run before.
        std::remove((folder + "crash_report.txt").c_str());
        std::vector<std::string> idFiles;
        for (int i = 0; i < c.threads; ++i) {
            idFiles.push_back(folder + "worker_id_" + std::to_string(i));
            std::remove(idFiles.back().c_str());
        }
        EXPECT_EXIT(
            {
                CrashReporter::install(folder);
                faultOnEngineThreads(c, idFiles);
                std::exit(0);
            },
            ::testing::KilledBySignal(SIGSEGV), "");
        // Read after the child has died. Either thread may be the one that wrote the report, so
        // every id is collected and the report has to name one of them.
        std::vector<std::string> ids;
        for (const std::string& path : idFiles)
            ids.push_back(idLine(path));
        expectWholeWorkerReport(readFile(folder + "crash_report.txt"), ids);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, WorkerFaultTest, ::testing::ValuesIn(kWorkerFaults),
                         [](const ::testing::TestParamInfo<WorkerFault>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
