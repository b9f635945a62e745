// Loaders of sprites and nine-slice sprites.
#pragma once

#include "talp/builder/TintedLoader.h"

namespace builder {

// Handles the frame and flip of a plain sprite on top of what TintedLoader provides. The frame
// property is called displayFrame here, while the nine-slice loader below answers to spriteFrame,
// so the two names are not interchangeable.
class SpriteLoader : public TintedLoader<NodeLoader>
{
public:
    TPB_LOADER_CREATE(SpriteLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name, talp::SpriteFrame* frame,
                                  TPBReader* reader) override;
    void applyFlipProperty(talp::Node* node, talp::Node* parent, const char* name, const bool* flip,
                           TPBReader* reader) override;
};

// Overrides the size and blend hooks partly to hold properties back: contentSize and blendFunc
// stop here instead of reaching NodeLoader. The size comes from the preferred size and the slicing
// from four separate float insets.
class Scale9SpriteLoader : public TintedLoader<NodeLoader>
{
public:
    TPB_LOADER_CREATE(Scale9SpriteLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name, talp::SpriteFrame* frame,
                                  TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
    void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                           TPBReader* reader) override;
    void applyFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                            TPBReader* reader) override;
};

} // namespace builder
