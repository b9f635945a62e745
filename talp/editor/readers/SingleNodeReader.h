// Builds the editor's "SingleNode" entries: plain nodes with the common node options.
#pragma once

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace studio {

// Reader for nodes without any type of their own, shared as one instance by getInstance and
// createInstance. The options methods add only a wrapper around what NodeReader writes and reads.
// Unlike a missing table in verifyOptions, which is refused, null options still give a plain node
// in createNodeWithFlatBuffers.
class SingleNodeReader : public talp::Ref, public NodeReaderProtocol
{
public:
    static SingleNodeReader* getInstance();
    static talp::Ref* createInstance();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

protected:
    SingleNodeReader() = default;
};

} // namespace studio
