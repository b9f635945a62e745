// Reads push buttons: their three state images, nine-slice settings and title.
#pragma once

#include "talp/editor/readers/widgets/WidgetReader.h"

namespace studio {

class ButtonReader : public WidgetReader
{
public:
    ButtonReader() = default;

    static ButtonReader* getInstance();
    static talp::Ref* createInstance();

    void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) override;
    // Writes the table that setPropsWithFlatBuffers reads, so a field added to one needs its
    // counterpart in the other.
    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    // Returns without a change when the node is not a Button or the table is null.
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    // Has to run before the table is read, since the readers cast it unchecked.
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;
};

} // namespace studio
