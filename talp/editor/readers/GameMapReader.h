// Builds TMX tile maps of the binary layout form from their map files.
#pragma once

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace studio {

// getInstance and createInstance give out one shared object, which has no fields of its own, so
// each call works on its arguments alone.
class GameMapReader : public talp::Ref, public NodeReaderProtocol
{
public:
    static GameMapReader* getInstance();
    static talp::Ref* createInstance();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    // The protocol's own version returns false, so without this override map options would not
    // pass verification.
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

protected:
    GameMapReader() = default;
};

} // namespace studio
