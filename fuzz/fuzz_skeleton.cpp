// Skeleton JSON texts: bones, slots, skins with weighted meshes, events and animations.
#include "talp/platform/layers/skeleton/SkeletonJson.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    spine::AtlasAttachmentLoader loader(nullptr);
    spine::SkeletonJson json(loader);
    json.readText(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
