// Turns layouts exported by the UI editor into node trees (binary layout files, JSON node
// files, and editor XML through the simulator's converter) and hands out their timelines.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>

#include <rapidjson/document.h>

namespace flatbuffers {
class Verifier;
}

namespace studio {
struct CsbNodeTree;
namespace timeline {
class ActionTimeline;
}
} // namespace studio

namespace talp {

class Component;
class Node;
namespace ui {
class Widget;
}

class CSLoader
{
public:
    typedef std::function<Node*(const rapidjson::Value& json)> NodeCreateFunc;
    typedef std::function<Component*(const rapidjson::Value& json)> ComponentCreateFunc;

    // Nested layouts (project nodes, sub-graphs) deeper than this are refused.
    static constexpr int kMaxNestedFiles = 16;

    static CSLoader* getInstance();
    static void destroyInstance();

    // A loader of its own, apart from the shared one (scripts make them).
    CSLoader();

    void init();
    void purge() {}

    // By extension: "csb" the binary form, "json" or "ExportJson" the JSON form.
    static Node* createNode(const std::string& filename);
    static ::studio::timeline::ActionTimeline* createTimeline(const std::string& filename);

    Node* createNodeWithFlatBuffersFile(const std::string& filename);
    Node* createNodeWithFlatBuffersForSimulator(const std::string& filename);
    Node* createNodeFromJson(const std::string& filename);
    Node* loadNodeWithFile(const std::string& fileName);
    Node* loadNodeWithContent(const std::string& content);

    void setRecordJsonPath(bool record) { _recordJsonPath = record; }
    bool isRecordJsonPath() const { return _recordJsonPath; }
    void setJsonPath(const std::string& jsonPath) { _jsonPath = jsonPath; }
    const std::string& getJsonPath() const { return _jsonPath; }

    static std::string guiClassNameFor(const std::string& name);
    static bool isWidgetClassName(const std::string& name);
    static bool isCustomWidgetClass(const std::string& name);

    // Connects one widget callback the handler supplies by name; false when none was stored.
    bool bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                      Node* handler);

protected:
    Node* nodeFromCsbFile(const std::string& fileName);
    Node* nodeFromCsbTree(const ::studio::CsbNodeTree* tree, flatbuffers::Verifier& verifier, bool simulator);
    Node* nodeFromJsonValue(const rapidjson::Value& json);
    Component* componentFromJsonValue(const rapidjson::Value& json);

    Node* createSimpleNodeFromJson(const rapidjson::Value& json);
    Node* createSubGraphFromJson(const rapidjson::Value& json);
    Node* createSpriteFromJson(const rapidjson::Value& json);
    Node* createParticleFromJson(const rapidjson::Value& json);
    Node* createTmxMapFromJson(const rapidjson::Value& json);
    Node* createWidgetFromJson(const rapidjson::Value& json);
    // Pages go to page views and items to lists; other children are added as they are.
    static void attachChild(Node* parent, Node* child);
    void applyJsonNodeProperties(Node* node, const rapidjson::Value& json);

    // Marks a file as being loaded for as long as it lives; refuses a file that is already
    // being loaded further out (a layout that names itself) and nesting past the limit.
    class NestedLoad
    {
    public:
        NestedLoad(CSLoader* loader, const std::string& fileName);
        ~NestedLoad();
        explicit operator bool() const { return _entered; }

    private:
        CSLoader* _loader;
        std::string _key;
        bool _entered = false;
    };

    std::unordered_map<std::string, NodeCreateFunc> _nodeCreators;
    std::unordered_map<std::string, ComponentCreateFunc> _componentCreators;
    bool _recordJsonPath = true;
    std::string _jsonPath;
    std::string _editorVersion;
    Node* _rootNode = nullptr;
    std::set<std::string> _loading;
};

} // namespace talp
