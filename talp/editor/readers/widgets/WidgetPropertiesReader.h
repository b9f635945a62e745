// Builds the widgets of one UI file and applies their options, in the way of the file's
// schema generation: 0.300 and later through the widget reader family, 0.250 by its own key
// readers. One property reader serves one file read.
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/Ref.h"

namespace talp {
namespace ui {
class Widget;
}
} // namespace talp

namespace studio {

class StudioLoader;
class WidgetReaderProtocol;
struct stExpStudioNode;

class WidgetPropertiesReader : public talp::Ref
{
public:
    // Nested widget objects deeper than this are not built: a file cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    virtual talp::ui::Widget* createWidgetFromJson(const rapidjson::Value& document, const std::string& filePath,
                                                   const std::string& fileName) = 0;
    virtual talp::ui::Widget* widgetFromJsonObject(const rapidjson::Value& object) = 0;
    virtual void applyReaderJson(WidgetReaderProtocol* reader, talp::ui::Widget* widget,
                                 const rapidjson::Value& options);
    virtual void applyCustomProperties(const std::string& className, talp::ui::Widget* widget,
                                       const rapidjson::Value& customProperty);
    virtual talp::ui::Widget* createWidgetFromTree(StudioLoader* loader, stExpStudioNode* root,
                                                   const std::string& fileName);
    virtual talp::ui::Widget* widgetFromTreeNode(StudioLoader* loader, stExpStudioNode* node);
    virtual void applyReaderTree(WidgetReaderProtocol* reader, talp::ui::Widget* widget, StudioLoader* loader,
                                 stExpStudioNode* options);

    // Attaches a built child: pages to page views, items to lists, others as children; under
    // a widget that is no layout the child is moved by the parent's anchor.
    static void attachChild(talp::ui::Widget* parent, talp::ui::Widget* child);

    // A file's sprite sheets ("textures"), loaded before any of its widgets is built; the
    // directory is kept for the widgets' file names.
    void loadSpriteSheets(const rapidjson::Value& document, const std::string& filePath);
    // The file's root with its design size and its animations: what the file's members after
    // the tree give it. Null for no root.
    talp::ui::Widget* finishRoot(const rapidjson::Value& document, talp::ui::Widget* root, const std::string& fileName);

protected:
    talp::ui::Widget* buildFromJson(const rapidjson::Value& document, const std::string& filePath,
                                    const std::string& fileName);

    std::string _filePath;
    int _depth = 0;
};

class WidgetPropertiesReader0300 : public WidgetPropertiesReader
{
public:
    talp::ui::Widget* createWidgetFromJson(const rapidjson::Value& document, const std::string& filePath,
                                           const std::string& fileName) override;
    talp::ui::Widget* widgetFromJsonObject(const rapidjson::Value& object) override;
    talp::ui::Widget* createWidgetFromTree(StudioLoader* loader, stExpStudioNode* root,
                                           const std::string& fileName) override;
    talp::ui::Widget* widgetFromTreeNode(StudioLoader* loader, stExpStudioNode* node) override;

    // One widget of its class with its options applied, without children; null when the class
    // is none or unknown.
    talp::ui::Widget* widgetFromOptions(const char* classname, const rapidjson::Value& options);
};

class WidgetPropertiesReader0250 : public WidgetPropertiesReader
{
public:
    talp::ui::Widget* createWidgetFromJson(const rapidjson::Value& document, const std::string& filePath,
                                           const std::string& fileName) override;
    talp::ui::Widget* widgetFromJsonObject(const rapidjson::Value& object) override;

    virtual void applyWidgetKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyColorKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyButtonKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyCheckBoxKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyImageViewKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyLabelKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyLabelAtlasKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyLabelBMFontKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyLoadingBarKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applySliderKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyTextFieldKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyPanelKeys(talp::ui::Widget* widget, const rapidjson::Value& options);
    virtual void applyScrollViewKeys(talp::ui::Widget* widget, const rapidjson::Value& options);

private:
    // The texture rule: merged names are sprite frames as stored, others files beside the UI file.
    std::string textureName(const rapidjson::Value& options, const char* key, bool merged) const;
};

} // namespace studio
