/*
 * Loads a page view purely from panel and common widget properties, adding none of its own. JSON
 * and binary data go straight to LayoutReader, while the flatbuffers form uses the shared panel
 * helpers with a table type of its own, so that building, verifying and loading must agree on
 * CsbPageViewOptions.
 */
#include "talp/editor/readers/widgets/PageViewReader.h"

#include <new>

#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/widgets/PanelFieldsWriter.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/ui/PageView.h"

namespace studio {

STUDIO_READER_SINGLETON(PageViewReader)

void PageViewReader::setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options)
{
    LayoutReader::setPropsFromJsonDictionary(widget, options);
}

void PageViewReader::setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options)
{
    LayoutReader::setPropsFromBinary(widget, loader, options);
}

flatbuffers::Offset<flatbuffers::Table>
PageViewReader::createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                             flatbuffers::FlatBufferBuilder* builder)
{
    // Writes the nested tables the panel refers to, so it has to finish before the builder opens
    // the page view's table.
    const PanelFields fields = panelFieldsFromXml(objectData, builder);
    CsbPageViewOptionsBuilder b(*builder);
    addPanelFields(b, fields);
    return flatbuffers::Offset<flatbuffers::Table>(b.Finish().o);
}

void PageViewReader::setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* table)
{
    auto* pageView = dynamic_cast<talp::ui::PageView*>(node);
    if (!pageView || !table) return;
    auto* options = reinterpret_cast<const CsbPageViewOptions*>(table);
    applyPanelOptions(pageView, table);
    WidgetReader::getInstance()->setPropsWithFlatBuffers(
        node, reinterpret_cast<const flatbuffers::Table*>(options->widgetOptions()));
    // The size step follows the common properties, so a size it sets is the one that stays.
    applyPanelSize(pageView, table);
}

talp::Node* PageViewReader::createNodeWithFlatBuffers(const flatbuffers::Table* options)
{
    talp::ui::PageView* pageView = talp::ui::PageView::create();
    if (pageView) setPropsWithFlatBuffers(pageView, options);
    return pageView;
}

bool PageViewReader::verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options)
{
    return verifyOptionsAs<CsbPageViewOptions>(verifier, options);
}

} // namespace studio
