// The skeleton animation that scripts make: it releases the script handlers
// recorded for it when it goes.
#pragma once

#include "talp/skeleton/SkeletonAnimation.h"

class LuaSkeletonAnimation : public spine::SkeletonAnimation
{
public:
    LuaSkeletonAnimation(const std::string& skeletonFile, const std::string& atlasFile, float scale);
    explicit LuaSkeletonAnimation(spine::SkeletonResource* data);
    ~LuaSkeletonAnimation() override;

    // Autoreleased; null when nothing could be made or loading failed.
    static LuaSkeletonAnimation* createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                                float scale);
    static LuaSkeletonAnimation* createWithData(spine::SkeletonResource* data);
};
