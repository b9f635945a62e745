/*
 * Loads a check box's five images and its state from JSON, a binary node tree or a FlatBuffers
 * table, and writes that table from editor XML. One array ties together the key, the XML element
 * and the loader of each image, and the methods loop over it instead of naming the images. The
 * FlatBuffers methods also use the position in that array, so its order is part of how they work.
 * Properties common to widgets are left to WidgetReader.
 */
#include "talp/editor/readers/widgets/CheckBoxReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/CheckBox.h"

namespace studio {

STUDIO_READER_SINGLETON(CheckBoxReader)

namespace {

typedef void (talp::ui::CheckBox::*LoadImage)(const std::string&, int);

struct ImageKey
{
    const char* key;
    const char* xmlName;
    LoadImage load;
};

// The order has to match the image arguments of CreateCsbCheckBoxOptions and the data array in
// setPropsWithFlatBuffers: entry 2, for example, is the front cross in all three. An entry moved
// here alone would load images into the wrong slots.
const ImageKey kImages[] = {
    {"backGroundBoxData", "NormalBackFileData", &talp::ui::CheckBox::loadTextureBackGround},
    {"backGroundBoxSelectedData", "PressedBackFileData", &talp::ui::CheckBox::loadTextureBackGroundSelected},
    {"frontCrossData", "NodeNormalFileData", &talp::ui::CheckBox::loadTextureFrontCross},
    {"backGroundBoxDisabledData", "DisableBackFileData", &talp::ui::CheckBox::loadTextureBackGroundDisabled},
    {"frontCrossDisabledData", "NodeDisableFileData", &talp::ui::CheckBox::loadTextureFrontCrossDisabled},
};

} // namespace

int CheckBoxReader::resourceTypeOfCheckBoxFileData(const std::string& type)
{
    // Three names give 0 and any other text gives 1, so an unknown or empty type is treated like a
    // sprite-sheet image rather than refused.
    return type == "Normal" || type == "Default" || type == "MarkedSubImage" ? 0 : 1;
}

void CheckBoxReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    auto* checkBox = static_cast<talp::ui::CheckBox*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    for (const ImageKey& image : kImages) {
        const rapidjson::Value& data = d->getSubDictionary(options, image.key);
        // The type is read first because it decides how the path is resolved, and the loader gets
        // the same value.
        const int type = d->getIntValue(data, "resourceType", 0);
        (checkBox->*image.load)(resolveResourcePath(data, "path", type), type);
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void CheckBoxReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    beginCommonProperties(widget);
    auto* checkBox = static_cast<talp::ui::CheckBox*>(widget);
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // Keys common to widgets end here; the return leaves this child and the loop goes on with
        // the next.
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        for (const ImageKey& image : kImages) {
            // The keys in the array differ, so at most one entry matches a child; a key that
            // matches none is ignored.
            if (key != image.key) continue;
            const int type = binaryResourceType(loader, child);
            // A negative type skips the load and leaves the image as it was.
            if (type >= 0) (checkBox->*image.load)(resolveResourcePath(loader, child, type), type);
        }
    });
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
CheckBoxReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                             flatbuffers::FlatBufferBuilder* builder)
{
    // Finished first, since FlatBuffers does not allow one table to be started inside another.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    bool selected = false, displayState = true;
    ResourceRef refs[5];
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        if (name == "CheckedState")
            selected = xmlBool(attr->Value());
        else if (name == "DisplayState")
            displayState = xmlBool(attr->Value());
    }
    // Passed to readFileData so that check box images get their type from the mapping above.
    auto typeOf = [this](const std::string& type) { return resourceTypeOfCheckBoxFileData(type); };
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child;
         child = child->NextSiblingElement())
        for (int i = 0; i < 5; ++i)
            if (std::string(child->Name()) == kImages[i].xmlName) readFileData(child, refs[i], builder, typeOf);

    // All five resources are written before the options table begins, including those whose
    // element was absent from the XML.
    flatbuffers::Offset<CsbResourceData> data[5];
    for (int i = 0; i < 5; ++i)
        data[i] = writeResource(builder, refs[i]);
    auto options = CreateCsbCheckBoxOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), data[0],
                                            data[1], data[2], data[3], data[4], selected, displayState);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void CheckBoxReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    // A node that is not a check box, or a null table, leaves everything as it is.
    auto* checkBox = dynamic_cast<talp::ui::CheckBox*>(node);
    if (!checkBox || !table) return;
    auto* options = reinterpret_cast<const CsbCheckBoxOptions*>(table);
    // Listed in the order of kImages, because the loop below picks the loader by the same index.
    const CsbResourceData* data[5] = {options->backGroundBoxData(), options->backGroundBoxSelectedData(),
                                      options->frontCrossData(), options->backGroundBoxDisabledData(),
                                      options->frontCrossDisabledData()};
    for (int i = 0; i < 5; ++i) {
        const ResourceRef ref = resourceOf(data[i]);
        (checkBox->*kImages[i].load)(ref.path, ref.type);
    }
    checkBox->setSelected(options->selectedState());
    // Look and response to input both follow the one stored flag.
    checkBox->setBright(options->displayState());
    checkBox->setEnabled(options->displayState());
    // The common properties come last here, so they are set on top of the state given above.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
}

talp::Node* CheckBoxReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::CheckBox* checkBox = talp::ui::CheckBox::create();
    // If creation fails, the properties are skipped and null is returned.
    if (checkBox) setPropsWithFlatBuffers(checkBox, options);
    return checkBox;
}

bool CheckBoxReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // Names the same type that setPropsWithFlatBuffers casts to; the two have to change together.
    return verifyOptionsAs<CsbCheckBoxOptions>(verifier, options);
}

} // namespace studio
