// Reading of resource files that may be enciphered with the script cipher: data that
// begin with the installed sign are deciphered with the installed key.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace talp {
namespace extra {

class HelperFunc
{
public:
    // The script cipher's key and sign as their owner holds them (not copied: the key is a secret).
    struct CipherKey
    {
        const char* key = nullptr;
        int keyLength = 0;
        const char* sign = nullptr;
        int signLength = 0;
    };
    // Where the key comes from; the script bindings install the running script engine's.
    // Without a source, or while it gives no key, files are returned as read.
    using CipherKeySource = std::function<CipherKey()>;
    static void setCipherKeySource(CipherKeySource source);

    // A new buffer (free with free()) and its size, or null when the file cannot be read,
    // is empty or fails to decipher.
    static unsigned char* getFileData(const char* path, const char* mode, ssize_t* size);
    // Script form: the data as one string, or nil.
    static std::optional<std::string> getFileData(const char* path);
};

} // namespace extra
} // namespace talp
