/*
 * Checks the AES-256, Base64, MD5 and XXTEA calls of Crypto against known values, outside tools
 * and their own inverse. Most inputs come from a fixed byte formula, so a failure repeats on every
 * run. For the comparisons the input is written to a scratch folder, python3 or openssl reads it
 * there, and the printed text is compared with ours. Both tools must therefore be installed. XXTEA
 * is checked by round trips alone.
 */
#include "tests/extra/ExtraTestSupport.h"

#include "talp/extra/Crypto.h"
#include "talp/foundation/MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using talp::extra::Crypto;
using namespace extra_test;

namespace {

// The same arguments give the same bytes. The i >> 3 term keeps the bytes from repeating every 256
// positions, which i * 131 alone would do. For seed 1 the first three are 17, 148 and 279 & 255 =
// 23.
std::string pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + seed * 17 + (i >> 3)) & 0xff);
    return s;
}

// The expression is pasted into a double-quoted shell string, so it must hold no double quote,
// dollar sign or backquote. It sees the file's bytes as d.
std::string pythonHex(const std::string& expr, const std::string& file)
{
    return run("/usr/bin/python3 -c \"import hashlib,base64,sys; d=open(sys.argv[1],'rb').read(); print(" + expr +
               ")\" '" + file + "'");
}

// The key must be the full 32 bytes in hex, as this side does no padding of keys. openssl adds the
// block padding itself. The -v keeps od from folding repeated lines into a star, and tr joins the
// rest into the form hex() gives.
std::string opensslAES(const std::string& plain, const std::string& key32Hex, const std::string& dir)
{
    std::string in = dir + "/aes_in.bin";
    writeFile(in, plain);
    return run("openssl enc -aes-256-ecb -nosalt -K " + key32Hex + " -in '" + in + "' | od -An -v -tx1 | tr -d ' \\n'");
}

} // namespace

TEST(CryptoAES, MatchesTheStandardVectorAndTheCommandLineTool)
{
    // The AES-256 example of FIPS-197: the first block is the known cipher text, the
    // second one is the full padding block a 16-byte input needs.
    std::string key, plain;
    for (int i = 0; i < 32; ++i)
        key += char(i);
    for (int i = 0; i < 16; ++i)
        plain += char(i * 0x11);
    auto cipher = Crypto::encryptAES256(plain.data(), 16, key.data(), 32);
    ASSERT_TRUE(cipher);
    // Padding is always added, so an input of exactly one block grows to two.
    ASSERT_EQ(cipher->size(), 32u);
    EXPECT_EQ(hex(cipher->substr(0, 16)), "8ea2b7ca516745bfeafc49904b496089");

    std::string dir = scratchDir("aes");
    struct Case
    {
        size_t plainLength;
        size_t keyLength;
    } cases[] = {{0, 32}, {1, 5}, {15, 32}, {16, 5}, {17, 40}, {100, 31}, {1000, 1}};
    // The plain lengths lie on both sides of a block edge, and the key lengths lie below, at and
    // above 32.
    for (const Case& c : cases) {
        std::string p = pattern(c.plainLength, unsigned(c.keyLength));
        std::string k = pattern(c.keyLength, 99);
        // Does by hand what Crypto is expected to do with the key: 5 bytes get 27 zeros, 40 bytes
        // are cut to 32 and get none.
        std::string padded = k.substr(0, 32) + std::string(32 - std::min<size_t>(32, k.size()), '\0');
        auto ours = Crypto::encryptAES256(p.data(), int(p.size()), k.data(), int(k.size()));
        ASSERT_TRUE(ours) << c.plainLength;
        // 15 bytes give 16, 16 give 32, and 0 still give one block of 16.
        EXPECT_EQ(ours->size(), (c.plainLength / 16 + 1) * 16);
        EXPECT_EQ(hex(*ours), opensslAES(p, hex(padded), dir)) << c.plainLength << " / " << c.keyLength;
        auto back = Crypto::decryptAES256(ours->data(), int(ours->size()), k.data(), int(k.size()));
        if (c.plainLength == 0) {
            EXPECT_FALSE(back) << "an empty result is nil";
            continue;
        }
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, p);
    }
}

TEST(CryptoAES, KeysAreCutOrZeroPaddedTo32Bytes)
{
    std::string text = "the quick brown fox";
    std::string k40 = pattern(40, 3);
    EXPECT_EQ(Crypto::encryptAES256(text.data(), int(text.size()), k40.data(), 40),
              Crypto::encryptAES256(text.data(), int(text.size()), k40.data(), 32));
    std::string k5 = "abcde";
    std::string k32 = k5 + std::string(27, '\0');
    EXPECT_EQ(Crypto::encryptAES256(text.data(), int(text.size()), k5.data(), 5),
              Crypto::encryptAES256(text.data(), int(text.size()), k32.data(), 32));
    EXPECT_EQ(Crypto::getAES256KeyLength(), 32);
}

