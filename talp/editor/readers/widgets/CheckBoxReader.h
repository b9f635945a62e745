// Reads check boxes: their five state images, selected and display state.
#pragma once

#include "talp/editor/readers/widgets/WidgetReader.h"

namespace studio {

class CheckBoxReader : public WidgetReader
{
public:
    CheckBoxReader() = default;

    static CheckBoxReader* getInstance();
    static talp::Ref* createInstance();

    void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) override;
    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

    // The editor's "Type" of a file reference; "MarkedSubImage" is always a plain file here.
    virtual int resourceTypeOfCheckBoxFileData(const std::string& type);
};

} // namespace studio
