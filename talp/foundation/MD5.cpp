/*
 * Computes an MD5 digest piece by piece: md5Init, then md5Update as often as needed, then
 * md5Final. The context carries the state words, the byte count and the unfinished block between
 * calls, and transform mixes in each block once 64 bytes are buffered. md5Final pads through
 * md5Update and zeroes the context, so it needs md5Init before another message.
 */
#include "talp/foundation/MD5.h"

#include <cstring>

namespace talp {

namespace {

// c must lie between 1 and 31, since a shift by 32 is undefined; the amounts in kShift run from 4
// to 23.
inline uint32_t rotl(uint32_t x, int c)
{
    return (x << c) | (x >> (32 - c));
}

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

const int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

void transform(MD5Context* ctx, const unsigned char* data)
{
    // Words are assembled low byte first whatever the host's byte order: bytes 01 02 03 04 become
    // 0x04030201.
    uint32_t* w = ctx->block;
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(data[i * 4]) | (uint32_t(data[i * 4 + 1]) << 8) | (uint32_t(data[i * 4 + 2]) << 16) |
               (uint32_t(data[i * 4 + 3]) << 24);
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The mask wraps the index into the 16 words, so each round reads every word once in
            // its own order: step 16 takes word 1, step 17 word 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        uint32_t next = b + rotl(a + f + kSine[i] + w[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
}

} // namespace

void md5Init(MD5Context* ctx)
{
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void md5Update(MD5Context* ctx, const unsigned char* input, size_t length)
{
    while (length > 0) {
        uint32_t used = ctx->countLow & 63;
        // Fills up the current block first. With 60 bytes buffered and 10 given, 4 complete the
        // block and the next pass buffers the other 6.
        size_t take = 64 - used;
        if (take > length) take = length;
        uint32_t before = ctx->countLow;
        ctx->countLow = (before + uint32_t(take)) & 0x1fffffff;
        if (ctx->countLow < before) ++ctx->countHigh;
        std::memcpy(ctx->buffer + used, input, take);
        input += take;
        length -= take;
        if (used + take == 64) transform(ctx, ctx->buffer);
    }
}

void md5Final(unsigned char digest[16], MD5Context* ctx)
{
    // Bit length = bytes * 8: the low 29 bits of the byte count fill the low word, the rest the high.
    uint32_t bitsLow = ctx->countLow << 3;
    uint32_t bitsHigh = (ctx->countHigh << 29) | (ctx->countLow >> 29);
    static const unsigned char pad[64] = {0x80};
    uint32_t used = ctx->countLow & 63;
    // Brings the buffer to 56 bytes, leaving eight for the length, with at least the 0x80 byte
    // added: 3 used bytes take 53 of padding, 60 take 60 and spill into another block. The most is
    // 64, at 56 used, which is the size of pad.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    // The length is taken above because this call advances the counters.
    md5Update(ctx, pad, padLength);
    unsigned char lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = (unsigned char)(bitsLow >> (8 * i));
        lengthBytes[4 + i] = (unsigned char)(bitsHigh >> (8 * i));
    }
    // Completes the block, so the last transform runs here and the state is final before it is
    // read below.
    md5Update(ctx, lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[i * 4 + j] = (unsigned char)(ctx->state[i] >> (8 * j));
    std::memset(ctx, 0, sizeof(*ctx));
}

} // namespace talp
