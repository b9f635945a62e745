// The program's own scrambled chunk archive: a zip archive whose bytes are
// mixed with a key that the package itself carries, framed by a 4-byte tag at
// both ends; each entry is mixed once more with a key derived from its name.
#pragma once

#include <string>
#include <vector>

namespace talp {

class ScrambledPackage
{
public:
    // True when the bytes have the tag at both ends and a plausible key length.
    static bool isPackage(const unsigned char* bytes, size_t size);
    // The package key rebuilt from its stored order; empty when the bytes are no package.
    static std::vector<unsigned char> packageKey(const unsigned char* bytes, size_t size);
    // The zip archive inside the package; empty when the bytes are no package.
    static std::vector<unsigned char> unscrambleBody(const unsigned char* bytes, size_t size);
    // Unscrambles one entry's bytes in place.
    static void unscrambleEntry(unsigned char* data, size_t size, const std::string& entryName,
                                const std::vector<unsigned char>& packageKey);

    // The addend step of the mixing, derived from one key byte (a constant of the scheme).
    static unsigned char stepFor(unsigned char keyByte) { return static_cast<unsigned char>((keyByte % 13) + 1); }
};

} // namespace talp
