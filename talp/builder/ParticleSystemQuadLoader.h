// Loader of quad particle systems.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

// Overrides one apply hook per kind of property value that a particle system adds to a plain node,
// while makeNode supplies the node those hooks expect. A name that an override does not recognise
// goes on to NodeLoader, so the common node properties keep working.
class ParticleSystemQuadLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(ParticleSystemQuadLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyLabeledIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                                     TPBReader* reader) override;
    void applyPointProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Vec2& point,
                            TPBReader* reader) override;
    void applyFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                            TPBReader* reader) override;
    void applyIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                              TPBReader* reader) override;
    // values points to a pair, base value then variance; the signature carries no length, so
    // callers must supply both.
    void applyFloatVarianceProperty(talp::Node* node, talp::Node* parent, const char* name, const float* values,
                                    TPBReader* reader) override;
    // colours is likewise a pair, with the variance second.
    void applyColourVarianceProperty(talp::Node* node, talp::Node* parent, const char* name,
                                     const talp::Color4F* colours, TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
    void applyTextureProperty(talp::Node* node, talp::Node* parent, const char* name, talp::Texture2D* texture,
                              TPBReader* reader) override;
};

} // namespace builder
