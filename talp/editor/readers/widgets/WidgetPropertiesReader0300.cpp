/*
 * Holds the steps shared by the schema generations and the builder for 0.300 and later, which
 * takes a file as JSON or as a binary tree. Both forms create a widget by class name and let a
 * reader found for that class apply the options; if there is none, a reader for the widget's own
 * type and the custom properties take its place. Finished children are then joined to their parent
 * by attachChild. _depth counts the nesting in both recursions. Sprite sheets have to be loaded
 * before the widgets that name their frames.
 */
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/editor/readers/widgets/WidgetPropertiesReader.h"
#include "talp/editor/readers/widgets/WidgetReader.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/ui/Layout.h"
#include "talp/ui/ListView.h"
#include "talp/ui/PageView.h"

namespace ui = talp::ui;

namespace studio {

namespace {

// "customProperty" text as a JSON document; an absent or unparsable text gives an empty object.
void parseCustom(rapidjson::Document& doc, const char* text)
{
    // Null is tested first because text[0] cannot be read from it. SetObject also replaces
    // whatever a failed parse left in doc.
    if (!text || !text[0] || !talp::json::parse(doc, text)) doc.SetObject();
}

} // namespace

// Both reader branches of widgetFromOptions pass through this virtual, so a subclass can change
// how options are applied in one place.
void WidgetPropertiesReader::applyReaderJson(WidgetReaderProtocol* reader, ui::Widget* widget,
                                             const rapidjson::Value& options)
{
    reader->setPropsFromJsonDictionary(widget, options);
}

void WidgetPropertiesReader::applyCustomProperties(const std::string& className, ui::Widget* widget,
                                                   const rapidjson::Value& customProperty)
{
    GUIReader::getInstance()->applyCustomProperties(className, widget, customProperty);
}

// The default for a generation that reads JSON only: 0.250 does not override it, so a binary tree
// gives null there.
ui::Widget* WidgetPropertiesReader::createWidgetFromTree(StudioLoader*, stExpStudioNode*, const std::string&)
{
    return nullptr;
}

ui::Widget* WidgetPropertiesReader::widgetFromTreeNode(StudioLoader*, stExpStudioNode*)
{
    return nullptr;
}

void WidgetPropertiesReader::applyReaderTree(WidgetReaderProtocol* reader, ui::Widget* widget, StudioLoader* loader,
                                             stExpStudioNode* options)
{
    reader->setPropsFromBinary(widget, loader, options);
}

// The special containers are tested before Layout: a page view or list that is itself a layout
// would otherwise get its children through plain addChild and miss addPage or pushBackCustomItem.
void WidgetPropertiesReader::attachChild(ui::Widget* parent, ui::Widget* child)
{
    if (auto* pageView = dynamic_cast<ui::PageView*>(parent)) {
        // Only layouts can be pages; anything else would be lost to a null page.
        if (auto* page = dynamic_cast<ui::Layout*>(child)) pageView->addPage(page);
        return;
    }
    if (auto* listView = dynamic_cast<ui::ListView*>(parent)) {
        listView->pushBackCustomItem(child);
        return;
    }
    if (dynamic_cast<ui::Layout*>(parent)) {
        parent->addChild(child);
        return;
    }
    // Older editors stored positions relative to a widget parent's anchor.
    const talp::Vec2& anchor = parent->getAnchorPoint();
    // Both forms of position are shifted, each in its own unit. Under a parent of 100 by 40 with
    // anchor (0.5, 0.5), a percent position (0.1, 0) becomes (0.6, 0.5) and a point position (-10,
    // 0) becomes (40, 20).
    if (child->getPositionType() == ui::Widget::PositionType::PERCENT)
        child->setPositionPercent(child->getPositionPercent() + anchor);
    child->setPosition(child->getPosition() + parent->getAnchorPointInPoints());
    parent->addChild(child);
}

void WidgetPropertiesReader::loadSpriteSheets(const rapidjson::Value& document, const std::string& filePath)
{
    // Stored even when the file lists no sheets, because the widgets' file names depend on it.
    _filePath = filePath;
    const int textures = jsonDict()->getArrayCount(document, "textures");
    for (int i = 0; i < textures; ++i)
        if (const char* plist = jsonDict()->getStringValueAt(document, "textures", i))
            talp::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(filePath + plist);
}

ui::Widget* WidgetPropertiesReader::finishRoot(const rapidjson::Value& document, ui::Widget* root,
                                               const std::string& fileName)
{
    if (!root) return nullptr;
    const float designWidth = jsonDict()->getFloatValue(document, "designWidth");
    const float designHeight = jsonDict()->getFloatValue(document, "designHeight");
    const talp::Size& size = root->getContentSize();
    // Only a layout with both sides 0 takes the design size: for a 960 by 640 design, a root of 0
    // by 0 becomes 960 by 640, while one of 0 by 50 stays as it is.
    if (size.width == 0 && size.height == 0)
        if (auto* layout = dynamic_cast<ui::Layout*>(root))
            layout->setContentSize(talp::Size(designWidth, designHeight));
    // A file without "animation" still replaces the animations kept under its name.
    GUIReader::loadAnimations(fileName.c_str(), jsonDict()->getSubDictionary(document, "animation"), root);
    return root;
}

ui::Widget* WidgetPropertiesReader::buildFromJson(const rapidjson::Value& document, const std::string& filePath,
                                                  const std::string& fileName)
{
    // Has to be a statement of its own before the tree is built. widgetFromJsonObject is virtual,
    // so this same sequence serves each generation; a null root passes through finishRoot as null.
    loadSpriteSheets(document, filePath);
    return finishRoot(document, widgetFromJsonObject(jsonDict()->getSubDictionary(document, "widgetTree")), fileName);
}

// 0.300 and later

ui::Widget* WidgetPropertiesReader0300::createWidgetFromJson(const rapidjson::Value& document,
                                                             const std::string& filePath, const std::string& fileName)
{
    return buildFromJson(document, filePath, fileName);
}

ui::Widget* WidgetPropertiesReader0300::widgetFromOptions(const char* classname, const rapidjson::Value& options)
{
    if (!classname) return nullptr;
    ui::Widget* widget = GUIReader::createWidgetByClass(classname);
    if (!widget) return nullptr;

    // Kept alive for the whole function, as the lookup of "customProperty" below reads the same
    // options as the reader.
    const JsonDictHelper::MemberIndex index(options);
    // A reader found by class name does the whole job, and custom properties are then not applied
    // here. Without one, the class is treated as a custom one built on a known widget type.
    if (WidgetReaderProtocol* reader = GUIReader::createReaderByName(GUIReader::readerNameForClass(classname))) {
        applyReaderJson(reader, widget, options);
    } else {
        if (WidgetReaderProtocol* widgetReader = GUIReader::createReaderByName(GUIReader::readerNameForWidget(widget)))
            applyReaderJson(widgetReader, widget, options);
        rapidjson::Document custom;
        parseCustom(custom, jsonDict()->getStringValue(options, "customProperty"));
        // Called even without a "customProperty" text, with an empty object, so a handler must
        // cope with having no members.
        applyCustomProperties(classname, widget, custom);
    }
    return widget;
}

ui::Widget* WidgetPropertiesReader0300::widgetFromJsonObject(const rapidjson::Value& object)
{
    // Checked before anything is created, so an object that is too deep costs no widget.
    if (_depth >= kMaxDepth) return nullptr;
    ui::Widget* widget = widgetFromOptions(jsonDict()->getStringValue(object, "classname"),
                                           jsonDict()->getSubDictionary(object, "options"));
    // Children of a widget that cannot be built are not built either: they have no parent.
    if (!widget) return nullptr;

    ++_depth;
    const int children = jsonDict()->getArrayCount(object, "children");
    // Each child arrives with its own subtree already attached, and only then may attachChild move
    // it. Null children are skipped.
    for (int i = 0; i < children; ++i)
        if (ui::Widget* child = widgetFromJsonObject(jsonDict()->getSubDictionaryAt(object, "children", i)))
            attachChild(widget, child);
    --_depth;
    return widget;
}

// Walks the members once, in stored order. "textures" and the design size therefore affect only a
// "widgetTree" that comes after them, while the animation is just remembered and may stand
// anywhere.
ui::Widget* WidgetPropertiesReader0300::createWidgetFromTree(StudioLoader* loader, stExpStudioNode* root,
                                                             const std::string& fileName)
{
    float designWidth = 0, designHeight = 0;
    ui::Widget* widget = nullptr;
    stExpStudioNode* animation = nullptr;
    WidgetReader::forEachChild(loader, root, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        if (key == "textures") {
            WidgetReader::forEachChild(loader, child, [](const std::string&, const char* plist, stExpStudioNode*) {
                // The sheet path is used as stored, whereas loadSpriteSheets puts the directory
                // before it.
                if (plist[0]) talp::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist);
            });
        } else if (key == "designWidth") {
            designWidth = static_cast<float>(talp::utils::atof(value));
        } else if (key == "designHeight") {
            designHeight = static_cast<float>(talp::utils::atof(value));
        } else if (key == "animation") {
            // The first animation member wins; later ones are ignored.
            if (!animation) animation = child;
        } else if (key == "widgetTree" && !widget) {
            if (child->getType(loader) == 3) widget = widgetFromTreeNode(loader, child);
            // Uses the design size read so far, by the same rule as finishRoot: layouts only, and
            // only when both sides are 0.
            if (widget) {
                const talp::Size& size = widget->getContentSize();
                auto* layout = dynamic_cast<ui::Layout*>(widget);
                if (layout && size.width == 0 && size.height == 0)
                    layout->setContentSize(talp::Size(designWidth, designHeight));
            }
        }
    });
    // Waits for the end of the walk because it needs the finished root. Unlike the JSON way,
    // nothing is called when the file has no animation.
    if (widget && animation) GUIReader::loadAnimations(fileName.c_str(), widget, loader, animation);
    return widget;
}

