/*
 * Loads a file and, when it begins with the installed sign, strips that sign and deciphers the
 * rest with XXTEA. The key and sign come from a process-wide source function, asked again at each
 * read, so a changed key applies to the next file. The script form wraps the buffer form and
 * copies its result into a string.
 */
#include "talp/extra/HelperFunc.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/xxtea.h"
#include "talp/platform/FileUtils.h"

#include <cstdlib>
#include <cstring>

namespace talp {
namespace extra {

namespace {
HelperFunc::CipherKeySource& cipherKeySource()
{
    static HelperFunc::CipherKeySource source;
    return source;
}
} // namespace

void HelperFunc::setCipherKeySource(CipherKeySource source)
{
    cipherKeySource() = std::move(source);
}

unsigned char* HelperFunc::getFileData(const char* path, const char* mode, ssize_t* size)
{
    if (size) *size = 0;
    FileUtils* files = FileUtils::getInstance();
    if (!path || !*path || !files) return nullptr;
    ssize_t length = 0;
    unsigned char* data = files->getFileData(path, mode ? mode : "rb", &length);
    // An empty file may still come with a buffer, so it is freed here; free accepts null as well.
    if (!data || length <= 0) {
        std::free(data);
        return nullptr;
    }

    static bool reportedNoSource = false;
    if (!cipherKeySource() && !reportedNoSource) {
        reportedNoSource = true;
        log("HelperFunc: no cipher key source is installed (the engine start-up did not run): files are read as "
            "stored");
    }
    const CipherKey cipher = cipherKeySource() ? cipherKeySource()() : CipherKey();
    const char* key = cipher.key;
    const char* sign = cipher.sign;
    const int keyLength = cipher.keyLength, signLength = cipher.signLength;
    // The length test keeps memcmp within the data. With a 4-byte sign, a 104-byte file passes 100
    // bytes to the cipher; a file without the sign is returned unchanged.
    if (key && sign && signLength > 0 && length >= signLength && std::memcmp(data, sign, size_t(signLength)) == 0) {
        int32_t plainLength = 0;
        unsigned char* plain =
            xxtea_decrypt(data + signLength, int32_t(length - signLength),
                          reinterpret_cast<unsigned char*>(const_cast<char*>(key)), keyLength, &plainLength);
        // The plain text is in a buffer of its own, so the enciphered one can go before the result
        // is checked.
        std::free(data);
        if (!plain || plainLength <= 0) {
            std::free(plain);
            logError("HelperFunc::getFileData: cannot decipher \"%s\"", path);
            return nullptr;
        }
        data = plain;
        length = plainLength;
    }
    if (size) *size = length;
    return data;
}

std::optional<std::string> HelperFunc::getFileData(const char* path)
{
    ssize_t size = 0;
    unsigned char* data = getFileData(path, "rb", &size);
    if (!data) return std::nullopt;
    // Built with the size, so zero bytes in the file are kept.
    std::string text(reinterpret_cast<const char*>(data), size_t(size));
    std::free(data);
    return text;
}

} // namespace extra
} // namespace talp
