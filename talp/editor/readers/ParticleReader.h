// Builds particle systems of the binary layout form from their property-list files.
#pragma once

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace studio {

// Reader for particle entries, shared as one instance by getInstance and createInstance. Its
// options travel as a flatbuffers::Table and are cast back to the particle type inside, so
// verifyOptions comes first. A node from createNodeWithFlatBuffers already has its common options
// applied.
class ParticleReader : public talp::Ref, public NodeReaderProtocol
{
public:
    static ParticleReader* getInstance();
    static talp::Ref* createInstance();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

protected:
    ParticleReader() = default;
};

} // namespace studio
