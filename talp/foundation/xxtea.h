// XXTEA (Corrected Block TEA) over 32-bit little-endian words, as script
// chunks, chunk archives and signed data files are enciphered. The key is
// padded with zero bytes, or cut, to 16 bytes. Neither function writes through
// its input pointers (they are not const because the file utilities declare them so).
#pragma once

#include <cstdint>

// Returns a malloc'ed buffer of 4 * word-count bytes plus one zero byte that
// outLength does not count; the caller frees it. The plain length travels in
// the last word.
unsigned char* xxtea_encrypt(unsigned char* data, int32_t length, unsigned char* key, int32_t keyLength,
                             int32_t* outLength);

// The inverse; null (and outLength 0) for inputs under 5 bytes or when the
// stored length does not fit the block, which is what a wrong key gives.
unsigned char* xxtea_decrypt(unsigned char* data, int32_t length, unsigned char* key, int32_t keyLength,
                             int32_t* outLength);
