// Reads sprites of the binary layout form: the node options and the texture or frame.
#pragma once

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace studio {

class SpriteReader : public talp::Ref, public NodeReaderProtocol
{
public:
    SpriteReader() = default;

    static SpriteReader* getInstance();
    static talp::Ref* createInstance();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;
};

} // namespace studio
