// Loaders of the two builder label kinds, both made as engine labels: bitmap-font labels
// and labels drawn with a system font.
#pragma once

#include "talp/builder/TintedLoader.h"

namespace builder {

// The overrides fall back to NodeLoader by name, not to TintedLoader, so a TintedLoader override
// of the same method would be bypassed.
class LabelBMFontLoader : public TintedLoader<NodeLoader>
{
public:
    TPB_LOADER_CREATE(LabelBMFontLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyFontFileProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontFile,
                               TPBReader* reader) override;
    void applyTextProperty(talp::Node* node, talp::Node* parent, const char* name, const char* text,
                           TPBReader* reader) override;
};

// The text settings of a system font label come as different property types: the name as a font
// name, the size as a scaled float, the alignments as labeled integers and the box as a size.
// Hence one override for each.
class LabelTTFLoader : public TintedLoader<NodeLoader>
{
public:
    TPB_LOADER_CREATE(LabelTTFLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyFontNameProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontName,
                               TPBReader* reader) override;
    void applyTextProperty(talp::Node* node, talp::Node* parent, const char* name, const char* text,
                           TPBReader* reader) override;
    // The value is the final font size; resolution scaling was done while reading.
    void applyScaledFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                                  TPBReader* reader) override;
    // The value is cast straight to the alignment enum, so the enum numbers must match those
    // stored in documents.
    void applyLabeledIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                                     TPBReader* reader) override;
    // Fractions are cut off and unusable values become 0 before the label gets them.
    void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                           TPBReader* reader) override;
};

} // namespace builder