TEST(CryptoAES, FailuresAnswerZeroOrNil)
{
    std::string key = "secret key";
    std::string text = pattern(40, 1);
    auto cipher = Crypto::encryptAES256(text.data(), int(text.size()), key.data(), int(key.size()));
    ASSERT_TRUE(cipher);

    // A wrong key leaves broken padding behind; a cut cipher text is not whole blocks.
    std::string wrong = "secret kez";
    EXPECT_FALSE(Crypto::decryptAES256(cipher->data(), int(cipher->size()), wrong.data(), int(wrong.size())));
    // 40 bytes encipher to 48; less 3 that is 45, not a multiple of 16.
    EXPECT_FALSE(Crypto::decryptAES256(cipher->data(), int(cipher->size()) - 3, key.data(), int(key.size())));
    EXPECT_FALSE(Crypto::decryptAES256(nullptr, 16, key.data(), int(key.size())));

    // The output must hold the bytes plus one zero byte; the rest is zero-filled.
    std::vector<unsigned char> out(cipher->size() + 1, 0xAA);
    // Offers 48 bytes for a 48-byte result, which leaves no room for the zero, so the answer is 0.
    EXPECT_EQ(Crypto::runAES256(false, text.data(), int(text.size()), out.data(), int(cipher->size()), key.data(),
                                int(key.size())),
              0);
    // One byte more is enough, and the returned length leaves the zero out.
    EXPECT_EQ(Crypto::runAES256(false, text.data(), int(text.size()), out.data(), int(out.size()), key.data(),
                                int(key.size())),
              int(cipher->size()));
    EXPECT_EQ(std::memcmp(out.data(), cipher->data(), cipher->size()), 0);
    // The buffer was filled with 0xAA, so a zero here was really written.
    EXPECT_EQ(out.back(), 0);
}

TEST(CryptoBase64, MatchesPythonAndCountsTheTerminatingZero)
{
    std::string dir = scratchDir("b64");
    // 57 bytes make 76 characters, the usual MIME line length; 57 and 58 would show a line break
    // if the encoder put one in.
    for (size_t n : {1, 2, 3, 4, 5, 57, 58, 256}) {
        std::string data = pattern(n, unsigned(n));
        std::string file = dir + "/in.bin";
        writeFile(file, data);
        std::vector<char> out(static_cast<size_t>(Crypto::base64EncodedLength(int(n))));
        int written = Crypto::encodeBase64(data.data(), int(n), out.data(), int(out.size()));
        std::string text(out.data());
        // The returned count includes the terminating zero, unlike text.size().
        EXPECT_EQ(written, int(text.size()) + 1);
        EXPECT_EQ(text, pythonHex("base64.b64encode(d).decode()", file)) << n;
        auto back = Crypto::decodeBase64(text.c_str());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, data);
    }

    // Two bytes: four characters with one '=', and decoding stops at it.
    const unsigned char two[] = {0xfb, 0xff};
    char buf[5];
    EXPECT_EQ(Crypto::encodeBase64(two, 2, buf, 5), 5);
    // The bits of fb ff split into 62, 63 and 60, so this also covers both characters that are
    // neither letters nor digits.
    EXPECT_STREQ(buf, "+/8=");
    unsigned char dec[8];
    // Worked out from the text length: room for three bytes and a zero, though the padding leaves
    // only two bytes to decode.
    EXPECT_EQ(Crypto::base64DecodedLength(buf), 4);
    EXPECT_EQ(Crypto::decodeBase64(buf, dec, sizeof(dec)), 2);
    EXPECT_EQ(dec[0], 0xfb);
    EXPECT_EQ(dec[1], 0xff);
    EXPECT_EQ(dec[2], 0);
}

TEST(CryptoBase64, DecodingCoversOnlyTheLeadingAlphabetRun)
{
    // Each character carries 6 bits, so two are needed for the first byte. Input that yields no
    // whole byte answers nullopt and not an empty string.
    struct Case
    {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"TWFu", std::string("Man")},
        {"TWFuTWE\nrest", std::string("ManMa")},
        {"TWE gibberish", std::string("Ma")},
        {"TQ==TWFu", std::string("M")},
        {"TWFuT", std::string("Man")}, // a single leftover character gives nothing
        {"=TWFu", std::nullopt},
        {"", std::nullopt},
        {"T", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crypto::decodeBase64(c.text), c.bytes) << c.text;
    EXPECT_FALSE(Crypto::encodeBase64("", 0));
    EXPECT_EQ(Crypto::base64EncodedLength(0), 1);
    // Four bytes take two groups of four characters, plus the zero: 9.
    EXPECT_EQ(Crypto::base64EncodedLength(4), 9);

    // Buffers too small are refused instead of overrun.
    char small[4];
    // Two bytes need four characters and a zero, one more than the buffer has.
    EXPECT_EQ(Crypto::encodeBase64("ab", 2, small, 4), 0);
    unsigned char tiny[3];
    // Three bytes and their zero need 4. The next text decodes to two bytes, which with the zero
    // just fit in 3.
    EXPECT_EQ(Crypto::decodeBase64("TWFu", tiny, 3), 0);
    EXPECT_EQ(Crypto::decodeBase64("TWE=", tiny, 3), 2);
}

