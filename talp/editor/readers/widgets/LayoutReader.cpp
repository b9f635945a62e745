/*
 * Fills a panel: clipping, plain or gradient background colour, background image, size and layout
 * type. JSON values are applied as they are read, while the binary form gathers values spread over
 * several keys and applies them after its walk. For FlatBuffers, panelFieldsFromXml collects the
 * editor's XML into plain fields, which are then written as one table. Loading that table runs
 * applyPanelOptions, the common widget properties and applyPanelSize, in that order, because the
 * size depends on the step before it.
 */
#include "talp/editor/readers/widgets/LayoutReader.h"
#include "talp/editor/readers/widgets/PanelFieldsWriter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/scene/Director.h"
#include "talp/ui/Layout.h"
#include "talp/ui/ListView.h"
#include "talp/ui/PageView.h"
#include "talp/ui/ScrollView.h"

using talp::ui::Layout;

namespace studio {

STUDIO_READER_SINGLETON(LayoutReader)

namespace {

// A colour left out of the table reads as null and becomes black.
talp::Color3B rgbOf(const CsbColor* color)
{
    return color ? talp::Color3B(color->r(), color->g(), color->b()) : talp::Color3B(0, 0, 0);
}

} // namespace

void LayoutReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    // Runs first, so the size set below replaces the one from the common properties.
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    auto* layout = static_cast<Layout*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    // An adapting panel takes the window's size, and the width and height in the file are not
    // read.
    if (d->getBooleanValue(options, "adaptScreen"))
        layout->setContentSize(talp::Director::getInstance()->getWinSize());
    else
        layout->setContentSize(talp::Size(d->getFloatValue(options, "width"), d->getFloatValue(options, "height")));
    layout->setClippingEnabled(d->getBooleanValue(options, "clipAble"));
    const bool scale9 = d->getBooleanValue(options, "backGroundScale9Enable");
    layout->setBackGroundImageScale9Enabled(scale9);

    // The colour defaults depend on the kind of panel; a list view is told apart before the
    // scroll view it derives from.
    int defaults[6] = {150, 200, 255, 150, 200, 255};
    // Each set holds two colours: the first three numbers are the default for bgColor, the last
    // three for bgEndColor. A page view without colour keys gets 150, 150, 100 and a gradient end
    // of 255, 150, 100, while a plain panel has 150, 200, 255 for both.
    if (dynamic_cast<talp::ui::PageView*>(widget)) {
        const int v[6] = {150, 150, 100, 255, 150, 100};
        std::copy(v, v + 6, defaults);
    } else if (dynamic_cast<talp::ui::ListView*>(widget)) {
        const int v[6] = {150, 150, 255, 150, 150, 255};
        std::copy(v, v + 6, defaults);
    } else if (dynamic_cast<talp::ui::ScrollView*>(widget)) {
        const int v[6] = {255, 150, 100, 255, 150, 100};
        std::copy(v, v + 6, defaults);
    }
    // The key's number, or the given default when the key is absent, as one byte; the file is
    // expected to hold 0 to 255.
    auto byte = [&](const char* key, int def) { return static_cast<uint8_t>(d->getIntValue(options, key, def)); };
    const talp::Color3B background(byte("bgColorR", defaults[0]), byte("bgColorG", defaults[1]),
                                   byte("bgColorB", defaults[2]));
    // The gradient's start is white by default for every kind of panel, so it needs no entry in
    // the table of defaults.
    const talp::Color3B start(byte("bgStartColorR", 255), byte("bgStartColorG", 255), byte("bgStartColorB", 255));
    const talp::Color3B end(byte("bgEndColorR", defaults[3]), byte("bgEndColorG", defaults[4]),
                            byte("bgEndColorB", defaults[5]));
    layout->setBackGroundColorVector(
        talp::Vec2(d->getFloatValue(options, "vectorX", 0), d->getFloatValue(options, "vectorY", -0.5f)));
    layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(d->getIntValue(options, "colorType", 1)));
    // The two-colour form sets the gradient and the one-colour form the plain background. Both are
    // handed over whatever the colour type is.
    layout->setBackGroundColor(start, end);
    layout->setBackGroundColor(background);
    layout->setBackGroundColorOpacity(byte("bgColorOpacity", 100));

    const rapidjson::Value& image = d->getSubDictionary(options, "backGroundImageData");
    const int type = d->getIntValue(image, "resourceType", 0);
    // Called whether or not the file names an image, unlike in the image view's reader, which
    // skips an empty path.
    layout->setBackGroundImage(resolveResourcePath(image, "path", type), type);
    // The insets matter only to a scale-9 image; absent values give the rectangle 0, 0, 1, 1.
    if (scale9)
        layout->setBackGroundImageCapInsets(talp::Rect(
            d->getFloatValue(options, "capInsetsX", 0), d->getFloatValue(options, "capInsetsY", 0),
            d->getFloatValue(options, "capInsetsWidth", 1), d->getFloatValue(options, "capInsetsHeight", 1)));
    layout->setLayoutType(d->getIntValue(options, "layoutType", 0));
    // The image's tint and opacity come from the general "colorR" to "colorB" and "opacity" keys,
    // not from the "bg" ones, and default to white and 255.
    layout->setBackGroundImageColor(talp::Color3B(byte("colorR", 255), byte("colorG", 255), byte("colorB", 255)));
    layout->setBackGroundImageOpacity(byte("opacity", 255));
    setColorPropsFromJsonDictionary(widget, options);
}

void LayoutReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    WidgetReader::setPropsFromBinary(widget, loader, options);
    beginCommonProperties(widget);
    auto* layout = static_cast<Layout*>(widget);
    // Absent colour keys leave black here, and an absent vector or inset leaves 0. The defaults by
    // kind of panel belong to the JSON form alone.
    uint8_t background[3] = {0, 0, 0}, start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
    float vector[2] = {0, 0}, caps[4] = {0, 0, 0, 0};
    int layoutType = 0;
    // Starts from the layout's present value, so a file without "bgColorOpacity" leaves it
    // unchanged.
    int opacity = layout->getBackGroundColorOpacity();
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        // A lambda, so that the text is turned into a number only in the colour branches and not
        // for keys that hold something else.
        auto channel = [&]() { return static_cast<uint8_t>(textToInt(value)); };
        // The flag goes to a member and no size is set by this branch, unlike in the JSON form,
        // which sizes the panel at once.
        if (key == "adaptScreen")
            _isAdaptScreen = textToBool(value);
        else if (key == "clipAble")
            layout->setClippingEnabled(textToBool(value));
        else if (key == "backGroundScale9Enable")
            layout->setBackGroundImageScale9Enabled(textToBool(value));
        else if (key == "bgColorR")
            background[0] = channel();
        else if (key == "bgColorG")
            background[1] = channel();
        else if (key == "bgColorB")
            background[2] = channel();
        else if (key == "bgStartColorR")
            start[0] = channel();
        else if (key == "bgStartColorG")
            start[1] = channel();
        else if (key == "bgStartColorB")
            start[2] = channel();
        else if (key == "bgEndColorR")
            end[0] = channel();
        else if (key == "bgEndColorG")
            end[1] = channel();
        else if (key == "bgEndColorB")
            end[2] = channel();
        else if (key == "bgColorOpacity")
            opacity = textToInt(value);
        else if (key == "vectorX")
            vector[0] = textToFloat(value);
        else if (key == "vectorY")
            vector[1] = textToFloat(value);
        else if (key == "capInsetsX")
            caps[0] = textToFloat(value);
        else if (key == "capInsetsY")
            caps[1] = textToFloat(value);
        else if (key == "capInsetsWidth")
            caps[2] = textToFloat(value);
        else if (key == "capInsetsHeight")
            caps[3] = textToFloat(value);
        else if (key == "layoutType")
            layoutType = textToInt(value);
        else if (key == "colorType")
            layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(textToInt(value)));
        else if (key == "backGroundImageData") {
            // A negative type means there is no image to set, and the background stays as it is.
            const int type = binaryResourceType(loader, child);
            if (type >= 0) layout->setBackGroundImage(resolveResourcePath(loader, child, type), type);
        }
    });
    // Colours, vector and insets can be set only after the walk, since each is spread over several
    // keys that come one at a time.
    layout->setBackGroundColor(talp::Color3B(start[0], start[1], start[2]), talp::Color3B(end[0], end[1], end[2]));
    layout->setBackGroundColor(talp::Color3B(background[0], background[1], background[2]));
    layout->setBackGroundColorVector(talp::Vec2(vector[0], vector[1]));
    layout->setBackGroundColorOpacity(static_cast<uint8_t>(opacity));
    // No branch above fills _color or _opacity; they come from the handling of common properties,
    // which is why they are read after the walk.
    layout->setBackGroundImageColor(_color);
    layout->setBackGroundImageOpacity(static_cast<uint8_t>(_opacity));
    // The layout is asked here rather than in the loop, because the scale-9 key may come before or
    // after the insets.
    if (layout->isBackGroundImageScale9Enabled())
        layout->setBackGroundImageCapInsets(talp::Rect(caps[0], caps[1], caps[2], caps[3]));
    layout->setLayoutType(layoutType);
    // Closes what beginCommonProperties opened, so it must stay behind the last property set here;
    // an early return in between would skip it.
    endCommonProperties(widget);
}

