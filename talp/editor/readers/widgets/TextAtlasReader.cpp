/*
 * Fills a TextAtlas, a label drawn from a grid of equally sized characters, from three stored
 * forms: JSON, a binary node tree and a flatbuffer table that is itself written from XML. Each
 * form supplies the text, the char map image, the item width and height and the first character,
 * which setProperty takes in one call. Common widget properties are left to WidgetReader. Whatever
 * the form, a char map whose resource type isn't 0 means setProperty isn't called.
 */
#include "talp/editor/readers/widgets/TextAtlasReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/TextAtlas.h"

namespace studio {

STUDIO_READER_SINGLETON(TextAtlasReader)

void TextAtlasReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    // The cast is unchecked, so the caller must pass a widget that really is a TextAtlas.
    auto* atlas = static_cast<talp::ui::TextAtlas*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    const rapidjson::Value& charMap = d->getSubDictionary(options, "charMapFileData");
    // A missing resourceType counts as 0, a plain file. Its path is joined to the directory of the
    // layout: "ui/" and "digits.png" give "ui/digits.png".
    if (d->getIntValue(charMap, "resourceType", 0) == 0) {
        // Missing texts read as empty: no path leaves the atlas without a char map.
        const std::string file = GUIReader::getInstance()->getFilePath() + d->getStringValue(charMap, "path", "");
        atlas->setProperty(d->getStringValue(options, "stringValue", "12345678"), file,
                           d->getIntValue(options, "itemWidth", 24), d->getIntValue(options, "itemHeight", 32),
                           d->getStringValue(options, "startCharMap", ""));
    }
    // Colour comes last, after the char map has been set.
    setColorPropsFromJsonDictionary(widget, options);
}

void TextAtlasReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    beginCommonProperties(widget);
    auto* atlas = static_cast<talp::ui::TextAtlas*>(widget);
    // setProperty needs the values together, while the children arrive one at a time in file
    // order. They are gathered here and applied after the loop, so that order doesn't matter.
    std::string stringValue, charMapFile, startCharMap;
    float itemWidth = 0, itemHeight = 0;
    int resourceType = 0;
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // Keys shared by widgets are consumed here; what follows sees just the remaining ones.
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "stringValue") {
            stringValue = value;
        } else if (key == "charMapFileData") {
            resourceType = binaryResourceType(loader, child);
            // A negative type means there is nothing to resolve: the path stays empty, and the
            // test after the loop then skips setProperty.
            if (resourceType >= 0) charMapFile = resolveResourcePath(loader, child, resourceType);
        } else if (key == "itemWidth") {
            itemWidth = textToFloat(value);
        } else if (key == "itemHeight") {
            itemHeight = textToFloat(value);
        } else if (key == "startCharMap") {
            startCharMap = value;
        }
    });
    // The type starts at 0, so a node without charMapFileData still gets its text and sizes, with
    // an empty path. The sizes were parsed as floats and lose their fraction here: 24.8 becomes
    // 24.
    if (resourceType == 0)
        atlas->setProperty(stringValue, charMapFile, static_cast<int>(itemWidth), static_cast<int>(itemHeight),
                           startCharMap);
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
TextAtlasReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                              flatbuffers::FlatBufferBuilder* builder)
{
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // These values stand when the XML leaves an attribute out. The sizes then stay 0, unlike the
    // 24 by 32 used for JSON.
    std::string labelText = "0123456789", startChar;
    int charWidth = 0, charHeight = 0;
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        if (name == "LabelText")
            labelText = attr->Value();
        else if (name == "CharWidth")
            charWidth = std::atoi(attr->Value());
        else if (name == "CharHeight")
            charHeight = std::atoi(attr->Value());
        else if (name == "StartChar")
            startChar = attr->Value();
    }
    auto fileData = writeResource(builder, pathAndPlistOf(objectData, "LabelAtlasFileImage_CNB"));
    // Strings have to be in the buffer before the table that refers to them is begun, hence the
    // separate offsets.
    auto labelOffset = builder->CreateString(labelText);
    auto startOffset = builder->CreateString(startChar);
    auto options = CreateCsbTextAtlasOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), fileData,
                                             labelOffset, startOffset, charWidth, charHeight);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextAtlasReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* atlas = dynamic_cast<talp::ui::TextAtlas*>(node);
    if (!atlas || !table) return;
    auto* options = reinterpret_cast<const CsbTextAtlasOptions*>(table);
    const ResourceRef file = resourceOf(options->charMapFileData());
    // For another type the text is skipped along with the char map, since both travel in the same
    // call.
    if (file.type == 0)
        atlas->setProperty(textOf(options->stringValue()), file.path, options->itemWidth(), options->itemHeight(),
                           textOf(options->startCharMap()));
    // Common options go on after setProperty, so they have the last word on what both touch.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
}

talp::Node* TextAtlasReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::TextAtlas* atlas = talp::ui::TextAtlas::create();
    // With null options the setter returns at once and the new atlas is handed back with its
    // defaults.
    if (atlas) setPropsWithFlatBuffers(atlas, options);
    return atlas;
}

bool TextAtlasReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // The type named here must match the one setPropsWithFlatBuffers casts to, as that cast checks
    // nothing itself.
    return verifyOptionsAs<CsbTextAtlasOptions>(verifier, options);
}

} // namespace studio
