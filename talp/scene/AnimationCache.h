// The process-wide registry of named frame animations, filled by code or from
// animation property lists (formats 1 and 2).
#pragma once

#include <string>

#include "talp/foundation/Map.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"
#include "talp/scene/Animation.h"

namespace talp {

class AnimationCache : public Ref
{
public:
    static AnimationCache* getInstance();
    static void destroyInstance();
    // A cache of its own, apart from the shared one (scripts make these too).
    AnimationCache() = default;

    bool init() { return true; }
    void addAnimation(Animation* animation, const std::string& name);
    void removeAnimation(const std::string& name);
    Animation* getAnimation(const std::string& name);
    void addAnimationsWithFile(const std::string& plist);
    void addAnimationsWithDictionary(const ValueMap& dictionary, const std::string& plist);

    ssize_t getAnimationCount() const { return _animations.size(); }

protected:
    void parseVersion1(const ValueMap& animations);
    void parseVersion2(const ValueMap& animations);

    Map<std::string, Animation*> _animations;
};

} // namespace talp
