// Loaders of sprites and nine-slice sprites.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

class SpriteLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(SpriteLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name, talp::SpriteFrame* frame,
                                  TPBReader* reader) override;
    void applyFlipProperty(talp::Node* node, talp::Node* parent, const char* name, const bool* flip,
                           TPBReader* reader) override;
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override;
    void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                           TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
};

class Scale9SpriteLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(Scale9SpriteLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name, talp::SpriteFrame* frame,
                                  TPBReader* reader) override;
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override;
    void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                           TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
    void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                           TPBReader* reader) override;
    void applyFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                            TPBReader* reader) override;
};

} // namespace builder
