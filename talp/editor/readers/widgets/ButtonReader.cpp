/*
 * Fills a button from a JSON dictionary, a binary node tree or a FlatBuffers table, and builds
 * that table from editor XML. The three loaders set the state images, the nine-slice data and the
 * title, and leave the properties common to widgets to WidgetReader. createOptionsWithFlatBuffers
 * and setPropsWithFlatBuffers are the two ends of one format, so their fields have to match. In
 * each loader nine-slice mode is switched on before the cap insets and content size that depend on
 * it are set.
 */
#include "talp/editor/readers/widgets/ButtonReader.h"

#include <cstdlib>
#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/Button.h"

namespace studio {

STUDIO_READER_SINGLETON(ButtonReader)

void ButtonReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    // The common properties go first, so the button's own values below are set on top of them.
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    auto* button = static_cast<talp::ui::Button*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();

    const bool scale9 = d->getBooleanValue(options, "scale9Enable");
    button->setScale9Enabled(scale9);
    // Takes the loader as a member pointer, so the three states share one path. The type read here
    // goes to both the path lookup and the loader, which keeps them in agreement; a missing type
    // counts as 0.
    auto image = [&](const char* key, void (talp::ui::Button::*load)(const std::string&, int)) {
        const rapidjson::Value& data = d->getSubDictionary(options, key);
        const int type = d->getIntValue(data, "resourceType", 0);
        (button->*load)(resolveResourcePath(data, "path", type), type);
    };
    image("normalData", &talp::ui::Button::loadTextureNormal);
    image("pressedData", &talp::ui::Button::loadTexturePressed);
    image("disabledData", &talp::ui::Button::loadTextureDisabled);
    if (scale9) {
        button->setCapInsets(
            talp::Rect(d->getFloatValue(options, "capInsetsX"), d->getFloatValue(options, "capInsetsY"),
                       d->getFloatValue(options, "capInsetsWidth"), d->getFloatValue(options, "capInsetsHeight")));
        // The size needs both keys; with just one of them the button keeps the size it already
        // has.
        if (d->checkMemberExists(options, "scale9Width") && d->checkMemberExists(options, "scale9Height"))
            button->setContentSize(
                talp::Size(d->getFloatValue(options, "scale9Width"), d->getFloatValue(options, "scale9Height")));
    }
    // Without a text the title is left as it is, rather than set to an empty one.
    if (const char* text = d->getStringValue(options, "text")) button->setTitleText(text);
    // A missing channel counts as 255, so a button without colour keys gets a white title. The
    // cast keeps the low eight bits: 256 would become 0.
    button->setTitleColor(talp::Color3B(static_cast<uint8_t>(d->getIntValue(options, "textColorR", 255)),
                                        static_cast<uint8_t>(d->getIntValue(options, "textColorG", 255)),
                                        static_cast<uint8_t>(d->getIntValue(options, "textColorB", 255))));
    button->setTitleFontSize(static_cast<float>(d->getIntValue(options, "fontSize", 14)));
    const char* fontName = d->getStringValue(options, "fontName");
    // A missing name arrives as a null pointer, which must not be passed on as a string.
    button->setTitleFontName(fontName ? fontName : "");
    setColorPropsFromJsonDictionary(widget, options);
}

void ButtonReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    WidgetReader::setPropsFromBinary(widget, loader, options);
    beginCommonProperties(widget);
    auto* button = static_cast<talp::ui::Button*>(widget);
    // The parts of the rectangle, size and colour arrive as separate children, in whatever order
    // the data has them, so they are collected here and set together after the loop.
    float capX = 0, capY = 0, capWidth = 0, capHeight = 0, width = 0, height = 0;
    int red = 255, green = 255, blue = 255;
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // Keys common to widgets are consumed here. The return ends the handling of this child,
        // not the whole loop.
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "scale9Enable") {
            button->setScale9Enabled(textToBool(value));
        } else if (key == "normalData" || key == "pressedData" || key == "disabledData") {
            // A negative type means there is no image to load, and the button keeps the one it has
            // for that state.
            const int type = binaryResourceType(loader, child);
            if (type < 0) return;
            const std::string path = resolveResourcePath(loader, child, type);
            if (key == "normalData")
                button->loadTextureNormal(path, type);
            else if (key == "pressedData")
                button->loadTexturePressed(path, type);
            else
                button->loadTextureDisabled(path, type);
        } else if (key == "text") {
            button->setTitleText(value);
        } else if (key == "capInsetsX") {
            capX = textToFloat(value);
        } else if (key == "capInsetsY") {
            capY = textToFloat(value);
        } else if (key == "capInsetsWidth") {
            capWidth = textToFloat(value);
        } else if (key == "capInsetsHeight") {
            capHeight = textToFloat(value);
        } else if (key == "scale9Width") {
            width = textToFloat(value);
        } else if (key == "scale9Height") {
            height = textToFloat(value);
        } else if (key == "textColorR") {
            red = textToInt(value);
        } else if (key == "textColorG") {
            green = textToInt(value);
        } else if (key == "textColorB") {
            blue = textToInt(value);
        } else if (key == "fontSize") {
            button->setTitleFontSize(textToFloat(value));
        } else if (key == "fontName") {
            button->setTitleFontName(value);
        }
    });
    endCommonProperties(widget);
    // Asks the button, because the flag was set on it during the loop and may have come after the
    // insets. Running after endCommonProperties makes this size the last one set.
    if (button->isScale9Enabled()) {
        button->setCapInsets(talp::Rect(capX, capY, capWidth, capHeight));
        button->setContentSize(talp::Size(width, height));
    }
    button->setTitleColor(
        talp::Color3B(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)));
}

