/*
 * Loads a slider's percentage and five images, with scale-9 and bar length in the JSON and binary
 * forms and a display state in the flatbuffers form. One table of image entries drives every form:
 * it ties a data key and an XML element name to the slider method that loads the image. The JSON
 * form loops over that table, the binary form searches it for each unmatched key, and the
 * flatbuffers form relies on its order.
 */
#include "talp/editor/readers/widgets/SliderReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/Slider.h"

namespace studio {

STUDIO_READER_SINGLETON(SliderReader)

namespace {

// Lets one loop call a different load method for each image; the arguments are the path and the
// resource type.
typedef void (talp::ui::Slider::*LoadImage)(const std::string&, int);

// One slider image: its key in JSON and binary data, its element name in XML and its loader.
struct ImageKey
{
    const char* key;
    const char* xmlName;
    LoadImage load;
};

// The order is a contract: index i also selects the entry in refs and data below, and must match
// the image arguments of CreateCsbSliderOptions. The count 5 is repeated in those loops and
// arrays, so adding or moving an entry means changing them as well.
const ImageKey kImages[] = {
    {"barFileNameData", "BackGroundData", &talp::ui::Slider::loadBarTexture},
    {"ballNormalData", "BallNormalData", &talp::ui::Slider::loadSlidBallTextureNormal},
    {"ballPressedData", "BallPressedData", &talp::ui::Slider::loadSlidBallTexturePressed},
    {"ballDisabledData", "BallDisabledData", &talp::ui::Slider::loadSlidBallTextureDisabled},
    {"progressBarData", "ProgressBarData", &talp::ui::Slider::loadProgressBarTexture},
};

} // namespace

void SliderReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    auto* slider = static_cast<talp::ui::Slider*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    const bool scale9 = d->getBooleanValue(options, "scale9Enable");
    slider->setScale9Enabled(scale9);
    slider->setPercent(d->getIntValue(options, "percent", 0));
    // Used just for a scale-9 slider, and only its width; the height stays that of the loaded bar.
    const float length = d->getFloatValue(options, "length", 290);
    for (const ImageKey& image : kImages) {
        const rapidjson::Value& data = d->getSubDictionary(options, image.key);
        const int type = d->getIntValue(data, "resourceType", 0);
        (slider->*image.load)(resolveResourcePath(data, "path", type), type);
        // The bar length applies to the bar as loaded, before the balls and progress bar.
        if (image.load == &talp::ui::Slider::loadBarTexture && scale9)
            slider->setContentSize(talp::Size(length, slider->getContentSize().height));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void SliderReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    // No base pass runs before this, unlike in the loading bar reader: the common properties are
    // picked up during the walk, between this call and endCommonProperties.
    beginCommonProperties(widget);
    auto* slider = static_cast<talp::ui::Slider*>(widget);
    // A missing percent key keeps the current value, but a missing length key leaves 0.
    int percent = slider->getPercent();
    float length = 0;
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "scale9Enable") {
            slider->setScale9Enabled(textToBool(value));
        } else if (key == "percent") {
            percent = textToInt(value);
        } else if (key == "length") {
            length = textToFloat(value);
        } else {
            // Keys left over are looked up among the images; one that matches no entry is ignored.
            for (const ImageKey& image : kImages) {
                if (key != image.key) continue;
                const int type = binaryResourceType(loader, child);
                // A negative type skips the load, so the slider keeps its present image.
                if (type >= 0) (slider->*image.load)(resolveResourcePath(loader, child, type), type);
            }
        }
    });
    // Waits for the end of the walk because scale9Enable, length and the bar image may come in any
    // order. With a length of 250 and a content height of 14, the size becomes 250 by 14.
    if (slider->isScale9Enabled()) slider->setContentSize(talp::Size(length, slider->getContentSize().height));
    slider->setPercent(percent);
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
SliderReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                           flatbuffers::FlatBufferBuilder* builder)
{
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    int percent = 0;
    // A slider without the DisplayState attribute is written as enabled.
    bool displayState = true;
    ResourceRef refs[5];
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        if (name == "PercentInfo")
            percent = std::atoi(attr->Value());
        else if (name == "DisplayState")
            displayState = xmlBool(attr->Value());
    }
    // Elements are matched by name, so their order in the XML does not matter; refs[i] belongs to
    // kImages[i].
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child;
         child = child->NextSiblingElement())
        for (int i = 0; i < 5; ++i)
            if (std::string(child->Name()) == kImages[i].xmlName) readFileData(child, refs[i], builder);

    flatbuffers::Offset<CsbResourceData> data[5];
    // Each slot is written, even for an image without an element, so the five arguments below
    // never shift. This has to happen before the slider's table is begun, as flatbuffers tables
    // cannot be built inside one another.
    for (int i = 0; i < 5; ++i)
        data[i] = writeResource(builder, refs[i]);
    auto options = CreateCsbSliderOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), data[0],
                                          data[1], data[2], data[3], data[4], percent, displayState);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void SliderReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* slider = dynamic_cast<talp::ui::Slider*>(node);
    if (!slider || !table) return;
    auto* options = reinterpret_cast<const CsbSliderOptions*>(table);
    slider->setPercent(options->percent());
    // Listed in the order of kImages, because the loop picks the loader by the same index.
    const CsbResourceData* data[5] = {options->barFileNameData(), options->ballNormalData(), options->ballPressedData(),
                                      options->ballDisabledData(), options->progressBarData()};
    for (int i = 0; i < 5; ++i) {
        const ResourceRef ref = resourceOf(data[i]);
        (slider->*kImages[i].load)(ref.path, ref.type);
    }
    // One flag drives both the look and the response to input: a false state makes the slider
    // neither bright nor enabled. The common properties are applied after it.
    slider->setBright(options->displayState());
    slider->setEnabled(options->displayState());
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
}

talp::Node* SliderReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::Slider* slider = talp::ui::Slider::create();
    // When creation fails, nothing is loaded and the caller receives null.
    if (slider) setPropsWithFlatBuffers(slider, options);
    return slider;
}

bool SliderReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return verifyOptionsAs<CsbSliderOptions>(verifier, options);
}

} // namespace studio
