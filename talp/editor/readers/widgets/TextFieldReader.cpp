/*
 * Fills a TextField from JSON, a binary node tree or a flatbuffer table, and writes that table
 * from XML. Besides the text and font, it carries the placeholder, the length limit and the
 * password style. In the JSON and flatbuffer forms the limit and the style are applied only if
 * their switch is on; the binary form applies each key as it is met. The flatbuffer setter
 * finishes with the size, after WidgetReader has applied the common options.
 */
#include "talp/editor/readers/widgets/TextFieldReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/text/Label.h"
#include "talp/ui/TextField.h"

namespace studio {

STUDIO_READER_SINGLETON(TextFieldReader)

void TextFieldReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    // The cast isn't checked: the caller guarantees a TextField.
    auto* field = static_cast<talp::ui::TextField*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    // An absent placeholder leaves the field's own one in place, so the default text given here is
    // not what such a layout shows.
    if (d->checkMemberExists(options, "placeHolder"))
        field->setPlaceHolder(d->getStringValue(options, "placeHolder", "input words here"));
    field->setString(d->getStringValue(options, "text", "Text Tield"));
    field->setFontSize(d->getIntValue(options, "fontSize", 20));
    field->setFontName(d->getStringValue(options, "fontName", ""));
    // The touch size needs both numbers; if one is missing, neither is used.
    if (d->checkMemberExists(options, "touchSizeWidth") && d->checkMemberExists(options, "touchSizeHeight"))
        field->setTouchSize(
            talp::Size(d->getFloatValue(options, "touchSizeWidth"), d->getFloatValue(options, "touchSizeHeight")));
    const bool maxLength = d->getBooleanValue(options, "maxLengthEnable");
    // The switch is set even when false, which turns off a limit the field had before. The limit
    // itself is passed on only when it counts.
    field->setMaxLengthEnabled(maxLength);
    if (maxLength) field->setMaxLength(d->getIntValue(options, "maxLength", 10));
    const bool password = d->getBooleanValue(options, "passwordEnable");
    field->setPasswordEnabled(password);
    if (password) field->setPasswordStyleText(d->getStringValue(options, "passwordStyleText", "*"));
    setColorPropsFromJsonDictionary(widget, options);
}

void TextFieldReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    // Brackets the loop together with endCommonProperties; a common key is handled between the two
    // by setCommonPropFromBinary.
    beginCommonProperties(widget);
    auto* field = static_cast<talp::ui::TextField*>(widget);
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // A true result means the key was a common one and is done with.
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "placeHolder")
            field->setPlaceHolder(value);
        else if (key == "text")
            field->setString(value);
        else if (key == "fontSize")
            field->setFontSize(textToInt(value));
        else if (key == "fontName")
            field->setFontName(value);
        else if (key == "touchSizeWidth")
            field->setTouchSize(talp::Size(textToFloat(value), field->getTouchSize().height));
        else if (key == "touchSizeHeight")
            field->setTouchSize(talp::Size(field->getTouchSize().width, textToFloat(value)));
        else if (key == "maxLengthEnable")
            field->setMaxLengthEnabled(textToBool(value));
        else if (key == "maxLength")
            field->setMaxLength(textToInt(value));
        else if (key == "passwordEnable")
            field->setPasswordEnabled(textToBool(value));
        else if (key == "passwordStyleText")
            field->setPasswordStyleText(value);
    });
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
TextFieldReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                              flatbuffers::FlatBufferBuilder* builder)
{
    // The nested widget table is built first, since it can't be built once the field's own table
    // is open.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // Defaults for attributes missing from the XML; the text and the font name then stay empty.
    std::string placeHolder = "Text Field", passwordStyle = "*", text, fontName;
    int fontSize = 20, maxLength = 10;
    bool maxLengthEnabled = false, passwordEnabled = false, customSize = false;
    // One pass over the attributes, so their order is free, and names not listed are ignored here.
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        const char* value = attr->Value();
        if (name == "PlaceHolderText")
            placeHolder = value;
        else if (name == "LabelText")
            text = value;
        else if (name == "FontSize")
            fontSize = std::atoi(value);
        else if (name == "FontName")
            fontName = value;
        else if (name == "MaxLengthEnable")
            maxLengthEnabled = xmlBool(value);
        else if (name == "MaxLengthText")
            maxLength = std::atoi(value);
        else if (name == "PasswordEnable")
            passwordEnabled = xmlBool(value);
        else if (name == "PasswordStyleText")
            passwordStyle = value;
        else if (name == "IsCustomSize")
            customSize = xmlBool(value);
    }
    // The font resource is stored beside the font name, and the setter decides between them when
    // loading.
    auto fontData = writeResource(builder, pathAndPlistOf(objectData, "FontResource"));
    auto fontNameOffset = builder->CreateString(fontName);
    auto textOffset = builder->CreateString(text);
    auto placeHolderOffset = builder->CreateString(placeHolder);
    auto passwordOffset = builder->CreateString(passwordStyle);
    // The numbers and flags go straight into the table; strings and nested tables go in as offsets
    // made above.
    auto options = CreateCsbTextFieldOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), fontData,
                                             fontNameOffset, fontSize, textOffset, placeHolderOffset, passwordEnabled,
                                             passwordOffset, maxLengthEnabled, maxLength, 0, 0, customSize);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void TextFieldReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* field = dynamic_cast<talp::ui::TextField*>(node);
    // Also covers a null node, for which the cast gives null.
    if (!field || !table) return;
    auto* options = reinterpret_cast<const CsbTextFieldOptions*>(table);
    field->setPlaceHolder(textOf(options->placeHolder()));
    field->setString(textOf(options->text()));
    field->setFontSize(options->fontSize());
    field->setFontName(textOf(options->fontName()));
    field->setMaxLengthEnabled(options->maxLengthEnabled());
    // When the limit is off, the stored number isn't applied and the field keeps the one it has.
    if (options->maxLengthEnabled()) field->setMaxLength(options->maxLength());
    field->setPasswordEnabled(options->passwordEnabled());
    if (options->passwordEnabled()) field->setPasswordStyleText(textOf(options->passwordStyleText()).c_str());
    const ResourceRef font = resourceOf(options->fontResource());
    // Set after the plain font name, so a font file wins over it. With the name "Arial" and the
    // path "fonts/a.ttf", the field ends up with "fonts/a.ttf".
    if (!font.path.empty()) field->setFontName(font.path);

    const CsbWidgetOptions* widgetOptions = options->widgetOptions();
    // The common options go on before the size handling below, which would otherwise be open to
    // being overridden by them.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(node,
                                                         reinterpret_cast<const flatbuffers::Table*>(widgetOptions));
    field->setUnifySizeEnabled(false);
    // The field is told to keep a set size rather than fit itself to its content. This must come
    // before setContentSize, as the size below is meant for that mode.
    field->ignoreContentAdaptWithSize(false);
    if (!field->isIgnoreContentAdaptWithSize()) {
        // Lets a long run of characters without spaces wrap inside the fixed width. The cast gives
        // null if the renderer isn't a Label, and the step is then skipped.
        if (auto* label = dynamic_cast<talp::Label*>(field->getVirtualRenderer()))
            label->setLineBreakWithoutSpace(true);
        // Both the widget options and the size inside them may be absent from the buffer; the
        // field then keeps its present size.
        if (widgetOptions && widgetOptions->size())
            field->setContentSize(talp::Size(widgetOptions->size()->width(), widgetOptions->size()->height()));
    }
}

talp::Node* TextFieldReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::TextField* field = talp::ui::TextField::create();
    // Null options still yield a field, with its default contents, and a failed create is returned
    // as null.
    if (field) setPropsWithFlatBuffers(field, options);
    return field;
}

bool TextFieldReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // Must name the table type that the setter casts to, because reading relies on that layout.
    return verifyOptionsAs<CsbTextFieldOptions>(verifier, options);
}

} // namespace studio