TEST(CryptoMD5, MatchesPythonAcrossBlockBoundaries)
{
    std::string dir = scratchDir("md5");
    // MD5 appends a marker byte and an 8-byte length to blocks of 64. So 55 is the longest input
    // that pads within one block and 56 needs a second; 119 and 120 are the same edge one block
    // later.
    for (size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 100003}) {
        std::string data = pattern(n, 7);
        std::string file = dir + "/in.bin";
        writeFile(file, data);
        std::string expected = pythonHex("hashlib.md5(d).hexdigest()", file);
        EXPECT_EQ(Crypto::MD5Hex(data.data(), int(n)), expected) << n;
        EXPECT_EQ(Crypto::MD5File(file.c_str()), std::optional<std::string>(expected)) << n;

        // Fed in uneven pieces, the core gives the same digest.
        talp::MD5Context ctx;
        talp::md5Init(&ctx);
        size_t at = 0, step = 1;
        while (at < n) {
            size_t take = std::min(step, n - at);
            talp::md5Update(&ctx, reinterpret_cast<const unsigned char*>(data.data()) + at, take);
            at += take;
            // The pieces are 1, 4, 13, 40, 121 and so on, the last one cut to what is left, so
            // block edges fall in the middle of pieces.
            step = step * 3 + 1;
        }
        unsigned char digest[16];
        talp::md5Final(digest, &ctx);
        EXPECT_EQ(Crypto::hexOf16(digest), expected) << n;
        EXPECT_EQ(ctx.state[0] | ctx.state[1] | ctx.countLow, 0u) << "the context is wiped";
    }
}

TEST(CryptoMD5, ScriptForms)
{
    EXPECT_EQ(Crypto::MD5("", false), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::MD5("abc", false), "900150983cd24fb0d6963f7d28e17f72");
    std::string raw = Crypto::MD5("abc", true);
    ASSERT_EQ(raw.size(), 16u);
    EXPECT_EQ(hex(raw), "900150983cd24fb0d6963f7d28e17f72");
    // The text ends at its first zero byte.
    EXPECT_EQ(Crypto::MD5(std::string("abc\0def", 7).c_str(), false), "900150983cd24fb0d6963f7d28e17f72");
    // The folder has just been made anew, so the file cannot exist.
    EXPECT_FALSE(Crypto::MD5File((scratchDir("md5missing") + "/none.bin").c_str()));
}

TEST(CryptoXXTEA, RoundTripsAndRefusesAWrongKey)
{
    std::string key = "0123456789abcdef";
    for (size_t n : {1, 4, 5, 17, 300}) {
        std::string p = pattern(n, 5);
        auto c = Crypto::encryptXXTEA(p.data(), int(n), key.data(), int(key.size()));
        ASSERT_TRUE(c) << n;
        EXPECT_NE(c->substr(0, std::min(n, c->size())), p);
        auto back = Crypto::decryptXXTEA(c->data(), int(c->size()), key.data(), int(key.size()));
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(*back, p);
    }
    std::string p = pattern(64, 9);
    auto c = Crypto::encryptXXTEA(p.data(), 64, key.data(), int(key.size()));
    ASSERT_TRUE(c);
    // Differs from the right key only in its last letter.
    std::string wrong = "0123456789abcdeF";
    auto bad = Crypto::decryptXXTEA(c->data(), int(c->size()), wrong.data(), int(wrong.size()));
    // Either outcome is accepted: the cipher has no real checksum, so a wrong key may now and then
    // yield a believable length and return wrong bytes.
    EXPECT_TRUE(!bad || *bad != p);
    // XXTEA works on 32-bit words, and 3 bytes do not fill one.
    EXPECT_FALSE(Crypto::decryptXXTEA("abc", 3, key.data(), int(key.size())));
    // An empty text enciphers to a block whose plain length is 0, which is nil on the way back.
    auto empty = Crypto::encryptXXTEA("", 0, key.data(), int(key.size()));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(Crypto::decryptXXTEA(empty->data(), int(empty->size()), key.data(), int(key.size())));
}
