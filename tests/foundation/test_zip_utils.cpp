/*
 * Checks the inflating of zlib and gzip data and the reading of CCZ containers, using input packed
 * here by zlib and a separate encoder. Payloads come from patternBytes, pass through deflateBytes
 * or encodeCcz, go into the library and are compared with the original bytes. Buffers handed out
 * by the library are released with free. The CCZ key set by setCczKeyWords persists between calls,
 * so tests that expect enciphered data to decode set it first.
 */
#include "talp/foundation/ZipUtils.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace talp;

namespace {

// Repeatable for a given n: the generator has a fixed start and wraps as unsigned arithmetic.
std::vector<unsigned char> patternBytes(size_t n)
{
    std::vector<unsigned char> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        // Mostly compressible, with some noise so the output is not trivially tiny.
        v[i] = (i % 7 == 0) ? static_cast<unsigned char>(x >> 24) : static_cast<unsigned char>('a' + i % 13);
    }
    return v;
}

// windowBits 15 gives a zlib header, 15 + 16 a gzip header.
std::vector<unsigned char> deflateBytes(const std::vector<unsigned char>& in, int windowBits)
{
    z_stream s;
    // Zeroed allocator fields make zlib use its default allocation functions.
    memset(&s, 0, sizeof(s));
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case size, so the single Z_FINISH call below can complete
    // without a loop.
    std::vector<unsigned char> out(deflateBound(&s, in.size()) + 64);
    s.next_in = const_cast<unsigned char*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::vector<unsigned char> inflateAll(const std::vector<unsigned char>& in, ssize_t hint, ssize_t* lengthOut)
{
    // A non-null start value exposes a failing call that leaves the pointer untouched: the copy or
    // the free below would then act on address 1. Failure therefore has to store null.
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    ssize_t n = inflateWithHint(in.data(), static_cast<ssize_t>(in.size()), &out, hint);
    *lengthOut = n;
    std::vector<unsigned char> result;
    if (out) result.assign(out, out + n);
    free(out);
    return result;
}

// --- A small CCZ encoder, written apart from the library so the two check each other.

void putBigEndian16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void putBigEndian32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Corrected block TEA, the published reference form.
void referenceBtea(uint32_t* v, int n, const uint32_t k[4])
{
    const uint32_t delta = 0x9e3779b9;
    uint32_t y, z, sum = 0;
    unsigned p, e;
    // For the 1024 words used here 52 / n is 0, which leaves 6 rounds. n must be at least 2.
    unsigned rounds = 6 + 52 / n;
    // The words form a ring, so the first word is mixed with the last one as its left neighbour.
    z = v[n - 1];
    do {
        sum += delta;
        // Two bits of sum vary the key order by round. In the first round sum is 0x9e3779b9, so e
        // is 2 and word 0 uses k[2].
        e = (sum >> 2) & 3;
        for (p = 0; p < static_cast<unsigned>(n - 1); p++) {
            y = v[p + 1];
            z = v[p] += (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)));
        }
        // The last word closes the ring with v[0], which this round has already changed. p is now
        // n - 1, so the key index simply continues.
        y = v[0];
        z = v[n - 1] += (((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z)));
    } while (--rounds);
}

// Four different words, so that a mix-up in their order changes the key stream.
const uint32_t kTestKey[4] = {0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff00u};

// Lays out a 16-byte header with big-endian fields: tag, type at 4, version at 6, a zero field at
// 8 and the unpacked length at 12, followed by a zlib stream. The cipher starts at byte 12, so it
// covers the length too, while tag, type and version stay readable.
std::vector<unsigned char> encodeCcz(const std::vector<unsigned char>& payload, bool enciphered, uint16_t version = 0,
                                     uint16_t type = 0)
{
    std::vector<unsigned char> body = deflateBytes(payload, 15);
    std::vector<unsigned char> out(16 + body.size());
    memcpy(out.data(), enciphered ? "CCZp" : "CCZ!", 4);
    putBigEndian16(&out[4], type);
    putBigEndian16(&out[6], version);
    putBigEndian32(&out[8], 0);
    putBigEndian32(&out[12], static_cast<uint32_t>(payload.size()));
    memcpy(&out[16], body.data(), body.size());
    if (enciphered) {
        // Enciphering 1024 zero words yields the key stream that is then XORed over the data.
        std::vector<uint32_t> stream(1024, 0);
        referenceBtea(stream.data(), 1024, kTestKey);
        // Rounded down, so up to three bytes at the end stay as they are: 23 bytes in all give (23
        // - 12) / 4 = 2 words and 3 untouched bytes.
        size_t words = (out.size() - 12) / 4;
        size_t b = 0;
        auto xorWord = [&](size_t i) {
            unsigned char* p = &out[12 + i * 4];
            uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            w ^= stream[b];
            // Advances per enciphered word, not per position: word 512 uses stream[512], but the
            // next one, word 576, uses stream[513].
            b = (b + 1) % 1024;
            p[0] = static_cast<unsigned char>(w);
            p[1] = static_cast<unsigned char>(w >> 8);
            p[2] = static_cast<unsigned char>(w >> 16);
            p[3] = static_cast<unsigned char>(w >> 24);
        };
        size_t i = 0;
        for (; i < words && i < 512; i++)
            xorWord(i);
        // Goes on from where the first loop stopped, touching words 512, 576, 640 and so on.
        for (; i < words; i += 64)
            xorWord(i);
    }
    return out;
}

} // namespace

