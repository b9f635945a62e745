/*
 * Gives an image view its texture and its scale-9 size and cap insets, from a JSON dictionary, a
 * binary JSON tree or a FlatBuffers table. The table itself is made from the editor's XML by
 * createOptionsWithFlatBuffers and read back by setPropsWithFlatBuffers, so the two must agree on
 * its fields. The properties common to all widgets are left to WidgetReader, and the order of the
 * calls decides whose size counts in the end.
 */
#include "talp/editor/readers/widgets/ImageViewReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/ImageView.h"

namespace studio {

STUDIO_READER_SINGLETON(ImageViewReader)

void ImageViewReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    // Goes first, so that the scale-9 size below replaces whatever size the common properties
    // gave.
    WidgetReader::setPropsFromJsonDictionary(widget, options);
    auto* imageView = static_cast<talp::ui::ImageView*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();

    const rapidjson::Value& data = d->getSubDictionary(options, "fileNameData");
    const int type = d->getIntValue(data, "resourceType", 0);
    const char* path = d->getStringValue(data, "path");
    // With a missing or empty path the image view keeps the texture it has.
    if (path && path[0]) imageView->loadTexture(resolveResourcePath(data, "path", type), type);

    const bool scale9 = d->checkMemberExists(options, "scale9Enable") && d->getBooleanValue(options, "scale9Enable");
    imageView->setScale9Enabled(scale9);
    // Values that are absent fall back one by one: with only "scale9Width" at 200 the size is 200
    // by 80, and the insets are 0, 0, 1, 1. Without scale-9 these keys are not read at all.
    if (scale9) {
        imageView->setContentSize(
            talp::Size(d->getFloatValue(options, "scale9Width", 80), d->getFloatValue(options, "scale9Height", 80)));
        imageView->setCapInsets(talp::Rect(
            d->getFloatValue(options, "capInsetsX", 0), d->getFloatValue(options, "capInsetsY", 0),
            d->getFloatValue(options, "capInsetsWidth", 1), d->getFloatValue(options, "capInsetsHeight", 1)));
    }
    setColorPropsFromJsonDictionary(widget, options);
}

void ImageViewReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    WidgetReader::setPropsFromBinary(widget, loader, options);
    beginCommonProperties(widget);
    auto* imageView = static_cast<talp::ui::ImageView*>(widget);
    // The insets arrive as four separate keys in whatever order the file has them, so they are
    // gathered here and set together after the walk. An absent one stays 0, also for width and
    // height, where the JSON form uses 1.
    float capX = 0, capY = 0, capWidth = 0, capHeight = 0;
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // Keys that the common part has dealt with end here, so a branch below for such a key
        // would not be reached.
        if (setCommonPropFromBinary(widget, loader, child, key, value)) return;
        if (key == "scale9Enable") {
            imageView->setScale9Enabled(textToBool(value));
        } else if (key == "fileNameData") {
            // A negative type means there is no image to load, and the texture stays as it is.
            const int type = binaryResourceType(loader, child);
            if (type >= 0) imageView->loadTexture(resolveResourcePath(loader, child, type), type);
        } else if (key == "scale9Width") {
            // Width and height are separate keys, so each one reads the other half back from the
            // widget and leaves it unchanged.
            imageView->setContentSize(talp::Size(textToFloat(value), imageView->getContentSize().height));
        } else if (key == "scale9Height") {
            imageView->setContentSize(talp::Size(imageView->getContentSize().width, textToFloat(value)));
        } else if (key == "capInsetsX") {
            capX = textToFloat(value);
        } else if (key == "capInsetsY") {
            capY = textToFloat(value);
        } else if (key == "capInsetsWidth") {
            capWidth = textToFloat(value);
        } else if (key == "capInsetsHeight") {
            capHeight = textToFloat(value);
        }
    });
    // Decided after the walk, because "scale9Enable" may stand behind the inset keys.
    if (imageView->isScale9Enabled()) imageView->setCapInsets(talp::Rect(capX, capY, capWidth, capHeight));
    endCommonProperties(widget);
}

flatbuffers::Offset<flatbuffers::Table>
ImageViewReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                              flatbuffers::FlatBufferBuilder* builder)
{
    // The nested options are finished before the image table is begun, as FlatBuffers does not
    // allow one table to be built inside another.
    auto widgetOptions = WidgetReader::getInstance()->createOptionsWithFlatBuffers(objectData, builder);
    bool scale9 = false;
    float caps[4] = {0, 0, 0, 0}, width = 0, height = 0;
    ResourceRef file;
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        // All attributes are read before the child elements, since the "Size" branch depends on
        // the scale-9 flag found here.
        xmlScale9Attribute(attr->Name(), attr->Value(), scale9, caps);
    }
    for (const tinyxml2::XMLElement* child = objectData->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        // Without scale-9 the element is passed over here and the table stores a size of 0 by 0,
        // which the loading side does not look at.
        if (name == "Size" && scale9) {
            width = xmlFloat(child, "X");
            height = xmlFloat(child, "Y");
        } else if (name == "FileData") {
            readFileData(child, file, builder);
        }
    }
    auto fileData = writeResource(builder, file);
    // Both are structs, stored inline in the table, so pointers to these locals are enough for the
    // call below.
    CsbCapInsets capInsets(caps[0], caps[1], caps[2], caps[3]);
    CsbSize size(width, height);
    auto options = CreateCsbImageViewOptions(*builder, flatbuffers::Offset<CsbWidgetOptions>(widgetOptions.o), fileData,
                                             &capInsets, &size, scale9);
    return flatbuffers::Offset<flatbuffers::Table>(options.o);
}

void ImageViewReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* imageView = dynamic_cast<talp::ui::ImageView*>(node);
    // A node of another class or a null table leaves everything untouched.
    if (!imageView || !table) return;
    auto* options = reinterpret_cast<const CsbImageViewOptions*>(table);
    const ResourceRef file = resourceOf(options->fileNameData());
    imageView->loadTexture(file.path, file.type);
    const bool scale9 = options->scale9Enabled();
    imageView->setScale9Enabled(scale9);
    // Applied between the texture and the scale-9 block, so a stored scale-9 size has the last
    // word over the widget's own size.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
    if (scale9) {
        // Both switches are turned off before the size is set, for scale-9 images only; others
        // keep what the widget options chose.
        imageView->setUnifySizeEnabled(false);
        imageView->ignoreContentAdaptWithSize(false);
        // A struct left out of the table reads as null, and the value set before then stays.
        if (const CsbSize* size = options->scale9Size())
            imageView->setContentSize(talp::Size(size->width(), size->height()));
        if (const CsbCapInsets* caps = options->capInsets())
            imageView->setCapInsets(talp::Rect(caps->x(), caps->y(), caps->width(), caps->height()));
    }
}

talp::Node* ImageViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::ImageView* imageView = talp::ui::ImageView::create();
    // With null options the image view is still returned, with the settings it was created with.
    if (imageView) setPropsWithFlatBuffers(imageView, options);
    return imageView;
}

bool ImageViewReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    // setPropsWithFlatBuffers casts the table without a check of its own, so this has to have
    // passed on the same data first.
    return verifyOptionsAs<CsbImageViewOptions>(verifier, options);
}

} // namespace studio
