// Carries an audio component through the editor's binary layout form: writes its options from
// the editor XML and makes the component from them. Reached only through its singleton.
#pragma once

#include <rapidjson/document.h>

#include "talp/editor/readers/NodeReaderProtocol.h"
#include "talp/foundation/Ref.h"

namespace talp {
class Component;
}

namespace studio {

class ComAudio;

class ComAudioReader : public talp::Ref, public NodeReaderProtocol
{
public:
    static ComAudioReader* getInstance();
    // Installs this reader for the editor's "SimpleAudio" nodes in the layout loaders.
    static void registerNodeClass();

    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    // The node-tree loader makes the node itself.
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

    ComAudio* createComAudioWithFlatBuffers(const flatbuffers::Table* options);
    // From a JSON node file's "components" entry of type "ComAudio".
    static talp::Component* createComAudioFromJson(const rapidjson::Value& json);

protected:
    ComAudioReader() = default;
};

} // namespace studio
