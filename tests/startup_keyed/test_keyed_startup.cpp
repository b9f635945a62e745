// The start-up of a build whose update key is set: the update folder's archive runs only when
// its signature verifies, what runs are the bytes that were checked, and a huge file in its
// place is refused by its size before it is read.
#include "game/Classes/lua/ScriptReadyFlag.h"
#include "game/Classes/startup/AppDelegate.h"
#include "game/Classes/startup/ScriptArchiveSignature.h"
#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "tests/startup/StartupFiles.h"
#include "tests/support/MemoryBound.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace startup_test;

namespace {

// The private half of the key the program is built with.
const char* const kTestPrivateKeyHex = "12476c2b89017bcbc59ae577bcae00c6690ef49893b2e42c5a80ac4a79b9f6ba";

std::string g_root = std::string(TALP_TEST_BINARY_DIR) + "/keyed_bundle-" + std::to_string(getpid());

std::string hex(const unsigned char* bytes, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

EVP_PKEY* testKey()
{
    unsigned char raw[32];
    for (size_t i = 0; i < sizeof(raw); ++i)
        raw[i] = static_cast<unsigned char>(std::stoi(std::string(kTestPrivateKeyHex + 2 * i, 2), nullptr, 16));
    return EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw, sizeof(raw));
}

std::string sign(const std::string& data)
{
    EVP_PKEY* key = testKey();
    unsigned char sig[64];
    size_t len = sizeof(sig);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok ? std::string(reinterpret_cast<char*>(sig), len) : "";
}

std::vector<std::string> g_logged;
std::function<void(const std::string&)> g_onLog;

class KeyedStartup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::system(("rm -rf '" + g_root + "' && mkdir -p '" + g_root + "/bundle/src' '" + g_root + "/bundle/res' '" +
                     g_root + "/writable/upts/res'")
                        .c_str());
        auto* fu = talp::FileUtils::getInstance();
        fu->setSearchPaths({g_root + "/bundle/"});
        fu->setWritablePath((g_root + "/writable/").c_str());
        fu->purgeCachedEntries();
        scriptReadyFlag().store(false);
        stack = talp::LuaStack::create();
        stack->retain();
        L = stack->getLuaState();
        makeArchive(g_root + "/bundle/res/upt64.zip", "bundle");
        updated = AppDelegate::updateFolder() + "res/upt64.zip";
        makeArchive(updated, "update");
        archive = readFile(updated);
        g_logged.clear();
        g_onLog = nullptr;
        talp::setLogForwarder([](const char* text) {
            g_logged.emplace_back(text);
            if (g_onLog) g_onLog(text);
        });
    }
    void TearDown() override
    {
        talp::setLogForwarder(nullptr);
        g_onLog = nullptr;
        stack->release();
    }
    std::string which()
    {
        lua_getglobal(L, "WHICH");
        std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return v;
    }
    // The lines the start-up logged about the update archive.
    std::vector<std::string> archiveLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : g_logged)
            if (line.find("Script archive " + updated) != std::string::npos) lines.push_back(line);
        return lines;
    }

    talp::LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    std::string updated;
    std::string archive;
};

TEST_F(KeyedStartup, TheProgramCarriesTheTestKey)
{
    EVP_PKEY* key = testKey();
    ASSERT_NE(key, nullptr);
    unsigned char raw[32];
    size_t len = sizeof(raw);
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, raw, &len), 1);
    EVP_PKEY_free(key);
    EXPECT_EQ(ScriptArchiveSignature::buildPublicKeyHex(), hex(raw, len));
}

