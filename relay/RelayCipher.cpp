/*
 * Computes rolling checksums over messages and applies a seeded keystream to buffers in place.
 * Encryption adds keystream bytes and decryption subtracts them modulo 256, so both sides need the
 * same seed, constants and starting byte. The code keeps no state between calls.
 */
#include "relay/RelayCipher.h"

#include "relay/RelayBytes.h"
#include "relay/RelayConstants.h"

using namespace talp::relay;

namespace {

uint32_t keystreamWord(uint64_t seed, uint64_t group, uint64_t start, uint64_t multiplier, uint32_t zeroWord)
{
    uint8_t bytes[8];
    writeLE<uint64_t>(bytes, seed + group);
    uint64_t h = start;
    // Unsigned 64-bit overflow wraps here, and both ends rely on that to get the same word.
    for (uint8_t b : bytes)
        h = h * multiplier + b;
    uint32_t word = static_cast<uint32_t>(h ^ (h >> 32));
    return word ? word : zeroWord;
}

void applyKeystream(uint8_t* bytes, size_t length, uint64_t seed, uint64_t start, uint64_t multiplier,
                    uint32_t zeroWord, bool add)
{
    // Each group of four bytes gets its own word; a 6-byte buffer uses groups 0 and 1, the second
    // only for two bytes.
    for (size_t off = 0, group = 0; off < length; off += 4, ++group) {
        uint8_t ks[4];
        writeLE<uint32_t>(ks, keystreamWord(seed, group, start, multiplier, zeroWord));
        for (size_t i = 0; i < 4 && off + i < length; ++i) {
            bytes[off + i] = static_cast<uint8_t>(add ? bytes[off + i] + ks[i] : bytes[off + i] - ks[i]);
        }
    }
}

} // namespace

uint32_t RLY_ChecksumOf(const uint8_t* bytes, size_t length)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = h * kChecksumMultiplier + bytes[i];
    return h;
}

uint32_t RLY_MessageChecksum(const uint8_t* message, size_t length, size_t field)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        // The checksum's own four bytes count as zero, so sealing and checking agree whatever the
        // field holds.
        uint8_t b = (i >= field && i < field + 4) ? 0 : message[i];
        h = h * kChecksumMultiplier + b;
    }
    return h;
}

void RLY_SealMessage(uint8_t* message, size_t length, size_t field)
{
    writeLE<uint32_t>(message + field, RLY_MessageChecksum(message, length, field));
}

bool RLY_CheckMessage(const uint8_t* message, size_t length, size_t field)
{
    // Keeps the read inside the message: with field 6, length 10 passes and 9 is refused.
    if (length < field + 4) return false;
    return readLE<uint32_t>(message + field) == RLY_MessageChecksum(message, length, field);
}

bool RLY_CHANNEL_EncryptBuf(uint8_t* bytes, size_t length, uint64_t seed)
{
    // On false the buffer is left untouched.
    if (!bytes || length == 0 || seed == 0) return false;
    applyKeystream(bytes, length, seed, kMessageCipherStart, kMessageCipherMultiplier, kMessageCipherZeroWord, true);
    return true;
}

bool RLY_CHANNEL_DecryptBuf(uint8_t* bytes, size_t length, uint64_t seed)
{
    if (!bytes || length == 0 || seed == 0) return false;
    applyKeystream(bytes, length, seed, kMessageCipherStart, kMessageCipherMultiplier, kMessageCipherZeroWord, false);
    return true;
}

void RLY_PROXY_DecryptBuf(uint8_t* bytes, size_t length, uint64_t seed)
{
    // Unlike the channel pair, a zero seed is accepted here.
    if (!bytes) return;
    applyKeystream(bytes, length, seed, kKeyCipherStart, kKeyCipherMultiplier, kKeyCipherZeroWord, false);
}