TEST(Inflate, ZlibAndGzipWithBufferGrowth)
{
    // 1 MiB from a 256 KiB start: the buffer has to double twice.
    const auto plain = patternBytes(1 << 20);
    for (int windowBits : {15, 15 + 16}) {
        auto packed = deflateBytes(plain, windowBits);
        EXPECT_EQ(isGzipData(packed.data(), static_cast<ssize_t>(packed.size())), windowBits > 15);
        unsigned char* out = nullptr;
        ssize_t n = inflateBuffer(packed.data(), static_cast<ssize_t>(packed.size()), &out);
        ASSERT_EQ(n, static_cast<ssize_t>(plain.size()));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(memcmp(out, plain.data(), plain.size()), 0);
        free(out);
    }
}

TEST(Inflate, TinyHintsGrowToAnySize)
{
    // 65537 is one past a power of two, so a buffer doubling from 1 has to reach 131072 to hold
    // it.
    for (size_t size : {size_t(1), size_t(1000), size_t(65537), size_t(300001)}) {
        const auto plain = patternBytes(size);
        auto packed = deflateBytes(plain, 15 + 16);
        ssize_t n = 0;
        auto got = inflateAll(packed, 1, &n);
        ASSERT_EQ(n, static_cast<ssize_t>(size));
        EXPECT_EQ(got, plain);
    }
}

TEST(Inflate, TruncatedStreamFailsWithoutGrowing)
{
    const auto plain = patternBytes(200000);
    auto packed = deflateBytes(plain, 15 + 16);
    // Cut at several points, with hints far above and far below the real output: each must
    // fail at once; a loop that kept doubling would run out of memory or time instead.
    for (size_t cut : {size_t(1), size_t(10), packed.size() / 2, packed.size() - 1}) {
        // A cut of 1 leaves part of the gzip header, 10 leaves just the header. Dropping the last
        // byte harms only the trailer, so the stream must fail although all of its deflated data
        // is there.
        std::vector<unsigned char> truncated(packed.begin(), packed.begin() + static_cast<long>(cut));
        for (ssize_t hint : {ssize_t(1), ssize_t(4096), ssize_t(1) << 22}) {
            ssize_t n = -1;
            auto got = inflateAll(truncated, hint, &n);
            EXPECT_EQ(n, 0) << "cut " << cut << " hint " << hint;
            EXPECT_TRUE(got.empty());
        }
    }
}

