// Loaders of controls: the abstract control loader and the button loader.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

// Shared base for control loaders. It makes no controls itself: makeNode stays that of NodeLoader,
// so a concrete loader must override it, or the methods here find no control to act on.
class ControlLoader : public NodeLoader
{
protected:
    // Handles the enabled and selected flags; NodeLoader gets the rest and stores unknown flags as
    // custom properties.
    void applyFlagProperty(talp::Node* node, talp::Node* parent, const char* name, bool value,
                           TPBReader* reader) override;
    // Connects the handler of a tpControl property for the events held in the binding. A null
    // binding, or one without a handler, adds no target.
    void applyControlCallbackProperty(talp::Node* node, talp::Node* parent, const char* name,
                                      const ControlCallbackBinding* binding, TPBReader* reader) override;
};

// Each apply override tests the names a button adds and passes the rest to ControlLoader; without
// that last call the inherited properties would be lost.
class ControlButtonLoader : public ControlLoader
{
public:
    TPB_LOADER_CREATE(ControlButtonLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyFlagProperty(talp::Node* node, talp::Node* parent, const char* name, bool value,
                           TPBReader* reader) override;
    // Takes per-state titles such as "title|1".
    void applyStringProperty(talp::Node* node, talp::Node* parent, const char* name, const char* value,
                             TPBReader* reader) override;
    void applyFontNameProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontName,
                               TPBReader* reader) override;
    void applyScaledFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                                  TPBReader* reader) override;
    void applyPointProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Vec2& point,
                            TPBReader* reader) override;
    void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                           TPBReader* reader) override;
    // For a background name, a null frame is ignored.
    void applySpriteFrameProperty(talp::Node* node, talp::Node* parent, const char* name, talp::SpriteFrame* frame,
                                  TPBReader* reader) override;
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override;
};

} // namespace builder
