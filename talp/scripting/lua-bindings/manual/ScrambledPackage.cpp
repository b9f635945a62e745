/*
 * Recognises a package by its framing, rebuilds the key stored near its end, and uses that key to
 * undo the XOR mixing, first of the body, then of single entries. The layout is a 4-byte tag, the
 * body, n key bytes, one byte holding n, and the tag again, so n + 9 bytes are not body.
 * unscrambleBody fetches the key itself, while unscrambleEntry expects the caller to pass the
 * result of packageKey.
 */
#include "talp/scripting/lua-bindings/manual/ScrambledPackage.h"

#include <cstring>
#include <openssl/evp.h>

namespace talp {

namespace {

const unsigned char kTag[4] = {0x4C, 0x55, 0x5A, 0x01};

size_t storedKeyLength(const unsigned char* bytes, size_t size)
{
    return bytes[size - 5];
}

} // namespace

bool ScrambledPackage::isPackage(const unsigned char* bytes, size_t size)
{
    if (!bytes || size <= 9) return false;
    if (std::memcmp(bytes + size - 4, kTag, 4) != 0) return false;
    size_t n = storedKeyLength(bytes, size);
    // At least one body byte must remain: with n = 8 the smallest package has 18 bytes. The
    // minimum of 8 also keeps key[1] in range later.
    if (n < 8 || n + 9 >= size) return false;
    return std::memcmp(bytes, kTag, 4) == 0;
}

std::vector<unsigned char> ScrambledPackage::packageKey(const unsigned char* bytes, size_t size)
{
    if (!isPackage(bytes, size)) return {};
    size_t n = storedKeyLength(bytes, size);
    const unsigned char* stored = bytes + size - n - 5;
    // Even positions fill the key from the front, odd ones from the back.
    std::vector<unsigned char> key(n);
    // Stored bytes a b c d e f g h come out as a c e g h f d b.
    size_t front = 0, back = n;
    for (size_t j = 0; j < n; ++j) {
        if (j % 2 == 0)
            key[front++] = stored[j];
        else
            key[--back] = stored[j];
    }
    return key;
}

std::vector<unsigned char> ScrambledPackage::unscrambleBody(const unsigned char* bytes, size_t size)
{
    std::vector<unsigned char> key = packageKey(bytes, size);
    if (key.empty()) return {};
    size_t n = key.size();
    size_t bodySize = size - n - 9;
    const unsigned char* body = bytes + 4;
    unsigned char step = stepFor(key[1]);
    std::vector<unsigned char> plain(bodySize);
    // The addend wraps at 256: with key[0] = 250 and step 3, byte 2 gets 0.
    for (size_t i = 0; i < bodySize; ++i)
        plain[i] = static_cast<unsigned char>(body[i] ^ key[i % n] ^ static_cast<unsigned char>(key[0] + i * step));
    return plain;
}

void ScrambledPackage::unscrambleEntry(unsigned char* data, size_t size, const std::string& entryName,
                                       const std::vector<unsigned char>& packageKey)
{
    if (!data || packageKey.empty()) return;
    // Entry key: MD5 of the entry name, then the package key.
    std::vector<unsigned char> entryKey(16 + packageKey.size());
    unsigned int digestLen = 0;
    EVP_Digest(entryName.data(), entryName.size(), entryKey.data(), &digestLen, EVP_md5(), nullptr);
    std::memcpy(entryKey.data() + 16, packageKey.data(), packageKey.size());
    size_t m = entryKey.size();
    // The step comes from the last key byte here, but from the second one for the body. XOR undoes
    // itself, so a second call with the same arguments scrambles the data again.
    unsigned char step = stepFor(packageKey.back());
    unsigned char base = packageKey[0];
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(data[i] ^ entryKey[i % m] ^ static_cast<unsigned char>(base + i * step));
}

} // namespace talp
