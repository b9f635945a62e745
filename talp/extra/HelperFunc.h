// Reading of resource files that may be enciphered with the script cipher: data that
// begin with the installed sign are deciphered with the installed key.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace talp {
namespace extra {

class HelperFunc
{
public:
    // A new buffer (free with free()) and its size, or null when the file cannot be read,
    // is empty or fails to decipher.
    static unsigned char* getFileData(const char* path, const char* mode, ssize_t* size);
    // Script form: the data as one string, or nil.
    static std::optional<std::string> getFileData(const char* path);
};

} // namespace extra
} // namespace talp
