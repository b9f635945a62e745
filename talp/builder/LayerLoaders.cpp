/*
 * Creates plain, colour and gradient layers and menus, and applies the properties they add to
 * those of a node. The loaders share the flag handling of LayerLoader, which casts the node to
 * Layer unchecked, so what their makeNode methods return must derive from Layer. Unknown names
 * pass from LayerGradientLoader to LayerLoader and on to NodeLoader.
 */
#include "talp/builder/LayerLoaders.h"

#include "talp/scene/Layer.h"
#include "talp/scene/LayerColor.h"
#include "talp/scene/Menu.h"

using namespace talp;

namespace builder {

Node* LayerLoader::makeNode(Node*, TPBReader*)
{
    return Layer::create();
}

void LayerLoader::applyFlagProperty(Node* node, Node* parent, const char* name, bool value, TPBReader* reader)
{
    auto* layer = static_cast<Layer*>(node);
    // The mouse and keyboard flags are accepted but not applied. Without their own branch they
    // would reach NodeLoader and be stored as custom properties.
    if (propertyIs(name, "isTouchEnabled"))
        layer->setTouchEnabled(value);
    else if (propertyIs(name, "isAccelerometerEnabled"))
        layer->setAccelerometerEnabled(value);
    else if (propertyIs(name, "isMouseEnabled") || propertyIs(name, "isKeyboardEnabled"))
        return;
    else
        NodeLoader::applyFlagProperty(node, parent, name, value, reader);
}

Node* LayerColorLoader::makeNode(Node*, TPBReader*)
{
    return LayerColor::create();
}

Node* LayerGradientLoader::makeNode(Node*, TPBReader*)
{
    return LayerGradient::create();
}

void LayerGradientLoader::applyColourProperty(Node* node, Node* parent, const char* name, const Color3B& colour,
                                              TPBReader* reader)
{
    auto* layer = static_cast<LayerGradient*>(node);
    // An unmatched colour ends in the NodeLoader log, since LayerLoader has no colour handling of
    // its own.
    if (propertyIs(name, "startColor"))
        layer->setStartColor(colour);
    else if (propertyIs(name, "endColor"))
        layer->setEndColor(colour);
    else
        LayerLoader::applyColourProperty(node, parent, name, colour, reader);
}

void LayerGradientLoader::applyByteProperty(Node* node, Node* parent, const char* name, unsigned char value,
                                            TPBReader* reader)
{
    auto* layer = static_cast<LayerGradient*>(node);
    // Start and end opacity are single bytes in the document, so they range from 0 to 255.
    if (propertyIs(name, "startOpacity"))
        layer->setStartOpacity(value);
    else if (propertyIs(name, "endOpacity"))
        layer->setEndOpacity(value);
    else
        LayerLoader::applyByteProperty(node, parent, name, value, reader);
}

void LayerGradientLoader::applyBlendFunctionProperty(Node* node, Node* parent, const char* name, const BlendFunc& blend,
                                                     TPBReader* reader)
{
    if (propertyIs(name, "blendFunc"))
        static_cast<LayerGradient*>(node)->setBlendFunc(blend);
    else
        LayerLoader::applyBlendFunctionProperty(node, parent, name, blend, reader);
}

void LayerGradientLoader::applyPointProperty(Node* node, Node* parent, const char* name, const Vec2& point,
                                             TPBReader* reader)
{
    // A point property is read as two plain floats, so neither the container size nor the
    // resolution scale affects the vector.
    if (propertyIs(name, "vector"))
        static_cast<LayerGradient*>(node)->setVector(point);
    else
        LayerLoader::applyPointProperty(node, parent, name, point, reader);
}

Node* MenuLoader::makeNode(Node*, TPBReader*)
{
    Menu* menu = Menu::create();
    // Gives the menu a zero size before any property is applied, so a contentSize in the document
    // can still replace it. The check covers a failed create.
    if (menu) menu->setContentSize(Size::ZERO);
    return menu;
}

} // namespace builder
