/*
 * Writes the options of a TMX map element and builds the map node back from them. The options
 * table wraps the common node options made by NodeReader together with one file reference. Loading
 * checks that reference first, creates the map from its path, then hands the nested common options
 * to NodeReader to set position, size and the like.
 */
#include "talp/editor/readers/GameMapReader.h"

#include <string>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"

namespace studio {

static talp::ObjectFactory::TypeInfo s_GameMapReaderType("GameMapReader", &GameMapReader::createInstance);

GameMapReader* GameMapReader::getInstance()
{
    static GameMapReader* instance = new GameMapReader();
    return instance;
}

talp::Ref* GameMapReader::createInstance()
{
    return getInstance();
}

flatbuffers::Offset<flatbuffers::Table>
GameMapReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                            flatbuffers::FlatBufferBuilder* builder)
{
    // Both parts are finished before the outer table is begun, since FlatBuffers forbids building
    // a string or table while another table is open.
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    auto fileData = plainFileDataFromXml(objectData, builder);
    auto options = CreateCsbGameMapOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o), fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void GameMapReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options)
{
    if (!options) return;
    auto* own = reinterpret_cast<const CsbGameMapOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node,
                                                       reinterpret_cast<const flatbuffers::Table*>(own->nodeOptions()));
}

talp::Node* GameMapReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    if (!options) return nullptr;
    auto* own = reinterpret_cast<const CsbGameMapOptions*>(options);
    const CsbResourceData* fileData = own->fileNameData();
    // Only type 0, a plain file, with a nonempty path goes on to create a map; type 1 or an empty
    // path gives null before anything is loaded.
    if (!fileData || fileData->resourceType() != 0 || !fileData->path() || fileData->path()->size() == 0)
        return nullptr;
    const std::string path = fileData->path()->str();
    talp::Node* node = talp::TMXTiledMap::create(path);
    if (node) setPropsWithFlatBuffers(node, options);
    return node;
}

bool GameMapReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    auto* own = reinterpret_cast<const CsbGameMapOptions*>(options);
    return own && own->Verify(verifier);
}

} // namespace studio
