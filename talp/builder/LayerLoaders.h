// Loaders of layers, colour and gradient layers and menus.
#pragma once

#include "talp/builder/TintedLoader.h"

namespace builder {

// Also the base of the other layer loaders, which inherit the flag handling and supply their own
// makeNode.
class LayerLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(LayerLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyFlagProperty(talp::Node* node, talp::Node* parent, const char* name, bool value,
                           TPBReader* reader) override;
};

// Only makeNode is new here; the rest comes from TintedLoader wrapped around LayerLoader.
class LayerColorLoader : public TintedLoader<LayerLoader>
{
public:
    TPB_LOADER_CREATE(LayerColorLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
};

// Derives from LayerLoader directly, without TintedLoader, and handles its start and end colours
// and opacities itself.
class LayerGradientLoader : public LayerLoader
{
public:
    TPB_LOADER_CREATE(LayerGradientLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override;
    void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                           TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
    // Takes vector and leaves other points, such as anchorPoint, to the base classes.
    void applyPointProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Vec2& point,
                            TPBReader* reader) override;
};

// A menu is loaded as a layer, so its touch and accelerometer flags go through LayerLoader.
class MenuLoader : public LayerLoader
{
public:
    TPB_LOADER_CREATE(MenuLoader)

protected:
    // Returns a menu with a zero content size, or null when creation fails.
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
};

} // namespace builder
