#include "game/Classes/startup/ScriptArchiveSignature.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <sstream>

#ifndef TALP_UPDATE_PUBLIC_KEY
#define TALP_UPDATE_PUBLIC_KEY ""
#endif

namespace ScriptArchiveSignature {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decodeKey(const std::string& hex, unsigned char* out)
{
    if (hex.size() != kKeyBytes * 2) return false;
    for (size_t i = 0; i < kKeyBytes; ++i) {
        int hi = hexDigit(hex[2 * i]);
        int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

bool readFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    *out = ss.str();
    return true;
}

struct KeyDeleter
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

const std::string& buildPublicKeyHex()
{
    static const std::string key = TALP_UPDATE_PUBLIC_KEY;
    return key;
}

bool verify(const std::string& data, const std::string& signature, const std::string& publicKeyHex, std::string* why)
{
    unsigned char raw[kKeyBytes];
    if (publicKeyHex.empty()) {
        *why = "this build has no update public key";
        return false;
    }
    if (!decodeKey(publicKeyHex, raw)) {
        *why = "the update public key is not 64 hex digits";
        return false;
    }
    if (signature.size() != kSignatureBytes) {
        *why = "the signature is not 64 bytes";
        return false;
    }
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, kKeyBytes));
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        *why = "the signature check cannot be set up";
        return false;
    }
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        *why = "the signature does not match";
        return false;
    }
    return true;
}

bool verifyFile(const std::string& archivePath, const std::string& publicKeyHex, std::string* why,
                std::string* verified)
{
    if (publicKeyHex.empty()) return verify(std::string(), std::string(), publicKeyHex, why);
    std::string data;
    std::string signature;
    if (!readFile(archivePath, &data)) {
        *why = "the archive cannot be read";
        return false;
    }
    if (!readFile(archivePath + ".sig", &signature)) {
        *why = "it has no signature file";
        return false;
    }
    if (!verify(data, signature, publicKeyHex, why)) return false;
    if (verified) *verified = std::move(data);
    return true;
}

} // namespace ScriptArchiveSignature
