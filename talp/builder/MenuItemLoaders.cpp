/*
 * Applies the enabled flag, the callback and the state images of menu items read from a document.
 * A callback comes as a binding of handler and target that was resolved while reading, and is
 * wrapped in a lambda for the item. Other names go on to NodeLoader.
 */
#include "talp/builder/MenuItemLoaders.h"

#include "talp/scene/MenuItem.h"

using namespace talp;

namespace builder {

void MenuItemLoader::applyFlagProperty(Node* node, Node* parent, const char* name, bool value, TPBReader* reader)
{
    auto* item = dynamic_cast<MenuItem*>(node);
    if (item && propertyIs(name, "isEnabled"))
        item->setEnabled(value);
    else
        NodeLoader::applyFlagProperty(node, parent, name, value, reader);
}

void MenuItemLoader::applyMenuCallbackProperty(Node* node, Node* parent, const char* name,
                                               const MenuCallbackBinding* binding, TPBReader* reader)
{
    auto* item = dynamic_cast<MenuItem*>(node);
    if (!item || !propertyIs(name, "block")) {
        NodeLoader::applyMenuCallbackProperty(node, parent, name, binding, reader);
        return;
    }
    // A callback that could not be resolved arrives as null. It is dropped without a log line and
    // the item's callback is not touched.
    if (!binding || !binding->handler || !binding->target) return;
    // Copied out because binding points at a local variable of parseProperties that is gone when
    // the item fires. The target is captured as a raw pointer and not retained, so it must still
    // exist at that time.
    SEL_MenuHandler handler = binding->handler;
    Ref* target = binding->target;
    item->setCallback([handler, target](Ref* sender) { (target->*handler)(sender); });
}

Node* MenuItemImageLoader::makeNode(Node*, TPBReader*)
{
    return MenuItemImage::create();
}

void MenuItemImageLoader::applySpriteFrameProperty(Node* node, Node* parent, const char* name, SpriteFrame* frame,
                                                   TPBReader* reader)
{
    auto* item = static_cast<MenuItemImage*>(node);
    if (propertyIs(name, "normalSpriteFrame")) {
        // An empty file name gives a null frame; the item then keeps the image it has. The same
        // holds for the other two states.
        if (frame) item->setNormalSpriteFrame(frame);
    } else if (propertyIs(name, "selectedSpriteFrame")) {
        if (frame) item->setSelectedSpriteFrame(frame);
    } else if (propertyIs(name, "disabledSpriteFrame")) {
        if (frame) item->setDisabledSpriteFrame(frame);
    } else {
        MenuItemLoader::applySpriteFrameProperty(node, parent, name, frame, reader);
    }
}

} // namespace builder
