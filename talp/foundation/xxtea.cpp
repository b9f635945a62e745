/*
 * Packs bytes into 32-bit words, runs the XXTEA rounds over the whole block in place and unpacks
 * the words into a malloc'ed buffer. Encryption appends the plain length as an extra word before
 * the rounds; decryption reads it back afterwards to test the result and cut off the padding.
 */
#include "talp/foundation/xxtea.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint32_t kDelta = 0x9e3779b9;

inline uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, uint32_t p, uint32_t e, const uint32_t* k)
{
    // Masking p with 3 and mixing in e, itself 0 to 3, keeps the key index within the four words.
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

void encipher(uint32_t* v, uint32_t n, const uint32_t* k)
{
    // The rounds mix each word with its neighbours, so a single word is left as it is.
    if (n < 2) return;
    uint32_t z = v[n - 1], y, sum = 0;
    // Short blocks get more rounds: 32 for 2 words, 6 from 53 words up.
    for (uint32_t q = 6 + 52 / n; q > 0; --q) {
        sum += kDelta;
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mx(sum, y, z, p, e, k);
        }
        y = v[0];
        // p has left the loop as n - 1, the index this last word needs in the key choice.
        z = v[n - 1] += mx(sum, y, z, p, e, k);
    }
}

void decipher(uint32_t* v, uint32_t n, const uint32_t* k)
{
    if (n < 2) return;
    uint32_t z, y = v[0];
    // Starts from the sum encipher ended with and counts down to zero. Words are undone from last
    // to first, so each sees the same neighbours as when it was enciphered.
    uint32_t sum = (6 + 52 / n) * kDelta;
    while (sum != 0) {
        uint32_t e = (sum >> 2) & 3;
        uint32_t p;
        for (p = n - 1; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mx(sum, y, z, p, e, k);
        }
        z = v[n - 1];
        y = v[0] -= mx(sum, y, z, p, e, k);
        sum -= kDelta;
    }
}

// Little-endian packing independent of the host's byte order.
std::vector<uint32_t> toWords(const unsigned char* data, uint32_t length, bool withLength)
{
    // Rounds up, leaving unused bytes zero: 5 bytes take 2 words.
    uint32_t n = (length + 3) / 4;
    std::vector<uint32_t> v(n + (withLength ? 1 : 0), 0);
    for (uint32_t i = 0; i < length; ++i)
        v[i >> 2] |= uint32_t(data[i]) << ((i & 3) * 8);
    if (withLength) v[n] = length;
    return v;
}

void fixKey(const unsigned char* key, int32_t keyLength, uint32_t (&k)[4])
{
    unsigned char padded[16] = {0};
    if (key && keyLength > 0) std::memcpy(padded, key, keyLength < 16 ? size_t(keyLength) : 16);
    for (int i = 0; i < 4; ++i)
        k[i] = uint32_t(padded[i * 4]) | uint32_t(padded[i * 4 + 1]) << 8 | uint32_t(padded[i * 4 + 2]) << 16 |
               uint32_t(padded[i * 4 + 3]) << 24;
}

unsigned char* toBytes(const std::vector<uint32_t>& v, uint32_t length)
{
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(length) + 1));
    if (!out) return nullptr;
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<unsigned char>(v[i >> 2] >> ((i & 3) * 8));
    out[length] = 0;
    return out;
}

} // namespace

unsigned char* xxtea_encrypt(unsigned char* data, int32_t length, unsigned char* key, int32_t keyLength,
                             int32_t* outLength)
{
    if (outLength) *outLength = 0;
    // The margin of 8 leaves room for padding and the length word, so the output size still fits
    // int32_t.
    if (length < 0 || (length > 0 && !data) || length > INT32_MAX - 8) return nullptr;
    std::vector<uint32_t> v = toWords(data, uint32_t(length), true);
    uint32_t k[4];
    fixKey(key, keyLength, k);
    encipher(v.data(), uint32_t(v.size()), k);
    uint32_t outLen = uint32_t(v.size()) * 4;
    unsigned char* out = toBytes(v, outLen);
    if (out && outLength) *outLength = int32_t(outLen);
    return out;
}

unsigned char* xxtea_decrypt(unsigned char* data, int32_t length, unsigned char* key, int32_t keyLength,
                             int32_t* outLength)
{
    if (outLength) *outLength = 0;
    if (!data || length < 5) return nullptr;
    std::vector<uint32_t> v = toWords(data, uint32_t(length), false);
    uint32_t k[4];
    fixKey(key, keyLength, k);
    uint32_t n = uint32_t(v.size());
    decipher(v.data(), n, k);
    uint32_t m = v[n - 1];
    uint32_t max = n * 4 - 4;
    // Padding is at most 3 bytes, so 3 words allow only lengths 5 to 8. With at least 5 input
    // bytes n is 2 or more, and max - 3 cannot wrap below zero.
    if (m < max - 3 || m > max) return nullptr;
    unsigned char* out = toBytes(v, m);
    if (out && outLength) *outLength = int32_t(m);
    return out;
}
