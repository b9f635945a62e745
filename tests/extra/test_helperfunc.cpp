/*
 * Checks that HelperFunc::getFileData gives a file back as read unless a key is installed and the
 * file begins with the matching sign; then the sign is dropped and the rest deciphered with XXTEA.
 * The key comes from the Lua stack in one case and from a plain callback in the other. Key and
 * source are state shared beyond one test, so the cases clear what they install and TearDown
 * starts the engine again.
 */
#include "tests/extra/ExtraTestSupport.h"
#include "tests/support/TestStartup.h"

#include "talp/extra/HelperFunc.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/xxtea.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <gtest/gtest.h>

#include <cstdlib>

using talp::extra::HelperFunc;
using namespace extra_test;

namespace {

class HelperFuncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = talp::LuaEngine::getInstance();
        ASSERT_NE(engine, nullptr);
        talp::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        dir = scratchDir("helperfunc");
    }
    void TearDown() override
    {
        // Back to the start-up's source, which cases replace.
        talp::test::startEngine();
        talp::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // Builds a signed file: the sign in the clear, then the enciphered text. The cipher allocates
    // its result, so it is copied and then freed here. The same input gives the same bytes, which
    // lets tests call this again for the expected value.
    std::string sealed(const std::string& plain, const std::string& key, const std::string& sign)
    {
        int32_t n = 0;
        unsigned char* c =
            xxtea_encrypt(reinterpret_cast<unsigned char*>(const_cast<char*>(plain.data())), int32_t(plain.size()),
                          reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())), int32_t(key.size()), &n);
        std::string out = sign + std::string(reinterpret_cast<char*>(c), size_t(n));
        std::free(c);
        return out;
    }

    talp::LuaEngine* engine = nullptr;
    std::string dir;
};

TEST_F(HelperFuncTest, PlainAndSignedFiles)
{
    const std::string key = "k3y-for-tests!", sign = "SIGN";
    // The length is given because the text holds a zero byte: 6 + 1 + 4 + 1 = 12.
    const std::string plain("binary\0data\xff", 12);
    writeFile(dir + "/plain.bin", plain);
    writeFile(dir + "/sealed.bin", sealed(plain, key, sign));
    writeFile(dir + "/short.bin", "SI");
    writeFile(dir + "/empty.bin", "");

    // No key installed: every file comes back as read.
    EXPECT_EQ(HelperFunc::getFileData((dir + "/plain.bin").c_str()), plain);
    EXPECT_EQ(HelperFunc::getFileData((dir + "/sealed.bin").c_str()), sealed(plain, key, sign));

    engine->getLuaStack()->setXXTEAKeyAndSign(key.data(), int(key.size()), sign.data(), int(sign.size()));
    EXPECT_EQ(HelperFunc::getFileData((dir + "/sealed.bin").c_str()), plain);
    EXPECT_EQ(HelperFunc::getFileData((dir + "/plain.bin").c_str()), plain);
    // Two bytes cannot hold the four-byte sign, so the file counts as unsigned.
    EXPECT_EQ(HelperFunc::getFileData((dir + "/short.bin").c_str()), std::string("SI"));
    EXPECT_FALSE(HelperFunc::getFileData((dir + "/empty.bin").c_str()));
    EXPECT_FALSE(HelperFunc::getFileData((dir + "/missing.bin").c_str()));
    EXPECT_FALSE(HelperFunc::getFileData(nullptr));

    ssize_t size = -1;
    unsigned char* data = HelperFunc::getFileData((dir + "/sealed.bin").c_str(), "rb", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size_t(size)), plain);
    // The raw form hands its buffer to the caller, who must free it.
    std::free(data);

    // Signed data that do not decipher under the key answer nil, not the enciphered bytes.
    writeFile(dir + "/broken.bin", sign + "garbage that is not a sealed block");
    EXPECT_FALSE(HelperFunc::getFileData((dir + "/broken.bin").c_str()));
    engine->getLuaStack()->cleanupXXTEAKeyAndSign();
}

TEST_F(HelperFuncTest, AnyInstalledKeySourceDeciphers)
{
    const std::string key = "another key", sign = "XS";
    const std::string plain = "from a native key source";
    writeFile(dir + "/sealed.bin", sealed(plain, key, sign));
    // The source returns pointers into the local key and sign, so it must not be used after they
    // go; it is replaced before the test ends.
    HelperFunc::setCipherKeySource([&] {
        HelperFunc::CipherKey cipher;
        cipher.key = key.data();
        cipher.keyLength = int(key.size());
        cipher.sign = sign.data();
        cipher.signLength = int(sign.size());
        return cipher;
    });
    EXPECT_EQ(HelperFunc::getFileData((dir + "/sealed.bin").c_str()), plain);
    // Without a source the bytes come back as read.
    HelperFunc::setCipherKeySource(nullptr);
    EXPECT_EQ(HelperFunc::getFileData((dir + "/sealed.bin").c_str()), sealed(plain, key, sign));
}

} // namespace
