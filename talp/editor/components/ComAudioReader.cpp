/*
 * Creates audio components from scene data in JSON or FlatBuffers form, and writes the FlatBuffers
 * form from the editor's XML. registerNodeClass connects both creators to the loaders and has to
 * run before such data is loaded. On the binary path, createOptionsWithFlatBuffers produces the
 * table that verifyOptions checks and createComAudioWithFlatBuffers reads. The creators only fill
 * in the component; neither starts or preloads a sound.
 */
#include "talp/editor/components/ComAudioReader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <tinyxml2.h>

#include "talp/editor/components/ComAudio.h"
#include "talp/editor/components/ComAudioOptions_generated.h"
#include "talp/editor/readers/ComponentNodeReaders.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/Utils.h"

namespace studio {

// Created on the first call and never deleted, so the pointer stays valid until the process ends.
ComAudioReader* ComAudioReader::getInstance()
{
    static ComAudioReader* instance = new ComAudioReader();
    return instance;
}

void ComAudioReader::registerNodeClass()
{
    ComponentNodeReader entry;
    entry.reader = getInstance();
    // The lambda captures nothing and fetches the reader when called, which turns the member
    // function into a plain callback.
    entry.createComponent = [](const flatbuffers::Table* options) -> talp::Component* {
        return getInstance()->createComAudioWithFlatBuffers(options);
    };
    // The two formats know the component by different names, and each must match its own data.
    setComponentNodeReader("SimpleAudio", entry);
    setJsonComponentCreator("ComAudio", &ComAudioReader::createComAudioFromJson);
}

// Missing text becomes an empty string and missing flags become false, so a component without
// "componentEnabled" starts disabled.
talp::Component* ComAudioReader::createComAudioFromJson(const rapidjson::Value& json)
{
    ComAudio* audio = ComAudio::create();
    if (!audio) return nullptr;
    const char* name = jsonDict()->getStringValue(json, "componentName");
    audio->setName(name ? name : "");
    audio->setEnabled(jsonDict()->getBooleanValue(json, "componentEnabled", false));
    const char* file = jsonDict()->getStringValue(json, "comAudioFilePath");
    audio->setFile(file ? file : "");
    audio->setLoop(jsonDict()->getBooleanValue(json, "comAudioloop", false));
    return audio;
}

flatbuffers::Offset<flatbuffers::Table>
ComAudioReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                             flatbuffers::FlatBufferBuilder* builder)
{
    // The node options, the name and the file data are finished before the audio table is begun,
    // because a FlatBuffers builder cannot build one table or string inside another that is still
    // open.
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    std::string name;
    bool loop = false;
    int volume = 0;
    for (const tinyxml2::XMLAttribute* a = objectData->FirstAttribute(); a; a = a->Next()) {
        // Only the exact text "True" turns looping on; "true" or "1" leaves it off. The volume
        // loses its fraction, so "75.9" is stored as 75. Attributes that are absent keep the
        // defaults above.
        if (!std::strcmp(a->Name(), "Loop"))
            loop = !std::strcmp(a->Value(), "True");
        else if (!std::strcmp(a->Name(), "Volume"))
            volume = static_cast<int>(talp::utils::strtodC(a->Value()));
        else if (!std::strcmp(a->Name(), "Name"))
            name = a->Value();
    }
    auto nameOffset = builder->CreateString(name);
    // The file is always a plain file: the editor's "Type" is dropped.
    auto fileData = plainFileDataFromXml(objectData, builder);
    // The node options' offset is only given another type here; its position in the buffer stays
    // the same.
    auto options = CreateComAudioOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o), nameOffset,
                                         false, loop, volume, fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

// Applies just the common node part of the options; the file, loop flag and name are read when the
// component is created.
void ComAudioReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options)
{
    if (!node || !options) return;
    auto* own = reinterpret_cast<const ComAudioOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node,
                                                       reinterpret_cast<const flatbuffers::Table*>(own->nodeOptions()));
}

// Audio has no node class of its own: the registered createComponent callback supplies a component
// instead.
talp::Node* ComAudioReader::createNodeWithFlatBuffers(const flatbuffers::Table* /*options*/)
{
    return nullptr;
}

// Null options fail. The check belongs before any read of the table, as the generated getters
// follow offsets without testing bounds.
bool ComAudioReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    auto* own = reinterpret_cast<const ComAudioOptions*>(options);
    return own && own->Verify(verifier);
}

ComAudio* ComAudioReader::createComAudioWithFlatBuffers(const flatbuffers::Table* options)
{
    ComAudio* audio = ComAudio::create();
    if (!audio) return nullptr;
    auto* own = reinterpret_cast<const ComAudioOptions*>(options);
    // Without options the caller still gets a component, with its default values, and not null.
    if (!own) return audio;
    const CsbResourceData* file = own->fileNameData();
    // Missing file data or a missing path gives an empty file name. With a resource type other
    // than 0 the call is skipped, and the new component's path is empty anyway.
    if (!file || file->resourceType() == 0) audio->setFile(file && file->path() ? file->path()->c_str() : "");
    audio->setLoop(own->loop());
    audio->setName(own->name() ? own->name()->str() : std::string());
    audio->setLoop(own->loop());
    return audio;
}

} // namespace studio
