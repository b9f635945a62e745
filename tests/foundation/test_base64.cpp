/*
 * Checks base64 decoding with known answers, padded and partial groups, stray bytes and the
 * complete alphabet. The helper runs the allocating decoder, copies the bytes into a string and
 * frees the buffer, so the cases can compare plain strings. One case also calls the form that
 * fills a caller's buffer, to see its return code and length after an error.
 */
#include "talp/foundation/Base64.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using namespace talp;

namespace {

// Decodes through the allocating form; the bool says whether a buffer came back.
std::string decode(const std::string& text, bool* ok = nullptr)
{
    unsigned char* out = nullptr;
    int n = base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()), &out);
    // An empty result and a failure both come back as an empty string; only the buffer pointer
    // tells them apart.
    if (ok) *ok = out != nullptr;
    std::string result = out ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
    // The buffer belongs to the caller and is returned with free, which also accepts the null left
    // by a failure.
    free(out);
    return result;
}

} // namespace

// Plain texts of zero to six letters cover each remainder of division by three, and so two, one
// and no padding characters.
TEST(Base64, Rfc4648Vectors)
{
    const struct
    {
        const char* encoded;
        const char* plain;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.encoded), c.plain) << c.encoded;
    }
}

TEST(Base64, PaddingAndPartialGroups)
{
    EXPECT_EQ(decode("TWFu"), "Man");
    EXPECT_EQ(decode("TWE="), "Ma");
    EXPECT_EQ(decode("TQ=="), "M");
    // A trailing partial group without padding is dropped, not an error.
    bool ok = false;
    EXPECT_EQ(decode("TWFuTW", &ok), "Man");
    EXPECT_TRUE(ok);
}

TEST(Base64, OnePendingCharacterBeforePaddingIsAnError)
{
    // Both streams are captured because the failure is reported twice, once on stderr and once on
    // stdout.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool ok = true;
    EXPECT_EQ(decode("T=", &ok), "");
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("base64Decode: encoding incomplete: at least 2 bits missing"), std::string::npos);
    EXPECT_NE(out.find("Base64Utils: error decoding"), std::string::npos);

    unsigned char buf[8];
    // Starts at a value the decoder would not produce here. The full group TWFu yields three bytes
    // before the lone T, whose 6 bits cannot fill a byte, causes the error, so the length must
    // read 3.
    unsigned int len = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(base64DecodeInto(reinterpret_cast<const unsigned char*>("TWFuT="), 6, buf, &len), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(len, 3u);
}

TEST(Base64, SkipsBytesOutsideTheAlphabet)
{
    EXPECT_EQ(decode("Zm9v\nYmFy"), "foobar");
    EXPECT_EQ(decode(" Zm 9v\r\nYm\tE= "), "fooba");
    // Everything after the first padding character is ignored.
    EXPECT_EQ(decode("Zg==Zm9v"), "f");
}

TEST(Base64, BinaryBytesRoundTheFullAlphabet)
{
    // Every 6-bit value once, in order: decodes to the 48 bytes of the bit pattern 0..63.
    std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes = decode(alphabet);
    ASSERT_EQ(bytes.size(), 48u);
    for (int v = 0; v < 64; v++) {
        size_t bit = static_cast<size_t>(v) * 6;
        int got = 0;
        for (int b = 0; b < 6; b++) {
            size_t k = bit + static_cast<size_t>(b);
            // Bit k is in byte k / 8, counted from the top. Value 1 covers bits 6 to 11: two zeros
            // ending the first byte, then 0001 opening the second.
            got = (got << 1) | ((static_cast<unsigned char>(bytes[k / 8]) >> (7 - k % 8)) & 1);
        }
        EXPECT_EQ(got, v);
    }
}
