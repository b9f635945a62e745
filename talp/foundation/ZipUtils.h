// Inflating of zlib and gzip streams, and the CCZ texture container (plain or enciphered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace talp {

// Inflates a zlib or gzip stream (detected from its header) into *out, a buffer from the
// system allocator that starts at outLengthHint bytes and doubles while the output grows.
// Answers the inflated length; 0 with *out null on any failure, a truncated stream included.
ssize_t inflateWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out, ssize_t outLengthHint);
// inflateWithHint with a starting size of 256 KiB.
ssize_t inflateBuffer(const unsigned char* in, ssize_t inLength, unsigned char** out);

bool isCczData(const unsigned char* buffer, ssize_t length);
bool isGzipData(const unsigned char* buffer, ssize_t length);

// Unpacks a CCZ container into *out (system allocator); answers the uncompressed length or -1.
// The caller's buffer is left unchanged, enciphered containers included.
int inflateCczData(const unsigned char* buffer, ssize_t length, unsigned char** out);

// XORs the words with the CCZ key stream: the first 512 words, then every 64th word.
// The same call enciphers and deciphers.
void decipherCczPayload(uint32_t* words, size_t count);

// The embedding application supplies the four key words before enciphered containers are
// read; until then they are refused. Changing the key recomputes the key stream.
void setCczKeyWords(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);
bool hasCczKey();

} // namespace talp
