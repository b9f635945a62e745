// Update manifests: versions, groups, assets and their paths.
#include "FuzzSupport.h"
#include "talp/extensions/Manifest.h"

#include <cstdint>
#include <cstdio>

// Writes the input to a file, builds a manifest from its path, then releases the manifest and
// removes the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, ".manifest");
    if (path.empty()) return 0;
    auto* manifest = new talp::extension::Manifest(path);
    manifest->release();
    std::remove(path.c_str());
    return 0;
}
