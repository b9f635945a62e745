// Keeps the sprite's picture only where a mask image has alpha. It has no
// program: it replaces the sprite's texture with the masked picture.
#pragma once

#include "talp/extra/filters/Filter.h"

#include <string>

namespace talp {
namespace extension {

class MaskFilter : public Filter
{
public:
    static MaskFilter* create();
    // The mask is an image file.
    static MaskFilter* create(const std::string& maskName);
    // The mask is a frame of the sprite-frame cache.
    static MaskFilter* createWithSpriteFrameName(const std::string& maskName);

    MaskFilter();

    void setParameter(const std::string& maskName);
    void setIsSpriteFrame(bool isSpriteFrame) { _isSpriteFrame = isSpriteFrame; }
    void initSprite(FilteredSprite* sprite) override;

protected:
    std::string _maskName;
    bool _isSpriteFrame = false;
};

} // namespace extension
} // namespace talp