TEST(Inflate, CorruptOrMissingInputFails)
{
    // 0x5a cannot start a zlib stream, whose first byte has 8 in its low four bits, nor does it
    // match the gzip mark.
    std::vector<unsigned char> junk(100, 0x5a);
    ssize_t n = -1;
    EXPECT_TRUE(inflateAll(junk, 16, &n).empty());
    EXPECT_EQ(n, 0);
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(inflateBuffer(nullptr, 10, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(Ccz, Recognition)
{
    unsigned char header[16] = {'C', 'C', 'Z', '!'};
    EXPECT_TRUE(isCczData(header, 16));
    EXPECT_FALSE(isCczData(header, 15));
    header[3] = 'p';
    EXPECT_TRUE(isCczData(header, 16));
    header[3] = 'x';
    EXPECT_FALSE(isCczData(header, 16));
    const unsigned char gz[] = {0x1f, 0x8b};
    EXPECT_TRUE(isGzipData(gz, 2));
    EXPECT_FALSE(isGzipData(gz, 1));
}

TEST(Ccz, PlainRoundTrip)
{
    const auto plain = patternBytes(70000);
    // The plain form accepts versions 0 to 2; RefusedHeaders covers 3.
    for (uint16_t version : {0, 1, 2}) {
        auto ccz = encodeCcz(plain, false, version);
        unsigned char* out = nullptr;
        int n = inflateCczData(ccz.data(), static_cast<ssize_t>(ccz.size()), &out);
        ASSERT_EQ(n, static_cast<int>(plain.size()));
        EXPECT_EQ(memcmp(out, plain.data(), plain.size()), 0);
        free(out);
    }
}

TEST(Ccz, EncipheredRoundTripLeavesInputAlone)
{
    setCczKeyWords(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    // Long enough that the sparse part (every 64th word past 2 KiB) is exercised, with a
    // length that is not a whole number of words.
    for (size_t size : {size_t(10), size_t(5000), size_t(400003)}) {
        const auto plain = patternBytes(size);
        auto ccz = encodeCcz(plain, true);
        // Deciphering is an XOR in place, so the decoder has to work on a copy. Otherwise the
        // caller's buffer would change and a second decode of it would scramble the data again.
        const auto before = ccz;
        unsigned char* out = nullptr;
        int n = inflateCczData(ccz.data(), static_cast<ssize_t>(ccz.size()), &out);
        ASSERT_EQ(n, static_cast<int>(size));
        EXPECT_EQ(memcmp(out, plain.data(), size), 0);
        free(out);
        EXPECT_EQ(ccz, before);
    }
}

TEST(Ccz, WrongKeyOrDamagedBodyFails)
{
    const auto plain = patternBytes(5000);
    auto ccz = encodeCcz(plain, true);
    // encodeCcz uses kTestKey directly, so this affects the decoding alone.
    setCczKeyWords(1, 2, 3, 4);
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(inflateCczData(ccz.data(), static_cast<ssize_t>(ccz.size()), &out), -1);
    EXPECT_EQ(out, nullptr);
    setCczKeyWords(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);

    auto plainCcz = encodeCcz(plain, false);
    // The header still promises 5000 bytes while half of the file is gone.
    plainCcz.resize(plainCcz.size() / 2);
    EXPECT_EQ(inflateCczData(plainCcz.data(), static_cast<ssize_t>(plainCcz.size()), &out), -1);
    EXPECT_EQ(out, nullptr);

    // A header that claims more bytes than the body holds must not hand out unwritten memory.
    auto longer = encodeCcz(plain, false);
    // Bytes 12 to 15 hold the unpacked length; the stream itself yields 5000 bytes.
    putBigEndian32(&longer[12], 6000);
    EXPECT_EQ(inflateCczData(longer.data(), static_cast<ssize_t>(longer.size()), &out), -1);
}

TEST(Ccz, RefusedHeaders)
{
    const auto plain = patternBytes(100);
    // An unknown version, a nonzero type in both forms, and version 1 in the enciphered form,
    // which the plain form would accept.
    const struct
    {
        bool enciphered;
        uint16_t version;
        uint16_t type;
    } refused[] = {{false, 3, 0}, {false, 0, 1}, {true, 1, 0}, {true, 0, 1}};
    for (const auto& r : refused) {
        auto ccz = encodeCcz(plain, r.enciphered, r.version, r.type);
        unsigned char* out = nullptr;
        EXPECT_EQ(inflateCczData(ccz.data(), static_cast<ssize_t>(ccz.size()), &out), -1)
            << r.enciphered << " " << r.version << " " << r.type;
        EXPECT_EQ(out, nullptr);
    }
}

TEST(Ccz, DecipherIsItsOwnInverse)
{
    setCczKeyWords(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    std::vector<uint32_t> words(3000);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<uint32_t>(i * 2654435761u);
    auto copy = words;
    decipherCczPayload(words.data(), words.size());
    EXPECT_NE(words, copy);
    // Only the first 512 words and then every 64th word change.
    for (size_t i = 512; i < words.size(); i++) {
        // 512 is itself a multiple of 64, so the sparse positions are the multiples of 64. Of 3000
        // words, 512 + 39 = 551 are covered by the cipher.
        if (i % 64 != 0) {
            EXPECT_EQ(words[i], copy[i]) << i;
        }
    }
    // XOR with the same stream undoes itself, provided that each call starts again at the first
    // key word.
    decipherCczPayload(words.data(), words.size());
    EXPECT_EQ(words, copy);
}
