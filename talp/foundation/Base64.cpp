/*
 * Turns base64 text into bytes, four characters to three bytes. One routine writes into a buffer
 * the caller supplies and reports length and errors separately. The other allocates the buffer,
 * runs the first on it, and turns a failure into 0 with a null output, so a 0 with a non-null
 * output is a successful decode of nothing.
 */
#include "talp/foundation/Base64.h"

#include <cstdio>
#include <cstdlib>

namespace talp {

namespace {

// -1 for bytes outside the alphabet, which the decoder skips.
int alphabetValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

int base64DecodeInto(const unsigned char* in, unsigned int inLength, unsigned char* out, unsigned int* outLength)
{
    unsigned int written = 0;
    unsigned long accumulator = 0;
    int pending = 0;
    int errors = 0;
    bool sawPad = false;

    for (unsigned int i = 0; i < inLength; i++) {
        unsigned char c = in[i];
        if (c == '=') {
            sawPad = true;
            break;
        }
        int v = alphabetValue(c);
        if (v < 0) continue;
        // The low six bits are free here, because each of a group's first three characters is
        // followed by a shift. "TWFu" gives 19, 22, 5 and 46, which pack to 0x4D616E, the bytes of
        // "Man".
        accumulator |= static_cast<unsigned long>(v);
        if (++pending == 4) {
            out[written++] = static_cast<unsigned char>((accumulator >> 16) & 0xff);
            out[written++] = static_cast<unsigned char>((accumulator >> 8) & 0xff);
            out[written++] = static_cast<unsigned char>(accumulator & 0xff);
            accumulator = 0;
            pending = 0;
        } else {
            accumulator <<= 6;
        }
    }

    if (sawPad) {
        switch (pending) {
        case 1:
            fprintf(stderr, "base64Decode: encoding incomplete: at least 2 bits missing");
            errors++;
            break;
        case 2:
            // Both characters have been shifted once more than a full group would need, so the
            // byte starts at bit 10: "TQ==" leaves 78848, and 78848 >> 10 is 77, 'M'.
            out[written++] = static_cast<unsigned char>((accumulator >> 10) & 0xff);
            break;
        case 3:
            out[written++] = static_cast<unsigned char>((accumulator >> 16) & 0xff);
            out[written++] = static_cast<unsigned char>((accumulator >> 8) & 0xff);
            break;
        default:
            break;
        }
    }
    // Without padding a partial group of one to three characters is dropped.

    *outLength = written;
    return errors;
}

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    *out = nullptr;
    // Widened before multiplying, so that a 64-bit size_t holds the product of a large length. The
    // extra byte keeps the request above zero, so null from malloc means failure.
    size_t capacity = static_cast<size_t>(inLength) * 3 / 4 + 1;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(capacity));
    if (!buffer) return 0;
    unsigned int length = 0;
    if (!in || base64DecodeInto(in, inLength, buffer, &length) > 0) {
        printf("Base64Utils: error decoding");
        free(buffer);
        return 0;
    }
    *out = buffer;
    return static_cast<int>(length);
}

} // namespace talp
