// Turns an editor XML layout into the binary layout form in memory, so the simulator can show
// a layout without an export step. Each node's options are written by its class's reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <flatbuffers/flatbuffers.h>

namespace tinyxml2 {
class XMLElement;
}

namespace studio {

class CsdToFlatBuffersConverter
{
public:
    static CsdToFlatBuffersConverter* getInstance();

    // A new builder holding the finished layout, owned by the caller; null when the file
    // cannot be read, does not parse or has no layout content. Every conversion has a builder
    // of its own, so a nested layout converted while an outer one is walked leaves it alone.
    std::unique_ptr<flatbuffers::FlatBufferBuilder> convertXmlFileForSimulator(const std::string& xmlFileName);

    void setSimulatorMode(bool on) { _simulatorMode = on; }
    bool isSimulatorMode() const { return _simulatorMode; }

    // The "Type" text of a file-data element as a resource type: 0 plain file, 1 sprite frame.
    int resourceTypeOfFileData(const std::string& type) const;
    static std::string guiClassNameFor(const std::string& name);

    // Reader XML faces list the sprite sheets their sprite-frame resources come from.
    void addPendingTexture(flatbuffers::Offset<flatbuffers::String> plist) { _pendingTextures.push_back(plist); }

private:
    CsdToFlatBuffersConverter();

    flatbuffers::Offset<flatbuffers::Table> writeNodeTree(flatbuffers::FlatBufferBuilder* builder,
                                                          const tinyxml2::XMLElement* objectData,
                                                          const std::string& typeText);
    flatbuffers::Offset<flatbuffers::Table> writeProjectNodeOptionsForSimulator(flatbuffers::FlatBufferBuilder* builder,
                                                                                const tinyxml2::XMLElement* objectData);
    flatbuffers::Offset<flatbuffers::Table> writeNodeAction(flatbuffers::FlatBufferBuilder* builder,
                                                            const tinyxml2::XMLElement* element);
    flatbuffers::Offset<flatbuffers::Table> writeTimeline(flatbuffers::FlatBufferBuilder* builder,
                                                          const tinyxml2::XMLElement* element);

    bool _simulatorMode = false;
    std::vector<flatbuffers::Offset<flatbuffers::String>> _pendingTextures;
};

} // namespace studio
