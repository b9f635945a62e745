/*
 * Loads a scroll view by adding inner container size, scroll direction and bounce to the panel
 * properties. The JSON and binary forms run LayoutReader first and are themselves the base pass of
 * ListViewReader, so a change to their fallbacks or order reaches list views too. The flatbuffers
 * form packs an XML element into a table, with the direction already turned into a number, and
 * loading copies that number to the view.
 */
#include "talp/editor/readers/widgets/ScrollViewReader.h"

#include <new>

#include <tinyxml2.h>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/widgets/PanelFieldsWriter.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/ScrollView.h"

namespace studio {

STUDIO_READER_SINGLETON(ScrollViewReader)

void ScrollViewReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    LayoutReader::setPropsFromJsonDictionary(widget, options);
    auto* scrollView = static_cast<talp::ui::ScrollView*>(widget);
    JsonDictHelper* d = JsonDictHelper::getInstance();
    // The fallback here is 200 by 200, while the XML form uses 200 by 300.
    scrollView->setInnerContainerSize(
        talp::Size(d->getFloatValue(options, "innerWidth", 200), d->getFloatValue(options, "innerHeight", 200)));
    // Read as a float and cut to an integer, so 2.0 gives 2. A list view overwrites this value
    // after the call.
    scrollView->setDirection(static_cast<int>(d->getFloatValue(options, "direction", 1)));
    scrollView->setBounceEnabled(d->getBooleanValue(options, "bounceEnable"));
    setColorPropsFromJsonDictionary(widget, options);
}

void ScrollViewReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    LayoutReader::setPropsFromBinary(widget, loader, options);
    auto* scrollView = static_cast<talp::ui::ScrollView*>(widget);
    // Files of this form carry both keys; a missing one keeps the container's current size.
    talp::Size inner = scrollView->getInnerContainerSize();
    // Direction and bounce take effect as they are met, but width and height come as separate
    // children and are gathered so that the container is resized once, with both.
    forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode*) {
        if (key == "innerWidth")
            inner.width = textToFloat(value);
        else if (key == "innerHeight")
            inner.height = textToFloat(value);
        else if (key == "direction")
            scrollView->setDirection(textToInt(value));
        else if (key == "bounceEnable")
            scrollView->setBounceEnabled(textToBool(value));
    });
    scrollView->setInnerContainerSize(inner);
}

flatbuffers::Offset<flatbuffers::Table>
ScrollViewReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                               flatbuffers::FlatBufferBuilder* builder)
{
    const PanelFields fields = panelFieldsFromXml(objectData, builder);
    // Stays 0 when the attribute is missing or has an unknown value. The combined direction is the
    // sum of the single ones: Vertical 1 plus Horizontal 2 gives 3.
    int direction = 0;
    bool bounce = false;
    for (const tinyxml2::XMLAttribute* attr = objectData->FirstAttribute(); attr; attr = attr->Next()) {
        const std::string name = attr->Name();
        const std::string value = attr->Value();
        if (name == "ScrollDirectionType") {
            if (value == "Vertical")
                direction = 1;
            else if (value == "Horizontal")
                direction = 2;
            else if (value == "Vertical_Horizontal")
                direction = 3;
        } else if (name == "IsBounceEnabled") {
            // The comparison is exact, so "true" or "1" counts as false.
            bounce = value == "True";
        }
    }
    // Used whole when InnerNodeSize is missing; the same numbers are passed as fallbacks for its
    // two attributes.
    CsbSize inner(200, 300);
    if (const tinyxml2::XMLElement* child = objectData->FirstChildElement("InnerNodeSize"))
        inner = CsbSize(xmlFloat(child, "Width", 200), xmlFloat(child, "Height", 300));
    // No other table or string may be written until Finish, which is why the panel fields are
    // prepared at the top. The inner size is a struct stored inline, so it can be added directly.
    CsbScrollViewOptionsBuilder b(*builder);
    addPanelFields(b, fields);
    b.add_innerSize(&inner);
    b.add_direction(direction);
    b.add_bounceEnabled(bounce);
    return flatbuffers::Offset<flatbuffers::Table>(b.Finish().o);
}

void ScrollViewReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* scrollView = dynamic_cast<talp::ui::ScrollView*>(node);
    // The cast result is null for a node that is not a scroll view; such a node, or a missing
    // table, is left alone.
    if (!scrollView || !table) return;
    auto* options = reinterpret_cast<const CsbScrollViewOptions*>(table);
    applyPanelOptions(scrollView, table);
    // An absent struct field reads as null, and the container then keeps its current size.
    if (const CsbSize* inner = options->innerSize())
        scrollView->setInnerContainerSize(talp::Size(inner->width(), inner->height()));
    scrollView->setDirection(options->direction());
    scrollView->setBounceEnabled(options->bounceEnabled());
    // Common properties come from their own nested table. The panel size step stays behind them so
    // that its size wins over one they set.
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
    applyPanelSize(scrollView, table);
}

talp::Node* ScrollViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::ScrollView* scrollView = talp::ui::ScrollView::create();
    if (scrollView) setPropsWithFlatBuffers(scrollView, options);
    return scrollView;
}

bool ScrollViewReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return verifyOptionsAs<CsbScrollViewOptions>(verifier, options);
}

} // namespace studio
