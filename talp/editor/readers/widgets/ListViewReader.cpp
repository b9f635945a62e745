/*
 * Loads a list view from a JSON dictionary, a binary node tree or a flatbuffers table, and builds
 * that table from an XML element. The JSON and binary forms run the scroll view reader first and
 * then set direction, gravity and item margin on top. The flatbuffers form bypasses the scroll
 * view reader: it uses the shared panel helpers and handles inner size and bounce here. Alignment
 * travels through the table as text and becomes a gravity number on loading.
 */
#include "talp/editor/readers/widgets/ListViewReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/widgets/PanelFieldsWriter.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/ListView.h"

namespace studio {

STUDIO_READER_SINGLETON(ListViewReader)

void ListViewReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    // The base pass must come first: it also sets a direction, with 1 as its fallback, and the
    // call below has to replace that with the list's fallback of 2.
    ScrollViewReader::setPropsFromJsonDictionary(widget, options);
    auto* listView = static_cast<talp::ui::ListView*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    listView->setDirection(static_cast<int>(d->getFloatValue(options, "direction", 2)));
    listView->setGravity(d->getIntValue(options, "gravity", 3));
    listView->setItemsMargin(d->getFloatValue(options, "itemMargin", 0));
}

void ListViewReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    ScrollViewReader::setPropsFromBinary(widget, loader, options);
    auto* listView = static_cast<talp::ui::ListView*>(widget);
    // Walks the same children again after the base pass, which has already applied direction once.
    // A missing key makes no call here, whereas the JSON form writes 2, 3 and 0.
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode*) {
        if (key == "direction")
            listView->setDirection(textToInt(value));
        else if (key == "gravity")
            listView->setGravity(textToInt(value));
        else if (key == "itemMargin")
            listView->setItemsMargin(textToFloat(value));
    });
}

flatbuffers::Offset<flatbuffers::Table>
ListViewReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                             flatbuffers::FlatBufferBuilder* builder)
{
    const PanelFields fields = panelFieldsFromXml(objectData, builder);
    std::string directionType, horizontalType, verticalType;
    bool bounce = false;
    int itemMargin = 0;
    // ItemMargin goes through atoi, so 12.7 is stored as 12 and text without a leading number as
    // 0.
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        const char* value = attr->Value();
        if (name == "DirectionType")
            directionType = value;
        else if (name == "HorizontalType")
            horizontalType = value;
        else if (name == "VerticalType")
            verticalType = value;
        else if (name == "IsBounceEnabled")
            bounce = xmlBool(value);
        else if (name == "ItemMargin")
            itemMargin = std::atoi(value);
    }
    CsbSize inner(200, 300);
    if (const tinyxml2::XMLElement* child = objectData->FirstChildElement("InnerNodeSize"))
        inner = CsbSize(xmlFloat(child, "Width", 200), xmlFloat(child, "Height", 300));
    // Flatbuffers cannot write a string while a table is open, so the strings, like the panel
    // fields above, are finished before the table builder starts.
    auto directionOffset = builder->CreateString(directionType);
    auto horizontalOffset = builder->CreateString(horizontalType);
    auto verticalOffset = builder->CreateString(verticalType);
    CsbListViewOptionsBuilder b(*builder);
    addPanelFields(b, fields);
    b.add_innerSize(&inner);
    // The number is a constant 0; setPropsWithFlatBuffers takes the direction from directionType
    // instead.
    b.add_direction(0);
    b.add_bounceEnabled(bounce);
    b.add_itemMargin(itemMargin);
    b.add_directionType(directionOffset);
    b.add_horizontalType(horizontalOffset);
    b.add_verticalType(verticalOffset);
    return flatbuffers::Offset<flatbuffers::Table>(b.Finish().o);
}

void ListViewReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* listView = dynamic_cast<talp::ui::ListView*>(node);
    if (!listView || !table) return;
    // The cast checks nothing, so the caller must pass a table built as CsbListViewOptions.
    auto* options = reinterpret_cast<const CsbListViewOptions*>(table);
    applyPanelOptions(listView, table);
    if (const CsbSize* inner = options->innerSize())
        listView->setInnerContainerSize(talp::Size(inner->width(), inner->height()));
    listView->setBounceEnabled(options->bounceEnabled());

    const std::string direction = textOf(options->directionType());
    // The alignment is read across the scroll direction: a horizontal list uses verticalType for
    // gravities 3 to 5, a vertical one horizontalType for 0 to 2. For example, "Vertical" with
    // "Align_Right" gives gravity 1. Direction text that is neither empty nor "Vertical" sets
    // neither property, and an unknown alignment leaves the gravity as it was.
    if (direction.empty()) {
        listView->setDirection(talp::ui::ScrollView::HORIZONTAL);
        const std::string vertical = textOf(options->verticalType());
        if (vertical.empty())
            listView->setGravity(3);
        else if (vertical == "Align_Bottom")
            listView->setGravity(4);
        else if (vertical == "Align_VerticalCenter")
            listView->setGravity(5);
    } else if (direction == "Vertical") {
        listView->setDirection(talp::ui::ScrollView::VERTICAL);
        const std::string horizontal = textOf(options->horizontalType());
        if (horizontal.empty())
            listView->setGravity(0);
        else if (horizontal == "Align_Right")
            listView->setGravity(1);
        else if (horizontal == "Align_HorizontalCenter")
            listView->setGravity(2);
    }
    listView->setItemsMargin(static_cast<float>(options->itemMargin()));
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
    // Kept last, so that a size set here replaces one set by the common widget properties.
    applyPanelSize(listView, table);
}

talp::Node* ListViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::ListView* listView = talp::ui::ListView::create();
    if (listView) setPropsWithFlatBuffers(listView, options);
    return listView;
}

bool ListViewReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return verifyOptionsAs<CsbListViewOptions>(verifier, options);
}

} // namespace studio
