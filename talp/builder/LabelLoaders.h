// Loaders of the two builder label kinds, both made as engine labels: bitmap-font labels
// and labels drawn with a system font.
#pragma once

#include "talp/builder/NodeLoader.h"

namespace builder {

class LabelBMFontLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(LabelBMFontLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override;
    void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                           TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
    void applyFontFileProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontFile,
                               TPBReader* reader) override;
    void applyTextProperty(talp::Node* node, talp::Node* parent, const char* name, const char* text,
                           TPBReader* reader) override;
};

class LabelTTFLoader : public NodeLoader
{
public:
    TPB_LOADER_CREATE(LabelTTFLoader)

protected:
    talp::Node* makeNode(talp::Node* parent, TPBReader* reader) override;
    void applyColourProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Color3B& colour,
                             TPBReader* reader) override;
    void applyByteProperty(talp::Node* node, talp::Node* parent, const char* name, unsigned char value,
                           TPBReader* reader) override;
    void applyBlendFunctionProperty(talp::Node* node, talp::Node* parent, const char* name,
                                    const talp::BlendFunc& blend, TPBReader* reader) override;
    void applyFontNameProperty(talp::Node* node, talp::Node* parent, const char* name, const char* fontName,
                               TPBReader* reader) override;
    void applyTextProperty(talp::Node* node, talp::Node* parent, const char* name, const char* text,
                           TPBReader* reader) override;
    void applyScaledFloatProperty(talp::Node* node, talp::Node* parent, const char* name, float value,
                                  TPBReader* reader) override;
    void applyLabeledIntegerProperty(talp::Node* node, talp::Node* parent, const char* name, int value,
                                     TPBReader* reader) override;
    void applySizeProperty(talp::Node* node, talp::Node* parent, const char* name, const talp::Size& size,
                           TPBReader* reader) override;
};

} // namespace builder
