/*
 * Loads a progress bar's texture, scale-9 settings, direction and percentage from JSON or binary
 * data, and its texture, direction and percentage from a flatbuffers table that it also builds
 * from XML. Each loading form combines the common widget properties from WidgetReader with the
 * bar's own. The binary form collects values that depend on each other while walking the children
 * and applies them afterwards, because the children are handled one at a time in file order.
 */
#include "talp/editor/readers/widgets/LoadingBarReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/LoadingBar.h"

using talp::ui::LoadingBar;

namespace studio {

STUDIO_READER_SINGLETON(LoadingBarReader)

void LoadingBarReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    auto* bar = static_cast<LoadingBar*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    const rapidjson::Value& texture = d->getSubDictionary(options, "textureData");
    // The same type number decides how the path is resolved and how the texture is loaded, so both
    // calls must receive it.
    const int type = d->getIntValue(texture, "resourceType", 0);
    bar->loadTexture(resolveResourcePath(texture, "path", type), type);
    const bool scale9 = d->getBooleanValue(options, "scale9Enable");
    bar->setScale9Enabled(scale9);
    // Insets are set just for a scale-9 bar. Missing keys give the rectangle 0, 0, 1, 1, while the
    // binary form starts from four zeros.
    if (scale9)
        bar->setCapInsets(talp::Rect(
            d->getFloatValue(options, "capInsetsX", 0), d->getFloatValue(options, "capInsetsY", 0),
            d->getFloatValue(options, "capInsetsWidth", 1), d->getFloatValue(options, "capInsetsHeight", 1)));
    // Follows the texture and scale-9 calls, so a size that either of them set does not outlast
    // this one.
    bar->setContentSize(talp::Size(d->getFloatValue(options, "width"), d->getFloatValue(options, "height")));
    // The stored number is cast straight to the enum, so renumbering LoadingBar::Direction would
    // change the meaning of existing files.
    bar->setDirection(static_cast<LoadingBar::Direction>(d->getIntValue(options, "direction", 0)));
    bar->setPercent(static_cast<float>(d->getIntValue(options, "percent", 100)));
    setColorPropsFromJsonDictionary(widget, options);
}

void LoadingBarReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    WidgetReader::setPropsFromBinary(widget, loader, options);
    // Opens the bracket that endCommonProperties closes after the walk; a new early exit between
    // them would have to close it too.
    beginCommonProperties(widget);
    auto* bar = static_cast<LoadingBar*>(widget);
    // Starts from the bar's current value, cut to a whole number, so a file without a percent key
    // keeps it.
    int percent = static_cast<int>(bar->getPercent());
    float caps[4] = {0, 0, 0, 0};
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // Common keys are consumed first. The return ends the work on this child, not the walk.
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "scale9Enable")
            bar->setScale9Enabled(textToBool(value));
        else if (key == "textureData") {
            const int type = binaryResourceType(loader, child);
            // A negative type means there is no texture to load, and the bar keeps the one it has.
            if (type >= 0) bar->loadTexture(resolveResourcePath(loader, child, type), type);
        } else if (key == "capInsetsX")
            caps[0] = textToFloat(value);
        else if (key == "capInsetsY")
            caps[1] = textToFloat(value);
        else if (key == "capInsetsWidth")
            caps[2] = textToFloat(value);
        else if (key == "capInsetsHeight")
            caps[3] = textToFloat(value);
        else if (key == "direction")
            bar->setDirection(static_cast<LoadingBar::Direction>(textToInt(value)));
        else if (key == "percent")
            percent = textToInt(value);
    });
    // Tested after the walk because scale9Enable may come later than the insets, which also arrive
    // as four separate children.
    if (bar->isScale9Enabled()) bar->setCapInsets(talp::Rect(caps[0], caps[1], caps[2], caps[3]));
    bar->setPercent(static_cast<float>(percent));
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
LoadingBarReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                               flatbuffers::FlatBufferBuilder* builder)
{
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    // These values hold when the attributes are missing. A ProgressType that is present but not
    // exactly "Left_To_Right" gives direction 1.
    int percent = 80, direction = 0;
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        if (name == "ProgressType")
            direction = std::string(attr->Value()) == "Left_To_Right" ? 0 : 1;
        else if (name == "ProgressInfo")
            percent = std::atoi(attr->Value());
    }
    ResourceRef texture;
    // Repeated ImageFileData elements are read into the same ResourceRef, so the table still gets
    // one texture.
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement("ImageFileData"); child;
         child = child->NextSiblingElement("ImageFileData"))
        readFileData(child, texture, builder);
    // The resource and the widget options are nested tables, which flatbuffers requires to be
    // finished before the table that refers to them is begun.
    auto textureData = writeResource(builder, texture);
    auto options = CreateCsbLoadingBarOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o),
                                              textureData, percent, direction);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void LoadingBarReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* bar = dynamic_cast<LoadingBar*>(node);
    // A node of another class, or a missing table, leaves the node untouched.
    if (!bar || !table) return;
    auto* options = reinterpret_cast<const CsbLoadingBarOptions*>(table);
    const ResourceRef texture = resourceOf(options->textureData());
    bar->loadTexture(texture.path, texture.type);
    bar->setDirection(static_cast<LoadingBar::Direction>(options->direction()));
    bar->setPercent(static_cast<float>(options->percent()));
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
}

talp::Node* LoadingBarReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    LoadingBar* bar = LoadingBar::create();
    if (bar) setPropsWithFlatBuffers(bar, options);
    return bar;
}

bool LoadingBarReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // The type must match the one setPropsWithFlatBuffers casts to, since that cast does no
    // checking.
    return verifyOptionsAs<CsbLoadingBarOptions>(verifier, options);
}

} // namespace studio
