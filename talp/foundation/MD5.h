// The MD5 message digest (RFC 1321) over a caller-owned context, so any number of
// digests can run at once; the crypto helpers and the update manager build on it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talp {

struct MD5Context
{
    uint32_t countLow;  // byte count, 29 bits used
    uint32_t countHigh; // byte count above those 29 bits
    uint32_t state[4];
    unsigned char buffer[64];
    uint32_t block[16];
};

void md5Init(MD5Context* context);
// Any length; whole 64-byte blocks are digested, the rest waits in the buffer.
void md5Update(MD5Context* context, const unsigned char* input, size_t length);
// Pads, appends the bit length, writes the digest and wipes the context.
void md5Final(unsigned char digest[16], MD5Context* context);

} // namespace talp
