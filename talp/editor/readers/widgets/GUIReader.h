// Loads the editor's older UI files (JSON of both schema generations, and the binary JSON
// tree) into widget trees, and keeps the directory of the file being read, which the widget
// readers put in front of plain resource names.
#pragma once

#include <map>
#include <string>

#include <rapidjson/document.h>

#include "talp/foundation/ObjectFactory.h"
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

// Member callback through which a script-defined widget class receives its custom JSON.
typedef void (talp::Ref::*SEL_ParseEvent)(const std::string& className, talp::Ref* widget,
                                          const rapidjson::Value& customProperty);

class GUIReader : public talp::Ref
{
public:
    static GUIReader* getInstance();
    static void destroyInstance();

    const std::string& getFilePath() const { return _filePath; }
    void setFilePath(const std::string& path) { _filePath = path; }

    // "a.b.c.d" as 1000a + 100b + 10c + d; texts under 7 characters give 0.
    int getVersionInteger(const char* version);

    // Null when the file cannot be read or holds no root widget.
    talp::ui::Widget* widgetFromJsonFile(const char* fileName);
    talp::ui::Widget* widgetFromBinaryFile(const char* fileName);

    void registerCustomWidget(const std::string& className, talp::ObjectFactory::InstanceFunc ins, talp::Ref* object,
                              SEL_ParseEvent callback);
    // Drops every class entry that names the object, which is going away; nothing when no
    // reader exists.
    static void forgetCustomObject(talp::Ref* object);
    // Runs the custom callback of a class; nothing when the class has none.
    void applyCustomProperties(const std::string& className, talp::ui::Widget* widget,
                               const rapidjson::Value& customProperty);

    // Class and reader resolution of the newer schema.
    static std::string guiClassName(const std::string& name);
    static std::string readerNameForClass(const std::string& name);
    static std::string readerNameForWidget(talp::ui::Widget* widget);
    static talp::ui::Widget* createWidgetByClass(const std::string& name);
    static WidgetReaderProtocol* createReaderByName(const std::string& name);

    // Keeps the readers reachable by name: static registrations in archives can be dropped.
    static void registerReaders();

    // Where a UI file's "animation" data goes once its widget tree is built. The editor action
    // manager builds on this library, so it installs itself here; until it does, the data is
    // not read.
    typedef void (*JsonAnimationLoader)(const char* fileName, const rapidjson::Value& animation, talp::Ref* root);
    typedef void (*BinaryAnimationLoader)(const char* fileName, talp::Ref* root, StudioLoader* loader,
                                          stExpStudioNode* animation);
    static void setAnimationLoaders(JsonAnimationLoader fromJson, BinaryAnimationLoader fromBinary);
    static void loadAnimations(const char* fileName, const rapidjson::Value& animation, talp::Ref* root);
    static void loadAnimations(const char* fileName, talp::Ref* root, StudioLoader* loader, stExpStudioNode* animation);

protected:
    GUIReader();
    ~GUIReader() override;

    std::string _filePath;
    std::map<std::string, talp::Ref*> _customObjects;
    std::map<std::string, SEL_ParseEvent> _customCallbacks;
};

} // namespace studio
