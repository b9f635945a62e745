/*
 * Handles plain nodes whose table holds nothing but the common node options. Writing and applying
 * are both left to NodeReader; this reader wraps its table in CsbSingleNodeOptions and unwraps it
 * again. createNodeWithFlatBuffers makes the node and sends it through setPropsWithFlatBuffers,
 * which trusts the table's type, so verifyOptions has to come first.
 */
#include "talp/editor/readers/SingleNodeReader.h"

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/scene/Node.h"

namespace studio {

static talp::ObjectFactory::TypeInfo s_singleNodeReaderType("SingleNodeReader", &SingleNodeReader::createInstance);

SingleNodeReader* SingleNodeReader::getInstance()
{
    // Created on first use and shared with createInstance, so it must hold no state of a single
    // node.
    static SingleNodeReader* instance = new SingleNodeReader();
    return instance;
}

talp::Ref* SingleNodeReader::createInstance()
{
    return getInstance();
}

flatbuffers::Offset<flatbuffers::Table>
SingleNodeReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                               flatbuffers::FlatBufferBuilder* builder)
{
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // NodeReader returns its offset as a generic table, so the raw offset is wrapped again in the
    // type this field expects.
    auto options = CreateCsbSingleNodeOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o));
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void SingleNodeReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options)
{
    if (!options) return;
    auto* own = reinterpret_cast<const CsbSingleNodeOptions*>(options);
    NodeReader::getInstance()->setPropsWithFlatBuffers(node,
                                                       reinterpret_cast<const flatbuffers::Table*>(own->nodeOptions()));
}

talp::Node* SingleNodeReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::Node* node = talp::Node::create();
    // Null options are no failure here: setPropsWithFlatBuffers returns at once and the node keeps
    // its defaults.
    setPropsWithFlatBuffers(node, options);
    return node;
}

bool SingleNodeReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // A null table is refused before Verify is called through it.
    auto* own = reinterpret_cast<const CsbSingleNodeOptions*>(options);
    return own && own->Verify(verifier);
}

} // namespace studio
