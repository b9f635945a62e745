// Reads skeleton data from its JSON form, resolving attachments against an
// atlas. Malformed files are refused whole with one log line.
#pragma once

#include "talp/skeleton/SkeletonData.h"

#include <memory>
#include <string>

namespace spine {

// Gives region and mesh attachments their atlas region (found by path, else name).
class AtlasAttachmentLoader
{
public:
    explicit AtlasAttachmentLoader(const Atlas* atlas) : _atlas(atlas) {}
    bool resolve(RegionAttachment& a, std::string& error) const;
    bool resolve(MeshAttachment& a, std::string& error) const;
    const Atlas* atlas() const { return _atlas; }

private:
    const AtlasRegion* find(const Attachment& a, std::string& error) const;
    const Atlas* _atlas;
};

class SkeletonJson
{
public:
    explicit SkeletonJson(const AtlasAttachmentLoader& loader) : _loader(loader) {}

    // Positions and sizes are multiplied by the scale.
    float scale = 1;

    // Null when the file cannot be read or is malformed; error() then says why.
    std::unique_ptr<SkeletonData> readFile(const std::string& path);
    std::unique_ptr<SkeletonData> readText(const std::string& text);
    const std::string& error() const { return _error; }

private:
    const AtlasAttachmentLoader& _loader;
    std::string _error;
};

} // namespace spine
