/*
 * Reads the atlas first, because the skeleton's attachments are resolved through a loader that
 * points into it. Ownership of all three moves into one autoreleased object only after both files
 * have loaded, so earlier failures free whatever was built.
 */
#include "talp/skeleton/SkeletonResource.h"

#include "talp/foundation/Log.h"

#include <new>

namespace spine {

SkeletonResource* SkeletonResource::load(const std::string& skeletonFile, const std::string& atlasFile, float scale)
{
    std::unique_ptr<Atlas> atlas = Atlas::createFromFile(atlasFile);
    if (!atlas) return nullptr;
    auto loader = std::make_unique<AtlasAttachmentLoader>(atlas.get());
    SkeletonJson json(*loader);
    json.scale = scale;
    std::unique_ptr<SkeletonData> data = json.readFile(skeletonFile);
    if (!data) return nullptr;
    auto* r = new (std::nothrow) SkeletonResource();
    if (!r) return nullptr;
    r->_atlas = std::move(atlas);
    r->_loader = std::move(loader);
    r->_data = std::move(data);
    r->autorelease();
    return r;
}

} // namespace spine
