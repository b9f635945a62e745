// Checksum and keystream ciphers of the relay's messages and keys.
#pragma once

#include <cstddef>
#include <cstdint>

// Message checksum of the bytes as they stand.
uint32_t RLY_ChecksumOf(const uint8_t* bytes, size_t length);
// Checksum of a message whose 4-byte checksum field at `field` counts as 0.
uint32_t RLY_MessageChecksum(const uint8_t* message, size_t length, size_t field);
// Writes the checksum into its field.
void RLY_SealMessage(uint8_t* message, size_t length, size_t field);
// True when the field holds the message's checksum.
bool RLY_CheckMessage(const uint8_t* message, size_t length, size_t field);

// Message cipher; false (nothing changed) for a missing buffer, zero length or zero seed.
bool RLY_CHANNEL_EncryptBuf(uint8_t* bytes, size_t length, uint64_t seed);
bool RLY_CHANNEL_DecryptBuf(uint8_t* bytes, size_t length, uint64_t seed);

// Key cipher, deciphering in place.
void RLY_PROXY_DecryptBuf(uint8_t* bytes, size_t length, uint64_t seed);
