// The options of a nested layout (a layout inside a layout). It creates nothing itself: the
// node-tree loader loads the nested file and applies these options over its root.
#pragma once

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace studio {

class ProjectNodeReader : public talp::Ref, public NodeReaderProtocol
{
public:
    static ProjectNodeReader* getInstance();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

protected:
    ProjectNodeReader() = default;
};

} // namespace studio
