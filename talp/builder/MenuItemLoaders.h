// Loaders of menu items: the abstract item loader and the image item loader.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

// Checks nodes with dynamic_cast, so a node that is no menu item gets only the NodeLoader
// handling.
class MenuItemLoader : public NodeLoader
{
protected:
    void applyFlagProperty(talp::Node* node, talp::Node* parent, const char* name, bool value,
                           TPBReader* reader) override;
    // Acts on the name block; binding is null when no handler was resolved.
    void applyMenuCallbackProperty(talp::Node* node, talp::Node* parent, const char* name,
                                   const MenuCallbackBinding* binding, TPBReader* reader) override;
};

// Adds the normal, selected and disabled images to what MenuItemLoader applies.
class MenuItemImageLoader : public MenuItemLoader
{
public:
    TPB_LOADER_CREATE(MenuItemImageLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name, talp::SpriteFrame* frame,
                                  TPBReader* reader) override;
};

} // namespace builder
