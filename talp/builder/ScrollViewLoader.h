// Loader of the extension scroll view.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

// Builds a scroll view in makeNode and overrides the hooks for the value kinds it treats
// specially: sizes, flags, nested files, floats and labeled integers. Other kinds keep the
// inherited handling.
class ScrollViewLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(ScrollViewLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    // Takes contentSize as the size of the view, unlike a loader that leaves the name to
    // NodeLoader.
    void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                           TPBReader* reader) override;
    void applyFlagProperty(talp::Node* node, talp::Node* parent, const char* name, bool value,
                           TPBReader* reader) override;
    void applyNestedFileProperty(talp::Node* node, talp::Node* parent, const char* name, talp::Node* fileNode,
                                 TPBReader* reader) override;
    void applyFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                            TPBReader* reader) override;
    void applyLabeledIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                                     TPBReader* reader) override;
};

} // namespace builder
