// The update archive's signature check: a key of 64 characters, a signature of 64 bytes and
// the archive from the input, checked from memory and from files; both answers must agree.
#include "FuzzSupport.h"
#include "game/Classes/startup/ScriptArchiveSignature.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string key = input.substr(0, 64);
    const std::string signature = input.size() > 64 ? input.substr(64, 64) : std::string();
    const std::string archive = input.size() > 128 ? input.substr(128) : std::string();
    std::string why;
    const bool good = ScriptArchiveSignature::verify(archive, signature, key, &why);
    if (!good && why.empty()) __builtin_trap();

    const std::string path = fuzz::writeInput(data + (size > 128 ? 128 : size), size > 128 ? size - 128 : 0, ".zip");
    if (path.empty()) return 0;
    const std::string sigPath = path + ".sig";
    if (FILE* f = std::fopen(sigPath.c_str(), "wb")) {
        std::fwrite(signature.data(), 1, signature.size(), f);
        std::fclose(f);
    }
    std::string fileWhy;
    std::string verified;
    const bool fileGood = ScriptArchiveSignature::verifyFile(path, key, &fileWhy, &verified);
    // The same bytes give the same answer, and what passed is what was checked.
    if (fileGood != good || (fileGood && verified != archive)) __builtin_trap();
    std::remove(sigPath.c_str());
    return 0;
}
