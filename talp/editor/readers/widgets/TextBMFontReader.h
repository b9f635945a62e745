// Reads bitmap-font texts: the font file and the text.
#pragma once

#include "talp/editor/readers/widgets/WidgetReader.h"

namespace studio {

// Adds no fields to WidgetReader; an override works on the widget, builder or table passed to it.
// The flatbuffer methods form a chain: one writes the table, one verifies it, one creates the
// label and calls the setter.
class TextBMFontReader : public WidgetReader
{
public:
    TextBMFontReader() = default;

    static TextBMFontReader* getInstance();
    static talp::Ref* createInstance();

    // For this and setPropsFromBinary the widget must already be a TextBMFont.
    void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) override;
    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;
};

} // namespace studio
