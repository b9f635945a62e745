/*
 * Unpacks zlib and gzip streams whose unpacked size is unknown, and CCZ containers, which state it
 * in a 16-byte header. inflateWithHint grows its output until the stream ends; inflateCczData
 * checks the header, deciphers the body first if the container is marked as enciphered, and then
 * uncompresses it in one call. The key is file-wide state: setCczKeyWords must run before an
 * enciphered container is read, and the key stream derived from it is built on first use and kept
 * until the next setCczKeyWords. Successful calls hand out a malloc buffer that the caller frees.
 */
#include "talp/foundation/ZipUtils.h"

#include "talp/foundation/Log.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace talp {

namespace {

// Starting size only, 262144 bytes; larger output doubles it.
constexpr ssize_t kDefaultInflateHint = 256 * 1024;

constexpr size_t kCczKeyStreamWords = 1024;
// Payload words below this index are all enciphered; after them just one in kCczWordDistance is.
constexpr size_t kCczSecureWords = 512;
constexpr size_t kCczWordDistance = 64;

uint32_t s_cczKey[4] = {0, 0, 0, 0};
bool s_cczKeySet = false;
uint32_t s_cczKeyStream[kCczKeyStreamWords];
bool s_cczKeyStreamReady = false;

// Corrected block TEA, enciphering direction.
void xxteaEncipher(uint32_t* v, size_t n, const uint32_t key[4])
{
    const uint32_t delta = 0x9e3779b9;
    // Short inputs get more rounds: 6 for 1024 words, 32 for 2. n must not be zero.
    unsigned rounds = 6 + 52 / static_cast<unsigned>(n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += delta;
        unsigned e = (sum >> 2) & 3;
        size_t p;
        for (p = 0; p < n - 1; p++) {
            // z is the left neighbour, already changed, and y the right one, not yet changed, so
            // each word depends on the words before it.
            y = v[p + 1];
            z = v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
        }
        // The last word wraps around to v[0]; p is n - 1 here, which the key index below still
        // needs.
        y = v[0];
        z = v[n - 1] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
    } while (--rounds);
}

uint32_t readBigEndian16(const unsigned char* p)
{
    return (uint32_t(p[0]) << 8) | p[1];
}

uint32_t readBigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// Returns the byte count and passes the malloc buffer to the caller; the buffer may be larger than
// the count. Failure gives 0 with *out null, whereas an empty stream also gives 0 but with a
// buffer to free.
ssize_t inflateWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out, ssize_t outLengthHint)
{
    if (!out) return 0;
    *out = nullptr;
    if (!in || inLength <= 0) return 0;

    size_t bufferSize = outLengthHint > 0 ? static_cast<size_t>(outLengthHint) : 1;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(bufferSize));
    if (!buffer) return 0;

    z_stream stream;
    memset(&stream, 0, sizeof(stream));
    stream.next_in = const_cast<unsigned char*>(in);
    stream.avail_in = static_cast<uInt>(inLength);
    stream.next_out = buffer;
    stream.avail_out = static_cast<uInt>(bufferSize);

    // 15 + 32: full window, zlib or gzip header detected automatically.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        free(buffer);
        return 0;
    }

    for (;;) {
        int err = inflate(&stream, Z_NO_FLUSH);
        if (err == Z_STREAM_END) break;
        if (err == Z_NEED_DICT || err == Z_DATA_ERROR || err == Z_MEM_ERROR || err == Z_STREAM_ERROR) {
            inflateEnd(&stream);
            free(buffer);
            return 0;
        }
        // Inflate only stops short of the end with output space left when the input ran out:
        // the stream is truncated, and growing the buffer would never help.
        if (stream.avail_out != 0) {
            inflateEnd(&stream);
            free(buffer);
            return 0;
        }
        // With a hint of 100 the buffer goes 100, 200, 400. realloc keeps what was written, so
        // inflate resumes at the old end with oldSize bytes of new room.
        size_t oldSize = bufferSize;
        if (oldSize > (static_cast<size_t>(-1) >> 2)) {
            inflateEnd(&stream);
            free(buffer);
            return 0;
        }
        unsigned char* grown = static_cast<unsigned char*>(realloc(buffer, oldSize * 2));
        if (!grown) {
            inflateEnd(&stream);
            free(buffer);
            return 0;
        }
        buffer = grown;
        bufferSize = oldSize * 2;
        stream.next_out = buffer + oldSize;
        stream.avail_out = static_cast<uInt>(oldSize);
    }

    ssize_t length = static_cast<ssize_t>(stream.total_out);
    if (inflateEnd(&stream) != Z_OK) {
        free(buffer);
        return 0;
    }
    *out = buffer;
    return length;
}

ssize_t inflateBuffer(const unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateWithHint(in, inLength, out, kDefaultInflateHint);
}

