/*
 * Carries particle entries from editor XML into an options table and from that table into a live
 * node. The table nests the common node options beside the resource data: NodeReader writes and
 * applies the nested part, while this reader handles the particle file. createNodeWithFlatBuffers
 * builds the system first and then passes the same table to setPropsWithFlatBuffers. The casts
 * check nothing themselves, so verifyOptions has to accept a table before the other methods read
 * it.
 */
#include "talp/editor/readers/ParticleReader.h"

#include <string>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"

namespace studio {

static talp::ObjectFactory::TypeInfo s_ParticleReaderType("ParticleReader", &ParticleReader::createInstance);

ParticleReader* ParticleReader::getInstance()
{
    // createInstance hands out this same object, so nothing belonging to a single node may be
    // stored in the reader.
    static ParticleReader* instance = new ParticleReader();
    return instance;
}

talp::Ref* ParticleReader::createInstance()
{
    return getInstance();
}

flatbuffers::Offset<flatbuffers::Table>
ParticleReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                             flatbuffers::FlatBufferBuilder* builder)
{
    // FlatBuffers cannot build one table while another is open, so both nested parts are finished
    // before the outer table is started.
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    auto fileData = plainFileDataFromXml(objectData, builder);
    auto options = CreateCsbParticleOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o), fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ParticleReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options)
{
    if (!options) return;
    auto* own = reinterpret_cast<const CsbParticleOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node,
                                                       reinterpret_cast<const flatbuffers::Table*>(own->nodeOptions()));
}

talp::Node* ParticleReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    if (!options) return nullptr;
    auto* own = reinterpret_cast<const CsbParticleOptions*>(options);
    const CsbResourceData* fileData = own->fileNameData();
    // The order matters, as each test reads through the pointer checked before it. Only resource
    // type 0 with a non-empty path goes on.
    if (!fileData || fileData->resourceType() != 0 || !fileData->path() || fileData->path()->size() == 0)
        return nullptr;
    const std::string path = fileData->path()->str();
    // A missing or unreadable property list makes no system, not an empty one.
    talp::FileUtils* files = talp::FileUtils::getInstance();
    // The map is only tested for being empty and then dropped; create is given the stored path,
    // not the resolved one.
    if (files->getValueMapFromFile(files->fullPathForFilename(path)).empty()) return nullptr;
    talp::Node* node = talp::ParticleSystemQuad::create(path);
    if (node) setPropsWithFlatBuffers(node, options);
    return node;
}

bool ParticleReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    auto* own = reinterpret_cast<const CsbParticleOptions*>(options);
    return own && own->Verify(verifier);
}

} // namespace studio
