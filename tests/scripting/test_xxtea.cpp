// XXTEA against an independent implementation run at test time, round trips,
// key padding and the length rules of the deciphered block.
#include "LuaTestSupport.h"

#include "talp/foundation/xxtea.h"

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Takes the length from `len`, as ciphertext can contain zero bytes. The buffer carries one more
// zero byte behind that length, and the caller owns it and must release it with `free`.
std::string encrypt(const std::string& data, const std::string& key)
{
    int32_t len = 0;
    unsigned char* out = xxtea_encrypt((unsigned char*)data.data(), int32_t(data.size()), (unsigned char*)key.data(),
                                       int32_t(key.size()), &len);
    std::string s(reinterpret_cast<char*>(out), size_t(len));
    EXPECT_EQ(out[len], 0);
    std::free(out);
    return s;
}

// Returns false when the block is refused, and then leaves `plain` as it was.
bool decrypt(const std::string& data, const std::string& key, std::string& plain)
{
    // Starts at -1 so that the check for 0 after a refusal proves the length was really written.
    int32_t len = -1;
    unsigned char* out = xxtea_decrypt((unsigned char*)data.data(), int32_t(data.size()), (unsigned char*)key.data(),
                                       int32_t(key.size()), &len);
    if (!out) {
        EXPECT_EQ(len, 0);
        return false;
    }
    EXPECT_EQ(out[len], 0);
    plain.assign(reinterpret_cast<char*>(out), size_t(len));
    std::free(out);
    return true;
}

std::string randomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(rng() & 0xff);
    return s;
}

TEST(Xxtea, MatchesIndependentImplementation)
{
    std::string dir = luatest::makeTempDir("xxtea");
    // A fixed seed, with bytes masked straight from the generator, gives the same data on every
    // run.
    std::mt19937 rng(1234);
    const size_t lengths[] = {1, 3, 4, 5, 8, 13, 64, 255, 1000};
    // The third key has 28 characters; the count of 29 takes in the literal's closing zero byte as
    // well.
    const std::string keys[] = {std::string("0123456789abcdef"), std::string("short"),
                                std::string("a\x01\x02longer-than-sixteen-bytes", 29)};
    struct Job
    {
        std::string base, data, key;
    };
    std::vector<Job> jobs;
    std::string encryptJobs, decryptJobs;
    for (const std::string& key : keys) {
        for (size_t len : lengths) {
            // The job's index names its files: 3 keys by 9 lengths give bases 0 to 26.
            Job job{dir + "/" + std::to_string(jobs.size()), randomBytes(rng, len), key};
            luatest::writeFile(job.base + ".key", key);
            luatest::writeFile(job.base + ".in", job.data);
            luatest::writeFile(job.base + ".ours", encrypt(job.data, key));
            encryptJobs += "encrypt " + job.base + ".key " + job.base + ".in " + job.base + ".out\n";
            decryptJobs += "decrypt " + job.base + ".key " + job.base + ".ours " + job.base + ".back\n";
            jobs.push_back(job);
        }
    }
    // All 54 jobs go into one list, so the helper is started just once.
    luatest::writeFile(dir + "/jobs", encryptJobs + decryptJobs);
    // A failure here ends the test before `removeDir`, so the job files stay on disk.
    ASSERT_EQ(luatest::runIn(dir, luatest::pythonHelper("xxtea_reference.py") + " batch jobs"), 0);
    for (const Job& job : jobs) {
        // Same ciphertext as the reference, and the reference deciphers ours.
        EXPECT_EQ(encrypt(job.data, job.key), luatest::readFile(job.base + ".out")) << job.base;
        EXPECT_EQ(luatest::readFile(job.base + ".back"), job.data) << job.base;
    }
    luatest::removeDir(dir);
}

TEST(Xxtea, RoundTripsAndPadsShortKeys)
{
    std::mt19937 rng(99);
    // Steps through 1 to 40 one by one, covering every remainder modulo 4, then by 37 up to 965.
    for (size_t len = 1; len <= 1000; len += (len < 40 ? 1 : 37)) {
        // Key lengths run from 1 to 20, on both sides of the 16 bytes that count.
        std::string key = randomBytes(rng, 1 + rng() % 20);
        std::string data = randomBytes(rng, len);
        std::string plain;
        ASSERT_TRUE(decrypt(encrypt(data, key), key, plain)) << len;
        EXPECT_EQ(plain, data);
    }
    std::string five = "k3y!5";
    // 5 + 11 = 16 bytes, the full key size.
    std::string padded = five + std::string(11, '\0');
    EXPECT_EQ(encrypt("some text", five), encrypt("some text", padded));
    EXPECT_EQ(encrypt("some text", padded + "ignored"), encrypt("some text", padded));
}

TEST(Xxtea, LengthRules)
{
    EXPECT_EQ(encrypt("abc", "key").size(), 8u); // one data word and the length word
    // Just the length word; at 4 bytes it is too short to decipher, so the round trips start at
    // length 1.
    EXPECT_EQ(encrypt("", "key").size(), 4u);
    std::string plain;
    EXPECT_FALSE(decrypt("abcd", "key", plain)); // under 5 bytes
    EXPECT_FALSE(decrypt(encrypt("a secret chunk of text", "right key"), "wrong key", plain));

    // A damaged length word (last word of the plain block) is refused.
    std::string data = "0123456789";
    std::string key = "key";
    std::string cipher = encrypt(data, key);
    cipher[cipher.size() - 1] ^= 0x40;
    // Passes if the block is refused or yields other text; `plain` is compared only after a
    // successful call.
    EXPECT_FALSE(decrypt(cipher, key, plain) && plain == data);
}

} // namespace
