// Checks a script archive from the writable folder against its detached Ed25519 signature
// ("<archive>.sig", 64 bytes) before its code may replace the bundle's scripts.
#pragma once

#include <string>

namespace ScriptArchiveSignature {

// The public key of this build (TALP_UPDATE_PUBLIC_KEY, 64 hex digits); empty when none.
const std::string& buildPublicKeyHex();

// True when `signature` is a valid Ed25519 signature of `data` under the key given as 64 hex
// digits; otherwise false with the reason in `why`.
bool verify(const std::string& data, const std::string& signature, const std::string& publicKeyHex, std::string* why);

// Reads `archivePath + ".sig"` and `archivePath` (each once and held once; an archive above
// FileUtils' size cap is refused unread) and verifies them; false with the reason. On success
// `verified`, when given, holds the archive's bytes as they were checked.
bool verifyFile(const std::string& archivePath, const std::string& publicKeyHex, std::string* why,
                std::string* verified = nullptr);

} // namespace ScriptArchiveSignature
