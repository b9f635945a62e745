// Reads and writes the common properties of a plain node in the binary layout form, and
// creates plain nodes for the class "Node". The other node readers delegate to it.
#pragma once

#include <string>

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace studio {

struct CsbWidgetOptions;
struct CsbResourceData;

class NodeReader : public talp::Ref, public NodeReaderProtocol
{
public:
    static NodeReader* getInstance();
    static talp::Ref* createInstance();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* nodeOptions) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* nodeOptions) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

    // For the tables that hold common node options as their first field.
    static bool verifyNodeOptions(flatbuffers::Verifier& verifier, const CsbWidgetOptions* options);

protected:
    NodeReader() = default;
};

// The common options table of a node element; widgets add their callback type and name.
flatbuffers::Offset<CsbWidgetOptions> commonOptionsFromXml(const tinyxml2::XMLElement* objectData,
                                                           flatbuffers::FlatBufferBuilder* builder, bool withCallbacks);

// The C library's readings of editor XML attributes: "True" alone is true.
bool xmlBool(const char* value);

// The "FileData" children of a node element as a plain-file reference (the last one wins;
// its "Type" is dropped): particle and map files are always plain files.
flatbuffers::Offset<CsbResourceData> plainFileDataFromXml(const tinyxml2::XMLElement* objectData,
                                                          flatbuffers::FlatBufferBuilder* builder);

} // namespace studio