flatbuffers::Offset<flatbuffers::Table>
ButtonReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                           flatbuffers::FlatBufferBuilder* builder)
{
    // FlatBuffers cannot build one table inside another, so the widget table, the resources and
    // the strings are all finished before the button table is started.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    bool scale9 = false, displayState = true;
    float caps[4] = {0, 0, 0, 0}, width = 0, height = 0;
    std::string text, fontName;
    int fontSize = 14;
    uint8_t red = 255, green = 255, blue = 255;
    ResourceRef normal, pressed, disabled, font;

    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        const char* value = attr->Value();
        // Nine-slice attributes are taken by the helper, which fills scale9 and caps; the names
        // below are tried for the rest.
        if (xmlScale9Attribute(name, value, scale9, caps)) continue;
        if (name == "ButtonText")
            text = value;
        else if (name == "FontSize")
            fontSize = std::atoi(value);
        else if (name == "FontName")
            fontName = value;
        else if (name == "DisplayState")
            displayState = xmlBool(value);
    }
    // Runs after the attribute loop, because the Size element is used when scale9 is on and that
    // flag comes from an attribute.
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        if (name == "Size" && scale9) {
            width = xmlFloat(child, "X");
            height = xmlFloat(child, "Y");
        } else if (name == "TextColor") {
            // The current value is the fallback, so a TextColor with just R="10" gives 10, 255,
            // 255.
            red = static_cast<uint8_t>(xmlInt(child, "R", red));
            green = static_cast<uint8_t>(xmlInt(child, "G", green));
            blue = static_cast<uint8_t>(xmlInt(child, "B", blue));
        } else if (name == "NormalFileData") {
            readFileData(child, normal, builder);
        } else if (name == "PressedFileData") {
            readFileData(child, pressed, builder);
        } else if (name == "DisabledFileData") {
            readFileData(child, disabled, builder);
        } else if (name == "FontResource") {
            // A font file is never listed with the converter as a sprite sheet.
            if (const char* path = child->Attribute("Path")) font.path = path;
            if (const char* plist = child->Attribute("Plist")) font.plist = plist;
            // Without a Type attribute the font keeps the default type of its ResourceRef.
            if (const char* type = child->Attribute("Type"))
                font.type = CsdToFlatBuffersConverter::getInstance()->resourceTypeOfFileData(type);
        }
    }

    auto normalData = writeResource(builder, normal);
    auto pressedData = writeResource(builder, pressed);
    auto disabledData = writeResource(builder, disabled);
    auto fontData = writeResource(builder, font);
    auto textOffset = builder->CreateString(text);
    auto fontNameOffset = builder->CreateString(fontName);
    // 255 goes in ahead of the three channels; setPropsWithFlatBuffers reads back red, green and
    // blue and does not use it.
    CsbColor color(255, red, green, blue);
    CsbCapInsets capInsets(caps[0], caps[1], caps[2], caps[3]);
    CsbSize size(width, height);
    // The offset is just a position in the buffer, so wrapping its number in another type converts
    // no data. The colour, insets and size are structs, passed by address and not created
    // beforehand as the strings are.
    auto options = CreateCsbButtonOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), normalData,
                                          pressedData, disabledData, fontData, textOffset, fontNameOffset, fontSize,
                                          &color, &capInsets, &size, scale9, displayState);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ButtonReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    // A node of another type, a null node or a null table leaves everything untouched.
    auto* button = dynamic_cast<talp::ui::Button*>(node);
    if (!button || !table) return;
    // The cast checks nothing: the table must have been written as CsbButtonOptions, which is the
    // type verifyOptions tests for.
    auto* options = reinterpret_cast<const CsbButtonOptions*>(table);

    const bool scale9 = options->scale9Enabled();
    button->setScale9Enabled(scale9);
    const ResourceRef normal = resourceOf(options->normalData());
    const ResourceRef pressed = resourceOf(options->pressedData());
    const ResourceRef disabled = resourceOf(options->disabledData());
    button->loadTextureNormal(normal.path, normal.type);
    button->loadTexturePressed(pressed.path, pressed.type);
    button->loadTextureDisabled(disabled.path, disabled.type);
    button->setTitleText(textOf(options->text()));
    // The pointer is null when the table carries no colour, and the button then keeps its own.
    if (const CsbColor* color = options->textColor())
        button->setTitleColor(talp::Color3B(color->r(), color->g(), color->b()));
    button->setTitleFontSize(static_cast<float>(options->fontSize()));
    button->setTitleFontName(textOf(options->fontName()));
    const ResourceRef font = resourceOf(options->fontResource());
    // Comes after the font name so that a font file, when there is one, takes its place.
    if (!font.path.empty()) button->setTitleFontName(font.path);
    // One stored flag drives both the look and the response to input, so a button cannot be loaded
    // as dimmed yet enabled.
    button->setBright(options->displayState());
    button->setEnabled(options->displayState());

    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));

    // Has to follow the widget options, which carry common properties: the nine-slice size is
    // meant to be the last one set.
    if (scale9) {
        // Both automatic size modes are turned off before the stored size is set, so that it is
        // kept as given.
        button->setUnifySizeEnabled(false);
        button->ignoreContentAdaptWithSize(false);
        if (const CsbCapInsets* caps = options->capInsets())
            button->setCapInsets(talp::Rect(caps->x(), caps->y(), caps->width(), caps->height()));
        if (const CsbSize* size = options->scale9Size())
            button->setContentSize(talp::Size(size->width(), size->height()));
    }
}

talp::Node* ButtonReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::Button* button = talp::ui::Button::create();
    // The null check covers a failed creation, in which case null is returned to the caller.
    if (button) setPropsWithFlatBuffers(button, options);
    return button;
}

bool ButtonReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // Has to name the same table type that setPropsWithFlatBuffers casts to, or the check would
    // cover a different layout.
    return verifyOptionsAs<CsbButtonOptions>(verifier, options);
}

} // namespace studio
