/*
 * Gives the program AES-256, XXTEA, Base64 and MD5 in two forms: calls that fill a caller's
 * buffer, and wrappers that return an optional string and give no value on failure. The AES
 * wrappers size a buffer and go through runAES256, which works with OpenSSL in a scratch buffer
 * and copies out only a complete result. The Base64 wrappers likewise sit on the buffer versions,
 * whose return counts differ: encoding counts the closing zero byte, decoding does not. No state
 * is kept between calls.
 */
#include "talp/extra/Crypto.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MD5.h"
#include "talp/foundation/xxtea.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace talp {
namespace extra {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet. The padding sign '=' is not in the alphabet and gives -1, which is what
// ends a run in leadingAlphabetRun.
int alphabetValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Counts characters up to the first one outside the alphabet, be it padding, a line break or the
// closing zero: "TWE=" gives 3. Decoding ignores whatever follows that point.
int leadingAlphabetRun(const char* text)
{
    int n = 0;
    while (text[n] && alphabetValue((unsigned char)text[n]) >= 0)
        ++n;
    return n;
}

std::optional<std::string> scriptAES(bool decrypt, const char* input, int inputLength, const char* key, int keyLength)
{
    if (!input || inputLength < 0) return std::nullopt;
    // Padding adds at most 16 bytes and runAES256 wants one more for a zero byte: 16 bytes of
    // input encrypt to 32 and need 33, and this buffer has 48.
    std::vector<unsigned char> out(size_t(inputLength) + 32);
    int n = Crypto::runAES256(decrypt, input, inputLength, out.data(), int(out.size()), key, keyLength);
    // Zero is also the count for a message that decrypts to nothing, so that case gives no value
    // too.
    if (n <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(n));
}

std::optional<std::string> scriptXXTEA(bool decrypt, const char* input, int inputLength, const char* key, int keyLength)
{
    if (!input || inputLength < 0 || (!key && keyLength > 0) || keyLength < 0) return std::nullopt;
    // The cipher is always handed 16 key bytes: a 5-byte key is followed by 11 zeros, and bytes
    // past the 16th have no effect.
    unsigned char keyCopy[16] = {0};
    if (key) std::memcpy(keyCopy, key, size_t(keyLength < 16 ? keyLength : 16));
    int32_t outLength = 0;
    auto* data = reinterpret_cast<unsigned char*>(const_cast<char*>(input));
    unsigned char* result = decrypt ? xxtea_decrypt(data, inputLength, keyCopy, 16, &outLength)
                                    : xxtea_encrypt(data, inputLength, keyCopy, 16, &outLength);
    std::optional<std::string> answer;
    if (result && outLength > 0) answer = std::string(reinterpret_cast<const char*>(result), size_t(outLength));
    // The result is a heap buffer owned here, so it is freed after the copy into the string; free
    // accepts the null of a failed call.
    std::free(result);
    return answer;
}

} // namespace

