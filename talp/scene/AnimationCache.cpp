/*
 * Keeps named animations and fills the collection from property lists. addAnimationsWithFile reads
 * a file into a dictionary, addAnimationsWithDictionary loads the sprite sheets it lists and picks
 * a parser by format number, and the parser builds each animation and hands it to addAnimation.
 * The parsers find sprite frames by name in the shared SpriteFrameCache, so the sheets have to be
 * loaded before parsing starts.
 */
#include "talp/scene/AnimationCache.h"

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {

namespace {

AnimationCache* s_sharedAnimationCache = nullptr;

// Looks up a key without inserting it. A missing key yields a shared default Value, so callers can
// test its type or isNull() instead of handling an iterator.
const Value& entry(const ValueMap& map, const char* key)
{
    // Static because a reference to it is returned and must outlive the call.
    static const Value empty;
    auto it = map.find(key);
    return it == map.end() ? empty : it->second;
}

} // namespace

AnimationCache* AnimationCache::getInstance()
{
    if (!s_sharedAnimationCache) {
        s_sharedAnimationCache = new AnimationCache();
        s_sharedAnimationCache->init();
    }
    return s_sharedAnimationCache;
}

void AnimationCache::destroyInstance()
{
    // Nulling the pointer lets the next getInstance() build a fresh cache.
    TP_SAFE_RELEASE_NULL(s_sharedAnimationCache);
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name)
{
    _animations.insert(name, animation);
}

void AnimationCache::removeAnimation(const std::string& name)
{
    if (name.empty()) return;
    _animations.erase(name);
}

Animation* AnimationCache::getAnimation(const std::string& name)
{
    return _animations.at(name);
}

// Format 1: each animation has a list of sprite-frame names and one delay. Entries that are not
// maps are passed over silently, while one lacking its list or delay is logged.
void AnimationCache::parseVersion1(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& item : animations) {
        if (item.second.getType() != Value::Type::MAP) continue;
        const ValueMap& dict = item.second.asValueMap();
        const Value& names = entry(dict, "frames");
        const Value& delay = entry(dict, "delay");
        if (names.getType() != Value::Type::VECTOR || delay.isNull()) {
            log("AnimationCache: animation '%s' lacks \"frames\" or \"delay\"; skipped", item.first.c_str());
            continue;
        }
        if (names.asValueVector().empty()) continue;
        Vector<AnimationFrame*> frames(static_cast<ssize_t>(names.asValueVector().size()));
        for (const Value& name : names.asValueVector()) {
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(name.asString());
            // A name not in the cache is dropped, so the animation just gets shorter.
            if (!spriteFrame) continue;
            frames.pushBack(AnimationFrame::create(spriteFrame, 1.0f, ValueMap()));
        }
        if (frames.empty()) {
            log("AnimationCache: none of the frames of animation '%s' is in the sprite-frame cache",
                item.first.c_str());
            continue;
        }
        // Every frame weighs one unit, so the delay is the time per frame: 3 frames at 0.2 last
        // 0.6.
        addAnimation(Animation::create(frames, delay.asFloat(), 1), item.first);
    }
}

// Format 2: each frame is a map with its own delay units and optional notification data, and the
// animation adds loops and a restore flag.
void AnimationCache::parseVersion2(const ValueMap& animations)
{
    SpriteFrameCache* frameCache = SpriteFrameCache::getInstance();
    for (const auto& item : animations) {
        if (item.second.getType() != Value::Type::MAP) continue;
        const ValueMap& dict = item.second.asValueMap();
        const Value& loopsValue = entry(dict, "loops");
        // Without a "loops" entry the animation gets a loop count of 1.
        const unsigned int loops = loopsValue.isNull() ? 1u : static_cast<unsigned int>(loopsValue.asInt());
        const bool restore = entry(dict, "restoreOriginalFrame").asBool();
        const Value& framesValue = entry(dict, "frames");
        if (framesValue.getType() != Value::Type::VECTOR || framesValue.asValueVector().empty()) continue;

        Vector<AnimationFrame*> frames(static_cast<ssize_t>(framesValue.asValueVector().size()));
        for (const Value& frameValue : framesValue.asValueVector()) {
            if (frameValue.getType() != Value::Type::MAP) continue;
            const ValueMap& fd = frameValue.asValueMap();
            SpriteFrame* spriteFrame = frameCache->getSpriteFrameByName(entry(fd, "spriteframe").asString());
            if (!spriteFrame) continue;
            const Value& notification = entry(fd, "notification");
            // Anything but a map counts as no notification and leaves the user info empty.
            const ValueMap userInfo =
                notification.getType() == Value::Type::MAP ? notification.asValueMap() : ValueMap();
            frames.pushBack(AnimationFrame::create(spriteFrame, entry(fd, "delayUnits").asFloat(), userInfo));
        }
        Animation* animation = Animation::create(frames, entry(dict, "delayPerUnit").asFloat(), loops);
        animation->setRestoreOriginalFrame(restore);
        addAnimation(animation, item.first);
    }
}

void AnimationCache::addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist)
{
    const Value& animations = entry(dictionary, "animations");
    if (animations.getType() != Value::Type::MAP) {
        refuse("AnimationCache: no \"animations\" in '%s'", plist.c_str());
        return;
    }
    // A dictionary without a "properties" map is read as format 1.
    int version = 1;
    const Value& properties = entry(dictionary, "properties");
    if (properties.getType() == Value::Type::MAP) {
        const ValueMap& props = properties.asValueMap();
        const Value& format = entry(props, "format");
        if (format.isNull()) log("AnimationCache: \"properties\" of '%s' lack \"format\"", plist.c_str());
        version = format.asInt();
        const Value& sheets = entry(props, "spritesheets");
        if (sheets.getType() == Value::Type::VECTOR) {
            for (const Value& sheet : sheets.asValueVector()) {
                // Sheet paths are resolved relative to the property list that names them.
                const std::string path = FileUtils::getInstance()->fullPathFromRelativeFile(sheet.asString(), plist);
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(path);
            }
        }
    }
    switch (version) {
    case 1:
        parseVersion1(animations.asValueMap());
        break;
    case 2:
        parseVersion2(animations.asValueMap());
        break;
    default:
        logError("AnimationCache: unsupported animation format %d in '%s'", version, plist.c_str());
        break;
    }
}

void AnimationCache::addAnimationsWithFile(const std::string& plist)
{
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plist);
    ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(path);
    // An empty dictionary is taken as a failed read.
    if (dict.empty()) {
        logError("AnimationCache: couldn't read animations from '%s'", plist.c_str());
        return;
    }
    addAnimationsWithDictionary(dict, plist);
}

} // namespace talp
