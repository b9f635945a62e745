/*
 * Fills a TextBMFont from JSON, a binary node tree or a flatbuffer table, and writes that table
 * from XML. In each form the widget's own data is a font file and a text, and WidgetReader deals
 * with the rest. A font is set only for resource type 0, while the text is applied whatever the
 * type.
 */
#include "talp/editor/readers/widgets/TextBMFontReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/TextBMFont.h"

namespace studio {

STUDIO_READER_SINGLETON(TextBMFontReader)

void TextBMFontReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    // Unchecked cast: the widget handed in must be a TextBMFont.
    auto* label = static_cast<talp::ui::TextBMFont*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    const rapidjson::Value& file = d->getSubDictionary(options, "fileNameData");
    // With fileNameData or its resourceType absent the type reads as 0, so the path decides
    // whether a font is set.
    if (d->getIntValue(file, "resourceType", 0) == 0) {
        // Without a path there is no font to set (the widget ignores an empty name).
        if (const char* path = d->getStringValue(file, "path"))
            if (path[0]) label->setFntFile(GUIReader::getInstance()->getFilePath() + path);
    }
    // The text is set after the font and even when no font was, falling back to "Text Label" if
    // the key is missing.
    label->setString(d->getStringValue(options, "text", "Text Label"));
    setColorPropsFromJsonDictionary(widget, options);
}

void TextBMFontReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    beginCommonProperties(widget);
    auto* label = static_cast<talp::ui::TextBMFont*>(widget);
    // Font and text are applied as their children turn up. A key that is absent leaves that part
    // of the label untouched, whereas the JSON form puts in a default text.
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "fileNameData") {
            // The type is read first because resolving the path depends on it; other types never
            // get as far as resolving.
            const int type = binaryResourceType(loader, child);
            if (type == 0) label->setFntFile(resolveResourcePath(loader, child, type));
        } else if (key == "text") {
            label->setString(value);
        }
    });
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
TextBMFontReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                               flatbuffers::FlatBufferBuilder* builder)
{
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    std::string text = "Fnt Text Label";
    // Attribute returns null when LabelText is absent, which keeps the default. An attribute that
    // is present but empty replaces it with an empty text.
    if (const char* value = objectData->Attribute("LabelText")) text = value;
    auto fileData = writeResource(builder, pathAndPlistOf(objectData, "LabelBMFontFile_CNB"));
    // Both the resource and the string must be complete before the options table starts, because
    // FlatBuffers doesn't allow building them inside it.
    auto textOffset = builder->CreateString(text);
    auto options = CreateCsbTextBMFontOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o),
                                              fileData, textOffset);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextBMFontReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* label = dynamic_cast<talp::ui::TextBMFont*>(node);
    // Unlike the JSON and binary setters, this one takes any node and does nothing if it isn't a
    // TextBMFont.
    if (!label || !table) return;
    auto* options = reinterpret_cast<const CsbTextBMFontOptions*>(table);
    const ResourceRef file = resourceOf(options->fileNameData());
    if (file.type == 0) label->setFntFile(file.path);
    label->setString(textOf(options->text()));
    // Runs last, so the common options are applied to a label that already has its font and text.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
}

talp::Node* TextBMFontReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::TextBMFont* label = talp::ui::TextBMFont::create();
    if (label) setPropsWithFlatBuffers(label, options);
    return label;
}

bool TextBMFontReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // Checks the buffer against the same table type that setPropsWithFlatBuffers later reads
    // without a check.
    return verifyOptionsAs<CsbTextBMFontOptions>(verifier, options);
}

} // namespace studio
