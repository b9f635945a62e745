// Reads panels: background colour or gradient, background image, clipping and layout type.
// The scroll, list and page view readers build on it.
#pragma once

#include "talp/editor/readers/widgets/WidgetReader.h"

namespace talp {
namespace ui {
class Layout;
}
} // namespace talp

namespace studio {

class LayoutReader : public WidgetReader
{
public:
    LayoutReader() = default;

    static LayoutReader* getInstance();
    static talp::Ref* createInstance();

    void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) override;
    void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) override;
    flatbuffers::Offset<flatbuffers::Table>
    createOptionsWithFlatBuffers(const tinyxml2::XMLElement* objectData,
                                 flatbuffers::FlatBufferBuilder* builder) override;
    void setPropsWithFlatBuffers(talp::Node* node, const flatbuffers::Table* options) override;
    talp::Node* createNodeWithFlatBuffers(const flatbuffers::Table* options) override;
    bool verifyOptions(flatbuffers::Verifier& verifier, const flatbuffers::Table* options) override;

    // The panel fields that the layout, scroll, list and page view tables begin with.
    struct PanelFields
    {
        flatbuffers::Offset<flatbuffers::Table> widgetOptions;
        flatbuffers::Offset<CsbResourceData> backGroundImageData;
        bool clipEnabled = false;
        int colorType = 0;
        uint8_t bgColorOpacity = 255;
        bool scale9 = false;
        float capInsets[4] = {0, 0, 0, 0};
        float scale9Size[2] = {0, 0};
        uint8_t bgColor[3] = {0, 0, 0};
        uint8_t bgStartColor[3] = {0, 0, 0};
        uint8_t bgEndColor[3] = {0, 0, 0};
        float colorVector[2] = {0, -0.5f};
    };
    // The common options and the panel attributes and children of an element.
    static PanelFields panelFieldsFromXml(const tinyxml2::XMLElement* objectData,
                                          flatbuffers::FlatBufferBuilder* builder);
    // The panel application steps of the options face, up to and including colour and opacity.
    static void applyPanelOptions(talp::ui::Layout* layout, const flatbuffers::Table* options);
    // The size step that ends each panel options face.
    static void applyPanelSize(talp::ui::Layout* layout, const flatbuffers::Table* options);
};

} // namespace studio
