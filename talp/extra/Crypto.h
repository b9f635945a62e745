// Data transformations for scripts and native code: AES-256 (ECB, PKCS#7), the script
// cipher's XXTEA, Base64, MD5 of data and files and lowercase hexadecimal text.
// The script forms answer std::nullopt where a script gets nil.
#pragma once

#include <optional>
#include <string>

namespace talp {
namespace extra {

class Crypto
{
public:
    static int getAES256KeyLength() { return 32; }

    // decrypt 0 enciphers, 1 deciphers. The key is zero-padded or cut to 32 bytes. Answers
    // the bytes written, 0 on failure or when output cannot hold them plus one zero byte.
    static int runAES256(bool decrypt, const void* input, int inputLength, void* output, int outputBufferSize,
                         const void* key, int keyLength);
    static std::optional<std::string> encryptAES256(const char* input, int inputLength, const char* key, int keyLength);
    static std::optional<std::string> decryptAES256(const char* input, int inputLength, const char* key, int keyLength);

    static std::optional<std::string> encryptXXTEA(const char* input, int inputLength, const char* key, int keyLength);
    static std::optional<std::string> decryptXXTEA(const char* input, int inputLength, const char* key, int keyLength);

    // Room for the text and its terminating zero.
    static int base64EncodedLength(int inputLength) { return (inputLength + 2) / 3 * 4 + 1; }
    // Characters written plus 1 for the terminating zero; 0 when output is too small.
    static int encodeBase64(const void* input, int inputLength, char* output, int outputBufferSize);
    // Room for the bytes of the leading run of alphabet characters and a zero byte.
    static int base64DecodedLength(const char* input);
    // Decodes the leading run of alphabet characters; answers the byte count (a zero byte
    // follows, not counted); 0 when output is too small.
    static int decodeBase64(const char* input, void* output, int outputBufferSize);
    static std::optional<std::string> encodeBase64(const char* input, int inputLength);
    static std::optional<std::string> decodeBase64(const char* input);

    static void MD5(const void* input, int inputLength, unsigned char output[16]);
    // False (output untouched) when the file cannot be opened.
    static bool MD5File(const char* path, unsigned char output[16]);
    static std::string MD5Hex(const void* input, int inputLength);
    static std::string hexOf16(const unsigned char bytes[16]);
    // Script forms: the digest of the text up to its first zero byte, raw (16 bytes) or as hex.
    static std::string MD5(const char* text, bool raw);
    static std::optional<std::string> MD5File(const char* path);
};

} // namespace extra
} // namespace talp
