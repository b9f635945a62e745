// Sprite-frame property lists (every format) on a small texture, and animation property lists
// (formats 1 and 2) whose frames name those sprite frames; each animation is then run on a
// sprite to its end. The first byte picks: 0 sprite frames, 1 animations, 2 both halves.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/actions/Animate.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/PropertyList.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/AnimationCache.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrameCache.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Made once in the initializer and shared by every input, so sprite frames always have a texture
// to refer to.
talp::Texture2D* s_texture = nullptr;

// Parses the text and goes on only if its root is a dictionary. The animations go into a cache
// made for this call, so their names don't carry over to the next input. The loop takes its names
// from the parsed dictionary and looks each one up in that cache, skipping those that give no
// animation.
void runAnimations(const std::string& text)
{
    talp::Value root;
    if (!talp::PropertyList::parse(text.data(), text.size(), root) || root.getType() != talp::Value::Type::MAP) return;
    auto* cache = new talp::AnimationCache();
    cache->addAnimationsWithDictionary(root.asValueMap(), "fuzz.plist");
    const talp::ValueMap& top = root.asValueMap();
    auto animations = top.find("animations");
    if (animations != top.end() && animations->second.getType() == talp::Value::Type::MAP) {
        for (const auto& entry : animations->second.asValueMap()) {
            talp::Animation* animation = cache->getAnimation(entry.first);
            if (!animation) continue;
            talp::Sprite* sprite = talp::Sprite::create();
            talp::Animate* animate = talp::Animate::create(animation);
            if (!sprite || !animate) continue;
            sprite->retain();
            animate->startWithTarget(sprite);
            // Drives the action by hand, without the action manager: t is the fraction of the
            // duration, from 0 at the start to 1 at the end.
            for (float t : {0.0f, 0.3f, 0.5f, 0.99f, 1.0f})
                animate->update(t);
            sprite->release();
        }
    }
    cache->release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    // Four bytes per RGBA8888 pixel, 64 * 64 * 4 = 16384 in all, each 0xFF: opaque white.
    std::vector<unsigned char> pixels(64 * 64 * 4, 0xFF);
    s_texture = new talp::Texture2D();
    s_texture->initWithData(pixels.data(), ssize_t(pixels.size()), talp::PixelFormat::RGBA8888, 64, 64,
                            talp::Size(64, 64));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // Two parts are asked for only when the byte is 2, the one case that reads parts[1].
    const std::vector<std::string> parts = fuzz::splitInput(data + 1, size - 1, data[0] == 2 ? 2 : 1);
    talp::SpriteFrameCache* frames = talp::SpriteFrameCache::getInstance();
    if (data[0] == 0 || data[0] == 2) {
        frames->addSpriteFramesWithFileContent(parts[0], s_texture);
        frames->removeSpriteFramesFromFileContent(parts[0]);
        // Added again after the removal, so that the animations run below can find these frames by
        // name.
        frames->addSpriteFramesWithFileContent(parts[0], s_texture);
    }
    if (data[0] == 1) runAnimations(parts[0]);
    if (data[0] == 2) runAnimations(parts[1]);
    // The frame cache is a singleton that outlives this call; emptying it keeps one input's frames
    // from the next.
    frames->removeSpriteFrames();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
