/*
 * Checks an archive against its detached Ed25519 signature with the cheap steps first: key
 * present, signature file, signature length, then the archive and the cryptographic check.
 * verifyFile() does the reading and passes the bytes to verify(), which decodes the hex key and
 * asks OpenSSL. Each refusal writes its reason through why, which must therefore not be null. The
 * verified bytes are handed out by move, so a caller can use exactly what was checked without
 * reading the file again.
 */
#include "game/Classes/startup/ScriptArchiveSignature.h"

#include "talp/platform/FileUtils.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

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
    // The length is checked first so that 2 * i + 1 stays inside the string; 32 bytes need 64
    // digits.
    if (hex.size() != kKeyBytes * 2) return false;
    for (size_t i = 0; i < kKeyBytes; ++i) {
        int hi = hexDigit(hex[2 * i]);
        int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // For the digits a7, hi is 10 and lo is 7, giving 10 * 16 + 7 = 167.
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

// Through the file layer, so its size cap refuses a huge file before anything is read.
bool readFile(const std::string& path, std::string* out)
{
    ssize_t size = 0;
    unsigned char* bytes = talp::FileUtils::getInstance()->getFileData(path, "rb", &size);
    if (!bytes) return false;
    out->assign(reinterpret_cast<const char*>(bytes), size_t(size));
    free(bytes);
    return true;
}

// Straight into the text, sized once from the open file: an archive near the size cap is held
// once, not once by the file layer and again by the copy, and the size checked is the size read.
bool readArchive(const std::string& path, std::string* out, std::string* why)
{
    const std::string full = talp::FileUtils::getInstance()->fullPathForFilename(path);
    const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    // fstat on the open descriptor describes the very file read below, even if the path is
    // replaced meanwhile; directories and devices are refused too.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        *why = "the archive cannot be read";
        return false;
    }
    if (st.st_size > talp::FileUtils::getMaxFileSize()) {
        close(fd);
        *why = "it is larger than " + std::to_string(talp::FileUtils::getMaxFileSize()) + " bytes";
        return false;
    }
    out->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
        const ssize_t n = read(fd, &(*out)[done], out->size() - done);
        // A signal may interrupt the read before a byte arrives; that is retried, while an early
        // end or another error leaves done short of the size.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    if (done != out->size()) {
        out->clear();
        *why = "the archive cannot be read";
        return false;
    }
    return true;
}

// The two deleters let unique_ptr release the OpenSSL objects on every return path.
struct KeyDeleter
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextDeleter
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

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
    // Ed25519 hashes internally, so the digest argument stays null and the whole message goes into
    // one EVP_DigestVerify call.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        *why = "the signature check cannot be set up";
        return false;
    }
    // Only 1 means a match; 0 and negative values are both refused.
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
    // Runs verify() with the empty key merely to get its reason, before a file is touched.
    if (publicKeyHex.empty()) return verify(std::string(), std::string(), publicKeyHex, why);
    auto* files = talp::FileUtils::getInstance();
    const std::string signaturePath = archivePath + ".sig";
    std::string data;
    std::string signature;
    // The small signature first: a wrong one is refused without reading the archive.
    const long long signatureSize = files->getFileSize(signaturePath);
    if (signatureSize < 0 || !readFile(signaturePath, &signature)) {
        *why = "it has no signature file";
        return false;
    }
    if (signature.size() != kSignatureBytes) {
        *why = "the signature is not 64 bytes";
        return false;
    }
    if (!readArchive(archivePath, &data, why)) return false;
    if (!verify(data, signature, publicKeyHex, why)) return false;
    // Reached only after the check passed, so a refused archive leaves the caller's string
    // untouched.
    if (verified) *verified = std::move(data);
    return true;
}

} // namespace ScriptArchiveSignature