// Finishes everything that needs the builder, the widget options and the image, and keeps the rest
// as plain values. The caller can then open its own table, which FlatBuffers forbids while strings
// or other tables are still to be built.
LayoutReader::PanelFields LayoutReader::panelFieldsFromXml(const tinyxml2::XMLElement* objectData,
                                                           flatbuffers::FlatBufferBuilder* builder)
{
    PanelFields f;
    f.widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // Attributes go before child elements because the "Size" branch below needs the scale-9 flag
    // found here.
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        const char* value = attr->Value();
        // An attribute that the scale-9 helper has taken needs no further comparison.
        if (xmlScale9Attribute(name, value, f.scale9, f.capInsets)) continue;
        if (name == "ClipAble")
            f.clipEnabled = xmlBool(value);
        else if (name == "ComboBoxIndex")
            f.colorType = std::atoi(value);
        else if (name == "BackColorAlpha")
            f.bgColorOpacity = static_cast<uint8_t>(std::atoi(value));
    }
    ResourceRef image;
    // The present value serves as the fallback for each channel: with 1, 2, 3 in the field and
    // only R="9" in the element, the result is 9, 2, 3.
    auto color = [](const tinyxml2::XMLElement* child, uint8_t* rgb) {
        rgb[0] = static_cast<uint8_t>(xmlInt(child, "R", rgb[0]));
        rgb[1] = static_cast<uint8_t>(xmlInt(child, "G", rgb[1]));
        rgb[2] = static_cast<uint8_t>(xmlInt(child, "B", rgb[2]));
    };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        // Used for scale-9 panels only; the size of other panels reaches applyPanelSize through
        // the widget options.
        if (name == "Size" && f.scale9) {
            f.scale9Size[0] = xmlFloat(child, "X");
            f.scale9Size[1] = xmlFloat(child, "Y");
        } else if (name == "SingleColor") {
            color(child, f.bgColor);
        } else if (name == "FirstColor") {
            color(child, f.bgStartColor);
        } else if (name == "EndColor") {
            color(child, f.bgEndColor);
        } else if (name == "ColorVector") {
            // An axis that is absent keeps the field's own default, like the colour channels
            // above.
            f.colorVector[0] = xmlFloat(child, "ScaleX", f.colorVector[0]);
            f.colorVector[1] = xmlFloat(child, "ScaleY", f.colorVector[1]);
        } else if (name == "FileData") {
            readFileData(child, image, builder);
        }
    }
    // Written once after the loop, also when there was no FileData, so the table has an image
    // entry in either case.
    f.backGroundImageData = writeResource(builder, image);
    return f;
}

