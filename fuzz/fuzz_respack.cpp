// Resource packs read from memory: the index and every entry it lists.
#include "game/Classes/zqResPack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The pack takes the image over and frees it with the system allocator.
    auto* image = static_cast<unsigned char*>(malloc(size ? size : 1));
    if (!image) return 0;
    if (size) std::memcpy(image, data, size);
    zqResPack pack;
    if (pack.open(1, "fuzz.pack", image, size) != 0) return 0;
    std::vector<std::string> names;
    for (const auto& item : pack.getIndex())
        names.push_back(item.first);
    for (const std::string& name : names) {
        int32_t length = 0;
        int status = 0;
        delete[] pack.read(name, pack.findEntry(name), false, &length, &status);
    }
    pack.close();
    return 0;
}
