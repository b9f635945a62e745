// Colour, opacity and blending under the names the tinted node classes share; loaders of
// those classes derive from it over their own base loader.
#pragma once

#include "talp/builder/NodeLoader.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

namespace builder {

// Each override claims a single property name and hands any other to Base, so the base loader
// still sees what is not handled here. Base must itself declare these three methods as virtual, or
// the overrides do not compile.
template <class Base> class TintedLoader : public Base
{
protected:
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override
    {
        if (propertyIs(name, "color"))
            node->setColor(colour);
        else
            Base::applyColourProperty(node, parent, name, colour, reader);
    }
    void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                           TPBReader* reader) override
    {
        if (propertyIs(name, "opacity"))
            node->setOpacity(value);
        else
            Base::applyByteProperty(node, parent, name, value, reader);
    }
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override
    {
        // Blending is a separate interface that a node may lack, hence the run-time cast. When it
        // gives null, even "blendFunc" goes on to Base instead of being dropped here.
        auto* blending = dynamic_cast<talp::BlendProtocol*>(node);
        if (blending && propertyIs(name, "blendFunc"))
            blending->setBlendFunc(blend);
        else
            Base::applyBlendFunctionProperty(node, parent, name, blend, reader);
    }
};

} // namespace builder