void LayoutReader::applyPanelOptions(Layout* layout, const flatbuffers::Table* table)
{
    // The table must be non-null and really hold panel options, as neither is checked here;
    // setPropsWithFlatBuffers sees to the null case before calling.
    auto* options = reinterpret_cast<const CsbPanelOptions*>(table);
    layout->setClippingEnabled(options->clipEnabled());
    layout->setBackGroundImageScale9Enabled(options->backGroundScale9Enabled());
    // A missing vector leaves the layout's present direction, whereas a missing colour below turns
    // black through rgbOf.
    if (const CsbColorVector* vector = options->colorVector())
        layout->setBackGroundColorVector(talp::Vec2(vector->vectorX(), vector->vectorY()));
    layout->setBackGroundColorType(static_cast<Layout::BackGroundColorType>(options->colorType()));
    layout->setBackGroundColor(rgbOf(options->bgStartColor()), rgbOf(options->bgEndColor()));
    layout->setBackGroundColor(rgbOf(options->bgColor()));
    layout->setBackGroundColorOpacity(options->bgColorOpacity());
    const ResourceRef image = resourceOf(options->backGroundImageData());
    layout->setBackGroundImage(image.path, image.type);
    const CsbWidgetOptions* widgetOptions = options->widgetOptions();
    // Colour and opacity belong to the nested widget options, which may be absent: the colour is
    // then left alone and the opacity becomes fully opaque.
    if (widgetOptions && widgetOptions->color()) layout->setColor(rgbOf(widgetOptions->color()));
    layout->setOpacity(widgetOptions ? widgetOptions->alpha() : 255);
}

// Picks one of three outcomes. With a scale-9 size of 300 by 200 and a widget size of 100 by 100,
// a scale-9 panel becomes 300 by 200 and an ordinary one 100 by 100; an ordinary one that ignores
// its content size keeps what it has.
void LayoutReader::applyPanelSize(Layout* layout, const flatbuffers::Table* table)
{
    auto* options = reinterpret_cast<const CsbPanelOptions*>(table);
    if (options->backGroundScale9Enabled()) {
        if (const CsbCapInsets* caps = options->capInsets())
            layout->setBackGroundImageCapInsets(talp::Rect(caps->x(), caps->y(), caps->width(), caps->height()));
        if (const CsbSize* size = options->scale9Size())
            layout->setContentSize(talp::Size(size->width(), size->height()));
    } else if (!layout->isIgnoreContentAdaptWithSize()) {
        // Each level may be absent from the table, so both are tested before the size is read.
        const CsbWidgetOptions* widgetOptions = options->widgetOptions();
        if (widgetOptions && widgetOptions->size())
            layout->setContentSize(talp::Size(widgetOptions->size()->width(), widgetOptions->size()->height()));
    }
}

flatbuffers::Offset<flatbuffers::Table>
LayoutReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                           flatbuffers::FlatBufferBuilder* builder)
{
    // Has to come before the table builder on the next line, since collecting the fields writes
    // nested objects into the same buffer.
    const PanelFields fields = panelFieldsFromXml(objectData, builder);
    CsbPanelOptionsBuilder b(*builder);
    addPanelFields(b, fields);
    // The offset keeps its number and changes only its type, to the general table that all readers
    // return.
    return flatbuffers::Offset<flatbuffers::Table>(b.Finish().o);
}

void LayoutReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* layout = dynamic_cast<Layout*>(node);
    // A node that is no layout, or a null table, is left without any change.
    if (!layout || !table) return;
    applyPanelOptions(layout, table);
    auto* options = reinterpret_cast<const CsbPanelOptions*>(table);
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
    // Stays last: it asks whether the layout ignores its content size, which should be settled by
    // then, and a scale-9 size must replace the one from the widget options.
    applyPanelSize(layout, table);
}

talp::Node* LayoutReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    Layout* layout = Layout::create();
    // With null options the caller still gets a layout, with nothing applied to it.
    if (layout) setPropsWithFlatBuffers(layout, options);
    return layout;
}

bool LayoutReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // Checks the table as the same type that the apply methods cast it to, so it has to succeed
    // before they are given the data.
    return verifyOptionsAs<CsbPanelOptions>(verifier, options);
}

} // namespace studio