TEST_F(KeyedStartup, StartUpRunsTheUpdateArchiveOnlyWhenItsSignatureVerifies)
{
    std::string altered = archive;
    altered[altered.size() / 2] ^= 1;
    struct Case
    {
        const char* what;
        std::string contents;
        bool withSignature;
        std::string signature;
        const char* which;
        const char* logged;
    } cases[] = {
        {"signed", archive, true, sign(archive), "update", "verified"},
        {"no signature file", archive, false, "", "bundle", "no signature file"},
        {"altered", altered, true, sign(archive), "bundle", "does not match"},
        {"short signature", archive, true, sign(archive).substr(0, 63), "bundle", "not 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(updated, c.contents);
        std::remove((updated + ".sig").c_str());
        if (c.withSignature) writeFile(updated + ".sig", c.signature);
        talp::FileUtils::getInstance()->purgeCachedEntries();
        g_logged.clear();
        lua_pushnil(L);
        lua_setglobal(L, "WHICH");
        luaL_dostring(L, "package.loaded.main = nil package.preload.main = nil");
        EXPECT_TRUE(AppDelegate::runScripts(L));
        EXPECT_EQ(which(), c.which);
        const std::vector<std::string> lines = archiveLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    }
}

TEST_F(KeyedStartup, WhatRunsIsWhatWasChecked)
{
    // The archive is replaced right after its check: start-up must run the checked bytes, not
    // read the file again.
    writeFile(updated + ".sig", sign(archive));
    const std::string path = updated;
    bool swapped = false;
    g_onLog = [&](const std::string& line) {
        if (line.find("Script archive " + path + " verified") == std::string::npos) return;
        makeArchive(path, "swapped");
        talp::FileUtils::getInstance()->purgeCachedEntries();
        swapped = true;
    };
    EXPECT_TRUE(AppDelegate::runScripts(L));
    ASSERT_TRUE(swapped);
    ASSERT_NE(readFile(updated), archive);
    EXPECT_EQ(which(), "update");
}

TEST_F(KeyedStartup, HugeUpdateArchiveIsRefusedBeforeItIsRead)
{
    // Bounded: an archive read would take 2 GiB.
    talp::test::MemoryBound bound("a huge update archive", size_t(512) << 20);
    // 2 GiB, sparse, with a signature of the right size.
    writeFile(updated + ".sig", std::string(64, 's'));
    writeFile(updated, "");
    ASSERT_EQ(truncate(updated.c_str(), off_t(2) << 30), 0);
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    const bool ran = AppDelegate::runScripts(L);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    std::remove(updated.c_str());
    EXPECT_TRUE(ran);
    EXPECT_EQ(which(), "bundle");
    const std::vector<std::string> lines = archiveLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("not used (it is larger than 536870912 bytes)"), std::string::npos) << lines[0];
    // The process's peak memory grew by far less than the file (ru_maxrss is in kilobytes).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// The cap holds to the byte: an archive of exactly the cap is read, checked and run, one byte
// more is refused unread; the cap is read when the check runs, not when the program started.
TEST_F(KeyedStartup, AnArchiveAtTheSizeCapRunsAndOneByteMoreIsRefused)
{
    // A zip may carry a comment of any bytes: the archive is padded to the size wanted.
    const auto padded = [&](size_t size) {
        std::string bytes = archive;
        const size_t comment = size - bytes.size();
        bytes[bytes.size() - 2] = char(comment & 0xFF);
        bytes[bytes.size() - 1] = char(comment >> 8);
        bytes.append(comment, 'c');
        return bytes;
    };
    ASSERT_EQ(archive.substr(archive.size() - 22, 4), std::string("PK\x05\x06", 4));
    const int64_t cap = int64_t(archive.size()) + 4000;
    talp::FileUtils::setMaxFileSize(cap);
    struct Case
    {
        int64_t size;
        const char* which;
        const char* logged;
    } cases[] = {
        {cap, "update", "verified"},
        {cap + 1, "bundle", "larger than"},
        {cap - 1, "update", "verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = padded(size_t(c.size));
        writeFile(updated, bytes);
        writeFile(updated + ".sig", sign(bytes));
        talp::FileUtils::getInstance()->purgeCachedEntries();
        g_logged.clear();
        lua_pushnil(L);
        lua_setglobal(L, "WHICH");
        luaL_dostring(L, "package.loaded.main = nil package.preload.main = nil");
        EXPECT_TRUE(AppDelegate::runScripts(L));
        EXPECT_EQ(which(), c.which);
        const std::vector<std::string> lines = archiveLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    }
    talp::FileUtils::setMaxFileSize(0);
}

} // namespace