bool isCczData(const unsigned char* buffer, ssize_t length)
{
    // The length is tested before the bytes, and 16 covers the whole header that inflateCczData
    // goes on to read.
    return buffer && length >= 16 && buffer[0] == 'C' && buffer[1] == 'C' && buffer[2] == 'Z' &&
           (buffer[3] == '!' || buffer[3] == 'p');
}

bool isGzipData(const unsigned char* buffer, ssize_t length)
{
    return buffer && length >= 2 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

void setCczKeyWords(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3)
{
    s_cczKey[0] = k0;
    s_cczKey[1] = k1;
    s_cczKey[2] = k2;
    s_cczKey[3] = k3;
    s_cczKeySet = true;
    // Forces the next decipherCczPayload to build the stream from the new words.
    s_cczKeyStreamReady = false;
}

bool hasCczKey()
{
    return s_cczKeySet;
}

// XOR with a fixed stream undoes itself, so running this twice restores the input. The words are
// changed in place.
void decipherCczPayload(uint32_t* words, size_t count)
{
    if (!s_cczKeyStreamReady) {
        memset(s_cczKeyStream, 0, sizeof(s_cczKeyStream));
        xxteaEncipher(s_cczKeyStream, kCczKeyStreamWords, s_cczKey);
        s_cczKeyStreamReady = true;
    }
    // b counts stream words separately from i: with 640 words, i covers 0 to 511, then 512 and
    // 576, which take stream words 512 and 513.
    size_t b = 0;
    size_t i = 0;
    for (; i < count && i < kCczSecureWords; i++) {
        words[i] ^= s_cczKeyStream[b++];
        if (b >= kCczKeyStreamWords) b = 0;
    }
    for (; i < count; i += kCczWordDistance) {
        words[i] ^= s_cczKeyStream[b++];
        if (b >= kCczKeyStreamWords) b = 0;
    }
}

int inflateCczData(const unsigned char* buffer, ssize_t length, unsigned char** out)
{
    if (!out) return -1;
    *out = nullptr;
    if (!isCczData(buffer, length)) return -1;

    const unsigned type = readBigEndian16(buffer + 4);
    const unsigned version = readBigEndian16(buffer + 6);

    const unsigned char* body = buffer;
    unsigned char* deciphered = nullptr;
    if (buffer[3] == '!') {
        if (type != 0 || version > 2) {
            refuse("CCZ: unsupported compression type %u or version %u", type, version);
            return -1;
        }
    } else {
        if (type != 0 || version != 0) {
            refuse("CCZ: unsupported compression type %u or version %u", type, version);
            return -1;
        }
        if (!s_cczKeySet) {
            refuse("CCZ: enciphered container read before a key was supplied");
            return -1;
        }
        // Decipher a copy so the caller's bytes stay as they were read.
        deciphered = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
        if (!deciphered) return -1;
        memcpy(deciphered, buffer, static_cast<size_t>(length));
        // The enciphered part starts at byte 12, so it includes the length field. Up to three odd
        // bytes at the end stay as they are: 30 bytes give 4 words and leave 2.
        size_t wordCount = static_cast<size_t>(length - 12) / 4;
        uint32_t* words = static_cast<uint32_t*>(malloc(wordCount * sizeof(uint32_t) + 1));
        if (!words) {
            free(deciphered);
            return -1;
        }
        // Words are little-endian on the wire; unpack them so the XOR does not depend on the host.
        for (size_t i = 0; i < wordCount; i++) {
            const unsigned char* p = deciphered + 12 + i * 4;
            words[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        }
        decipherCczPayload(words, wordCount);
        for (size_t i = 0; i < wordCount; i++) {
            unsigned char* p = deciphered + 12 + i * 4;
            p[0] = static_cast<unsigned char>(words[i]);
            p[1] = static_cast<unsigned char>(words[i] >> 8);
            p[2] = static_cast<unsigned char>(words[i] >> 16);
            p[3] = static_cast<unsigned char>(words[i] >> 24);
        }
        free(words);
        body = deciphered;
    }

    // Read only now, since in an enciphered container this field is readable only after
    // deciphering.
    const uint32_t expected = readBigEndian32(body + 12);
    // Deflate cannot expand more than about 1032 to 1; a larger claim is damage, not data.
    if (static_cast<uint64_t>(expected) > static_cast<uint64_t>(length - 16) * 1040 + 1024) {
        // Null for a plain container, where free does nothing.
        free(deciphered);
        refuse("CCZ: uncompressed length %u does not fit the data", expected);
        return -1;
    }
    unsigned char* output = static_cast<unsigned char*>(malloc(expected ? expected : 1));
    if (!output) {
        free(deciphered);
        return -1;
    }
    uLongf destLength = expected;
    int err = uncompress(output, &destLength, body + 16, static_cast<uLong>(length - 16));
    free(deciphered);
    // A body shorter than its header claims would hand out unwritten bytes: refuse it.
    if (err != Z_OK || destLength != expected || expected > 0x7fffffffu) {
        free(output);
        logError("CCZ: failed to uncompress data");
        return -1;
    }
    *out = output;
    return static_cast<int>(expected);
}

} // namespace talp