// Runs AES-256 in ECB mode with block padding and returns the number of bytes produced, or 0 on
// failure, when output is left untouched. The key is zero-filled or cut to 32 bytes. Output is
// written only after all input has been read, so both may be the same buffer.
int Crypto::runAES256(bool decrypt, const void* input, int inputLength, void* output, int outputBufferSize,
                      const void* key, int keyLength)
{
    if (!input || inputLength < 0 || !output || outputBufferSize <= 0 || keyLength < 0 || (!key && keyLength > 0)) {
        logError("Crypto::runAES256: invalid arguments");
        return 0;
    }
    unsigned char keyBlock[32] = {0};
    if (key) std::memcpy(keyBlock, key, size_t(keyLength < 32 ? keyLength : 32));

    // Encryption can grow the data by a whole block, as input that already fills its blocks gets
    // 16 bytes of padding.
    std::vector<unsigned char> work(size_t(inputLength) + 16);
    int produced = 0;
    bool ok = false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, keyBlock, nullptr, decrypt ? 0 : 1) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 1) == 1) {
        int part = 0, last = 0;
        // The final call writes behind the bytes of the first, hence the offset by part. When
        // decrypting, it is also the step that rejects bad padding or input that is not a multiple
        // of 16 bytes.
        if (EVP_CipherUpdate(ctx, work.data(), &part, static_cast<const unsigned char*>(input), inputLength) == 1 &&
            EVP_CipherFinal_ex(ctx, work.data() + part, &last) == 1) {
            produced = part + last;
            ok = true;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(keyBlock, sizeof(keyBlock));
    if (!ok) {
        OPENSSL_cleanse(work.data(), work.size());
        logError("Crypto::runAES256: %s failed", decrypt ? "decryption" : "encryption");
        return 0;
    }
    // One byte beyond the result is required so that it ends in a zero: 5 bytes encrypt to 16 and
    // need a buffer of 17.
    if (outputBufferSize < produced + 1) {
        OPENSSL_cleanse(work.data(), work.size());
        logError("Crypto::runAES256: output buffer of %d bytes cannot hold %d bytes", outputBufferSize, produced);
        return 0;
    }
    auto* out = static_cast<unsigned char*>(output);
    std::memset(out + produced, 0, size_t(outputBufferSize - produced));
    std::memcpy(out, work.data(), size_t(produced));
    OPENSSL_cleanse(work.data(), work.size());
    return produced;
}

std::optional<std::string> Crypto::encryptAES256(const char* input, int inputLength, const char* key, int keyLength)
{
    return scriptAES(false, input, inputLength, key, keyLength);
}

std::optional<std::string> Crypto::decryptAES256(const char* input, int inputLength, const char* key, int keyLength)
{
    return scriptAES(true, input, inputLength, key, keyLength);
}

std::optional<std::string> Crypto::encryptXXTEA(const char* input, int inputLength, const char* key, int keyLength)
{
    return scriptXXTEA(false, input, inputLength, key, keyLength);
}

std::optional<std::string> Crypto::decryptXXTEA(const char* input, int inputLength, const char* key, int keyLength)
{
    return scriptXXTEA(true, input, inputLength, key, keyLength);
}

// Returns the characters written including the closing zero, so empty input gives 1 and 0 means
// failure.
int Crypto::encodeBase64(const void* input, int inputLength, char* output, int outputBufferSize)
{
    if ((!input && inputLength > 0) || inputLength < 0 || !output ||
        outputBufferSize < base64EncodedLength(inputLength)) {
        logError("Crypto::encodeBase64: output buffer too small or invalid arguments");
        return 0;
    }
    const auto* in = static_cast<const unsigned char*>(input);
    int o = 0, i = 0;
    for (; i + 3 <= inputLength; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        output[o++] = kAlphabet[(v >> 18) & 63];
        output[o++] = kAlphabet[(v >> 12) & 63];
        output[o++] = kAlphabet[(v >> 6) & 63];
        output[o++] = kAlphabet[v & 63];
    }
    int rest = inputLength - i;
    if (rest > 0) {
        // One or two leftover bytes are placed at the top of the 24 bits, as in a full group.
        // Bytes 4D 61 give v = 4D6100, sextets 19, 22 and 4, and so "TWE=" with a return of 5.
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
        output[o++] = kAlphabet[(v >> 18) & 63];
        output[o++] = kAlphabet[(v >> 12) & 63];
        output[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        output[o++] = '=';
    }
    output[o] = '\0';
    return o + 1;
}

int Crypto::base64DecodedLength(const char* input)
{
    int n = input ? leadingAlphabetRun(input) : 0;
    // An upper bound that rounds a partial group up to 3 bytes and adds the closing zero: "TWE="
    // gives 4, though decoding it needs 3.
    return (n + 3) / 4 * 3 + 1;
}

int Crypto::decodeBase64(const char* input, void* output, int outputBufferSize)
{
    if (!input || !output || outputBufferSize <= 0) {
        logError("Crypto::decodeBase64: invalid arguments");
        return 0;
    }
    int n = leadingAlphabetRun(input);
    // Three leftover characters carry 18 bits, enough for 2 bytes, and two carry 12, enough for 1.
    // A single one has only 6 bits and yields nothing.
    int needed = n / 4 * 3 + (n % 4 == 3 ? 2 : n % 4 == 2 ? 1 : 0);
    if (outputBufferSize < needed + 1) {
        logError("Crypto::decodeBase64: output buffer of %d bytes cannot hold %d bytes", outputBufferSize, needed);
        return 0;
    }
    auto* out = static_cast<unsigned char*>(output);
    int o = 0;
    uint32_t acc = 0;
    int bits = 0;
    for (int i = 0; i < n; ++i) {
        // Bits already written out stay in acc and drop off the top as it shifts; only the lowest
        // "bits" bits are pending. For "TWE", the second character makes 12 bits, giving 4D with 4
        // left, and the third makes 10, giving 61 with 2 left over.
        acc = (acc << 6) | uint32_t(alphabetValue((unsigned char)input[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[o++] = (unsigned char)(acc >> bits);
        }
    }
    out[o] = 0;
    return o;
}

std::optional<std::string> Crypto::encodeBase64(const char* input, int inputLength)
{
    if (!input || inputLength <= 0) return std::nullopt;
    std::vector<char> out(size_t(base64EncodedLength(inputLength)));
    int n = encodeBase64(input, inputLength, out.data(), int(out.size()));
    // A count of 1 is the closing zero alone; the string below leaves that byte out.
    if (n <= 1) return std::nullopt;
    return std::string(out.data(), size_t(n - 1));
}

std::optional<std::string> Crypto::decodeBase64(const char* input)
{
    if (!input) return std::nullopt;
    std::vector<unsigned char> out(size_t(base64DecodedLength(input)));
    int n = decodeBase64(input, out.data(), int(out.size()));
    if (n <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(n));
}

void Crypto::MD5(const void* input, int inputLength, unsigned char output[16])
{
    MD5Context ctx;
    md5Init(&ctx);
    // Null or empty input skips the update and gives the digest of an empty message.
    if (input && inputLength > 0) md5Update(&ctx, static_cast<const unsigned char*>(input), size_t(inputLength));
    md5Final(output, &ctx);
}

bool Crypto::MD5File(const char* path, unsigned char output[16])
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        logError("Crypto::MD5File: cannot open \"%s\"", path ? path : "");
        return false;
    }
    MD5Context ctx;
    md5Init(&ctx);
    unsigned char chunk[1024];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        md5Update(&ctx, chunk, got);
    // fread returns 0 both at the end of the file and on an error, so the stream has to be asked
    // before it is closed.
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        // A digest of part of the file would pass for the whole file's.
        std::memset(&ctx, 0, sizeof(ctx));
        logError("Crypto::MD5File: read error in \"%s\"", path);
        return false;
    }
    md5Final(output, &ctx);
    return true;
}

std::string Crypto::hexOf16(const unsigned char bytes[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // High half first: the byte A7 becomes "a7".
        text[size_t(i) * 2] = digits[bytes[i] >> 4];
        text[size_t(i) * 2 + 1] = digits[bytes[i] & 15];
    }
    return text;
}

std::string Crypto::MD5Hex(const void* input, int inputLength)
{
    unsigned char digest[16];
    MD5(input, inputLength, digest);
    return hexOf16(digest);
}

std::string Crypto::MD5(const char* text, bool raw)
{
    unsigned char digest[16];
    MD5(text, text ? int(std::strlen(text)) : 0, digest);
    // The raw digest may contain zero bytes, so the length is given explicitly.
    if (raw) return std::string(reinterpret_cast<const char*>(digest), 16);
    return hexOf16(digest);
}

std::optional<std::string> Crypto::MD5File(const char* path)
{
    unsigned char digest[16];
    if (!MD5File(path, digest)) return std::nullopt;
    return hexOf16(digest);
}

} // namespace extra
} // namespace talp
