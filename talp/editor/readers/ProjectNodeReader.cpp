/*
 * Writes and applies the options of a nested layout: the common node options plus the name of the
 * exported file to load. Only the XML side works out that file name; setPropsWithFlatBuffers reads
 * just the common part and passes it to NodeReader. The table is cast without a check, so
 * verifyOptions has to run before it.
 */
#include "talp/editor/readers/ProjectNodeReader.h"

#include <string>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/NodeReader.h"

namespace studio {

ProjectNodeReader* ProjectNodeReader::getInstance()
{
    static ProjectNodeReader* instance = new ProjectNodeReader();
    return instance;
}

flatbuffers::Offset<flatbuffers::Table>
ProjectNodeReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                                flatbuffers::FlatBufferBuilder* builder)
{
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    std::string fileName;
    // A later FileData element with a Path replaces the name from an earlier one; those without
    // the attribute are skipped.
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement("FileData"); child;
         child = child->NextSiblingElement("FileData")) {
        const char* path = child->Attribute("Path");
        if (!path) continue;
        // The exported layout of the nested editor file.
        std::string p = path;
        size_t dot = p.rfind('.');
        // Only the last extension is exchanged: "ui/Menu.csd" becomes "ui/Menu.csb", and a path
        // with no dot, such as "Menu", becomes "Menu.csb".
        fileName = (dot == std::string::npos ? p : p.substr(0, dot)) + ".csb";
    }
    // With no usable FileData this stores an empty string rather than leaving the field out. The
    // string must exist before the options table is started.
    auto fileNameOffset = builder->CreateString(fileName);
    auto options =
        CreateCsbProjectNodeOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o), fileNameOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ProjectNodeReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options)
{
    if (!options) return;
    auto* own = reinterpret_cast<const CsbProjectNodeOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node,
                                                       reinterpret_cast<const flatbuffers::Table*>(own->nodeOptions()));
}

talp::Node* ProjectNodeReader::createNodeWithFlatBuffers(const flatbuffers::Table* /*options*/)
{
    // A null result for every table; the nested file's root is the node these options are meant
    // for.
    return nullptr;
}

bool ProjectNodeReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    auto* own = reinterpret_cast<const CsbProjectNodeOptions*>(options);
    return own && own->Verify(verifier);
}

} // namespace studio