// Gathers the members first and applies them afterwards, since they may be stored in any order but
// the widget must exist before its options, and the options go on before the children.
ui::Widget* WidgetPropertiesReader0300::widgetFromTreeNode(StudioLoader* loader, stExpStudioNode* node)
{
    if (_depth >= kMaxDepth) return nullptr;
    std::string classname;
    ui::Widget* widget = nullptr;
    stExpStudioNode* children = nullptr;
    stExpStudioNode* options = nullptr;
    WidgetReader::forEachChild(loader, node, [&](const std::string& key, const char* value, stExpStudioNode* child) {
        // The first class name that yields a widget is kept; for "children" and "options" the last
        // one stored is used.
        if (key == "classname" && value[0] && !widget) {
            classname = value;
            widget = GUIReader::createWidgetByClass(classname);
        } else if (key == "children") {
            children = child;
        } else if (key == "options") {
            options = child;
        }
    });
    if (!widget) return nullptr;

    if (WidgetReaderProtocol* reader = GUIReader::createReaderByName(GUIReader::readerNameForClass(classname))) {
        // Without options the widget is still returned, with the values it was created with.
        if (options) applyReaderTree(reader, widget, loader, options);
    } else {
        WidgetReaderProtocol* widgetReader = GUIReader::createReaderByName(GUIReader::readerNameForWidget(widget));
        if (widgetReader && options) applyReaderTree(widgetReader, widget, loader, options);
        std::string text;
        WidgetReader::forEachChild(loader, options, [&](const std::string& key, const char* value, stExpStudioNode*) {
            // Copied into a string, so the text does not depend on the callback's pointer after
            // the walk.
            if (key == "customProperty") text = value;
        });
        rapidjson::Document custom;
        parseCustom(custom, text.c_str());
        applyCustomProperties(classname, widget, custom);
    }

    if (children && children->getType(loader) == 4) {
        // Raised once around the whole walk, so all the children are built at the same depth.
        ++_depth;
        WidgetReader::forEachChild(loader, children, [&](const std::string&, const char*, stExpStudioNode* element) {
            // Leaves only this element; the walk goes on with the next one.
            if (element->getType(loader) != 3) return;
            if (ui::Widget* child = widgetFromTreeNode(loader, element)) attachChild(widget, child);
        });
        --_depth;
    }
    return widget;
}

} // namespace studio
