// Skeleton JSON texts: bones, slots, skins with weighted meshes, events and animations.
// A text that loads (against a small atlas with the regions "body" and "cape") is then
// played: every animation set on a track and queued on another, the tracks updated by a few
// steps of different lengths, and the skeleton drawn after each.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/skeleton/SkeletonAnimation.h"
#include "talp/skeleton/SkeletonJson.h"
#include "talp/skeleton/SkeletonResource.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A 64 by 64 page, opaque red.
const unsigned char kPage[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x08, 0x06, 0x00, 0x00, 0x00, 0xaa, 0x69, 0x71, 0xde, 0x00, 0x00, 0x00,
    0x62, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xd0, 0x31, 0x11, 0x00, 0x00, 0x08, 0x00, 0xa1, 0xef, 0x5f,
    0x5a, 0x73, 0x78, 0x32, 0x50, 0x80, 0xa6, 0xe6, 0xb3, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02,
    0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02,
    0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02,
    0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x01, 0x02,
    0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x80, 0xfb, 0x16, 0x43, 0x88, 0xe1, 0xd2, 0x3c, 0x1f, 0x2e, 0x4d, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

const char kAtlas[] = R"(
fuzz-page.png
size: 64,64
format: RGBA8888
filter: Linear,Linear
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
cape
  rotate: true
  xy: 32, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
)";

std::string g_atlas;

void play(spine::SkeletonResource* resource)
{
    spine::SkeletonAnimation* animation = spine::SkeletonAnimation::createWithData(resource);
    if (!animation) return;
    std::vector<std::string> names;
    for (const auto& a : animation->getSkeleton()->data.animations)
        if (names.size() < 4) names.push_back(a->name);
    for (size_t i = 0; i + 1 < names.size(); ++i)
        animation->setMix(names[i], names[i + 1], 0.2f);
    int track = 0;
    for (const std::string& name : names) {
        animation->setAnimation(track % 2, name, track % 3 == 0);
        animation->addAnimation(2, name, false, 0.1f);
        for (float step : {0.0f, 1.0f / 60, 0.5f, 3.0f}) {
            animation->update(step);
            fuzz::drawNode(animation);
        }
        ++track;
    }
    animation->clearTracks();
    animation->update(0.1f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    const std::string page = fuzz::writeInput(kPage, sizeof kPage, "-page.png");
    std::string atlas = kAtlas;
    atlas.replace(atlas.find("fuzz-page.png"), 13, page.substr(page.rfind('/') + 1));
    g_atlas = fuzz::writeInput(reinterpret_cast<const uint8_t*>(atlas.data()), atlas.size(), ".atlas");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read alone, without an atlas, as before: every reader rule runs even for attachments
    // whose regions the atlas below lacks.
    spine::AtlasAttachmentLoader loader(nullptr);
    spine::SkeletonJson json(loader);
    json.readText(std::string(reinterpret_cast<const char*>(data), size));

    const std::string path = fuzz::writeInput(data, size, ".json");
    if (path.empty() || g_atlas.empty()) return 0;
    if (spine::SkeletonResource* resource = spine::SkeletonResource::load(path, g_atlas)) {
        resource->retain();
        play(resource);
        resource->release();
    }
    std::remove(path.c_str());
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
