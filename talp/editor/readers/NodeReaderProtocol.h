// What the node-tree loader and the XML converter ask of a node reader: write a node's options
// table from its editor XML, apply such a table to a node, and create the node from it.
#pragma once

#include <flatbuffers/flatbuffers.h>

namespace tinyxml2 {
class XMLElement;
}

namespace talp {
class Node;
}

namespace studio {

class NodeReaderProtocol
{
public:
    virtual ~NodeReaderProtocol() = default;

    virtual flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData, flatbuffers::FlatBufferBuilder* builder) = 0;
    virtual void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) = 0;
    virtual talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) = 0;

    // Checks the options table as this reader's own type before the loader hands it over:
    // layout files come from update archives. A reader without a check of its own refuses
    // every table, so nothing unchecked is read.
    virtual bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options);
};

} // namespace studio
