/*
 * Writes a sprite's XML description into a flatbuffer options table and, when a layout is loaded,
 * applies such a table to a talp::Sprite. The table nests the general node options and an image
 * reference. Reading sets the image first, then the node options, then colour and flips.
 * createNodeWithFlatBuffers makes the sprite and hands it to setPropsWithFlatBuffers, which works
 * on an existing sprite too.
 */
#include "talp/editor/readers/widgets/SpriteReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/widgets/WidgetReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/scene/Sprite.h"

namespace studio {

STUDIO_READER_SINGLETON(SpriteReader)

flatbuffers::Offset<flatbuffers::Table>
SpriteReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                           flatbuffers::FlatBufferBuilder* builder)
{
    auto nodeOptions = NodeReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    ResourceRef file;
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement("FileData"); child;
         child = child->NextSiblingElement("FileData"))
        WidgetReader::readFileData(child, file, builder);
    auto fileData = WidgetReader::writeResource(builder, file);
    // FlatBuffers can't nest the building of tables, so the node options and the resource are
    // finished before this call. Rewrapping the offset changes its type, not its value.
    auto options = CreateCsbSpriteOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(nodeOptions.o), fileData);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void SpriteReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* sprite = dynamic_cast<talp::Sprite*>(node);
    // A null node fails the cast as well, so this one test covers no node, a node of another class
    // and no table.
    if (!sprite || !table) return;
    auto* options = reinterpret_cast<const CsbSpriteOptions*>(table);
    const ResourceRef file = WidgetReader::resourceOf(options->fileNameData());
    if (!file.path.empty()) {
        // Type 0 names a texture and type 1 a sprite frame; with another type the sprite keeps the
        // image it has.
        if (file.type == 0)
            sprite->setTexture(file.path);
        else if (file.type == 1)
            sprite->setSpriteFrame(file.path);
    }
    const CsbWidgetOptions* nodeOptions = options->nodeOptions();
    NodeReader::getInstance()->setPropsWithFlatBuffers(node, reinterpret_cast<const flatbuffers::Table*>(nodeOptions));
    if (!nodeOptions) return;
    if (const CsbColor* color = nodeOptions->color()) {
        // Full alpha and pure white are skipped separately: 255, 128, 255 with alpha 255 sets the
        // colour but leaves the opacity alone.
        if (color->a() != 255) sprite->setOpacity(color->a());
        if (color->r() != 255 || color->g() != 255 || color->b() != 255)
            sprite->setColor(talp::Color3B(color->r(), color->g(), color->b()));
    }
    // A false flag doesn't undo a flip already set on the sprite.
    if (nodeOptions->flipX()) sprite->setFlippedX(true);
    if (nodeOptions->flipY()) sprite->setFlippedY(true);
}

talp::Node* SpriteReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::Sprite* sprite = talp::Sprite::create();
    if (sprite) setPropsWithFlatBuffers(sprite, options);
    return sprite;
}

bool SpriteReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return verifyOptionsAs<CsbSpriteOptions>(verifier, options);
}

} // namespace studio
