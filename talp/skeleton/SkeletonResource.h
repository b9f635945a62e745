// Loaded skeleton data with the atlas and attachment loader it was resolved
// against, shared by reference count: every skeleton node made from it keeps it.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/skeleton/SkeletonJson.h"

#include <memory>
#include <string>

namespace spine {

class SkeletonResource : public talp::Ref
{
public:
    // Autoreleased; null (with a log line) when either file cannot be read or is malformed.
    static SkeletonResource* load(const std::string& skeletonFile, const std::string& atlasFile, float scale = 1);

    const SkeletonData* data() const { return _data.get(); }
    const Atlas* atlas() const { return _atlas.get(); }
    const AtlasAttachmentLoader* loader() const { return _loader.get(); }

private:
    SkeletonResource() = default;
    // Destroyed in reverse order: the skeleton data, then the atlas, then the loader.
    std::unique_ptr<AtlasAttachmentLoader> _loader;
    std::unique_ptr<Atlas> _atlas;
    std::unique_ptr<SkeletonData> _data;
};

} // namespace spine
