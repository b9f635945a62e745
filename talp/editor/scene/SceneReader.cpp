/*
 * Turns a scene file into a node tree, taking the JSON or the binary path by the file's extension.
 * Both paths read an object's components first; below the root, the render component then decides
 * which node stands for the object, and properties, remaining components and child objects follow
 * by recursion. The triggers go to TriggerMng once the tree is built. One shared reader keeps the
 * last scene's root for lookups by tag and a selector that is told of component entries as they
 * are read. The parsed file lives only as long as the load, so nothing may point into it
 * afterwards.
 */
#include "talp/editor/scene/SceneReader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "talp/audio/SimpleAudioEngine.h"
#include "talp/editor/components/ComAttribute.h"
#include "talp/editor/components/ComAudio.h"
#include "talp/editor/components/ComController.h"
#include "talp/editor/components/ComRender.h"
#include "talp/editor/components/SerializeRecord.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/StudioLoader.h"
#include "talp/editor/scene/TriggerMng.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Component.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace studio {

namespace {
SceneReader* s_sharedReader = nullptr;

// Fixed entries of a binary scene root and of a binary game object.
constexpr int kRootGameObjectsAt = 11;
// A binary components list is looked up by position and then used only if its name is
// "components"; the lists of game objects and children are taken by position alone.
constexpr int kRootComponentsAt = 15;
constexpr int kObjectClassNameAt = 1;
constexpr int kObjectChildrenAt = 12;
constexpr int kObjectComponentsAt = 13;

// Maps the file's class names to names known to the object factory; the component names here must
// match those registered in the constructor. Several file classes can share one component:
// TPSprite and TPArmature both give ComRender. A class that is not listed gives an empty string,
// which createComponent answers with null.
std::string factoryNameFor(const std::string& className)
{
    if (className == "TPSprite" || className == "TPTMXTiledMap" || className == "TPParticleSystemQuad" ||
        className == "TPArmature" || className == "GUIComponent")
        return "ComRender";
    if (className == "TPComAudio" || className == "TPBackgroundAudio") return "ComAudio";
    if (className == "TPComController") return "ComController";
    if (className == "TPComAttribute") return "ComAttribute";
    if (className == "TPScene") return "Scene";
    return "";
}

Component* createComponent(const std::string& className)
{
    std::string name = factoryNameFor(className);
    if (name.empty()) return nullptr;
    // The cast gives null when the object made is no Component, so callers need to test for null
    // only.
    return dynamic_cast<Component*>(ObjectFactory::getInstance()->createObject(name));
}

std::string upperExtension(const std::string& fileName)
{
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = fileName.substr(dot);
    // toupper is undefined for negative values, hence the unsigned char parameter.
    // "maps/Town.json" gives ".JSON", so the extension is compared without regard to case.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext;
}

bool isRenderMode(SceneReader::AttachComponentType type)
{
    // DEFAULT has the same value as EMPTY_NODE and so gives plain nodes as well.
    return type != SceneReader::AttachComponentType::EMPTY_NODE;
}
} // namespace

SceneReader* SceneReader::getInstance()
{
    if (!s_sharedReader) s_sharedReader = new SceneReader();
    return s_sharedReader;
}

// Takes down the JSON helper, the trigger manager and the audio engine along with the reader. The
// selector given to setTarget and the root kept for tag lookups go too, so a reader made later by
// getInstance needs its selector set again.
void SceneReader::destroyInstance()
{
    JsonDictHelper::destroyInstance();
    TriggerMng::destroyInstance();
    LegacyAudio::SimpleAudioEngine::end();
    delete s_sharedReader;
    s_sharedReader = nullptr;
}

SceneReader::SceneReader()
{
    ObjectFactory* factory = ObjectFactory::getInstance();
    factory->registerType(ObjectFactory::TypeInfo("ComAttribute", &ComAttribute::createInstance));
    factory->registerType(ObjectFactory::TypeInfo("ComRender", &ComRender::createInstance));
    factory->registerType(ObjectFactory::TypeInfo("ComAudio", &ComAudio::createInstance));
    factory->registerType(ObjectFactory::TypeInfo("ComController", &ComController::createInstance));
}

SceneReader::~SceneReader() = default;

// Returns the scene's root, or null when the extension is neither .json nor .csb or the content
// cannot be read. The root of the previous scene is forgotten before the new file is read, so
// after a failed read getNodeByTag finds nothing; an unknown extension leaves it as it was.
Node* SceneReader::createNodeWithSceneFile(const std::string& fileName, AttachComponentType attachComponent)
{
    const std::string ext = upperExtension(fileName);
    FileUtils* files = FileUtils::getInstance();
    if (ext == ".JSON") {
        _node = nullptr;
        std::string text = files->getStringFromFile(files->fullPathForFilename(fileName));
        rapidjson::Document doc;
        if (text.empty() || !json::parse(doc, text.c_str(), text.size())) return nullptr;
        _node = createObject(doc, nullptr, attachComponent);
        // The root is already stored here, so getNodeByTag can find nodes of the new scene while
        // its triggers are read.
        TriggerMng::getInstance()->parse(doc);
        return _node;
    }
    if (ext == ".CSB") {
        _node = nullptr;
        Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
        if (data.isNull()) return nullptr;
        StudioLoader loader;
        if (!loader.loadBuffer(data.getBytes(), static_cast<size_t>(data.getSize()))) return nullptr;
        stExpStudioNode* root = loader.getRootNode();
        // createBinaryRoot picks the root's entries by index, so a root that is no object or has
        // no entries is turned away first.
        if (!root || root->getType(&loader) != rapidjson::kObjectType || root->getChildNum(&loader) <= 0)
            return nullptr;
        _node = createBinaryRoot(&loader, root, attachComponent);
        return _node;
    }
    logError("read file [%s] error!\n", fileName.c_str());
    return nullptr;
}

// Chooses the node for a game object and adds it to the parent. In render mode the render
// component's own node is used and the component itself is not attached; otherwise, or when that
// component has no node, a plain node is made and the render component joins the list the caller
// attaches.
Node* SceneReader::placeNode(Node* parent, Component* render, Vector<Component*>& components,
                             AttachComponentType attachComponent)
{
    auto* renderComponent = dynamic_cast<ComRender*>(render);
    Node* node = nullptr;
    if (isRenderMode(attachComponent) && renderComponent && renderComponent->getNode()) {
        node = renderComponent->getNode();
        // Held across the hand-over: the component lets go of it before the parent takes it.
        RefHold heldNode(node);
        renderComponent->setNode(nullptr);
        parent->addChild(node);
        return node;
    }
    node = Node::create();
    // Added behind the components already read, so the caller attaches the render component last.
    if (render) components.pushBack(render);
    parent->addChild(node);
    return node;
}

// Builds one object and, through itself, everything below it. A null parent marks the scene root.
// An object whose class is not TPNode gives null, and its children are not read either.
Node* SceneReader::createObject(const rapidjson::Value& dict, Node* parent, AttachComponentType attachComponent)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    const char* className = json->getStringValue(dict, "classname", nullptr);
    if (!className || std::strcmp(className, "TPNode")) return nullptr;

    // The root gets its plain node at once and never goes through placeNode, so a render component
    // listed on it is not attached. For other objects the node stays null until the components are
    // read, since one of them may supply it.
    Node* node = parent ? nullptr : Node::create();
    Vector<Component*> components;
    Component* render = nullptr;
    int count = json->getArrayCount(dict, "components", 0);
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& entry = json->getSubDictionaryAt(dict, "components", i);
        if (!json->checkValueExists(entry)) break;
        Component* component = createComponent(json->getStringValue(entry, "classname", ""));
        if (component) {
            SerializeRecord record;
            // The record points into the parsed document and is valid only during this serialize
            // call.
            record.jsonValue = &entry;
            if (component->serialize(&record)) {
                // Render components are kept apart for placeNode; if an object lists two, the
                // later one takes the place of the earlier.
                if (dynamic_cast<ComRender*>(component))
                    render = component;
                else
                    components.pushBack(component);
            }
        }
        if (_fnSelector) _fnSelector(component, nullptr);
    }

    if (parent) node = placeNode(parent, render, components, attachComponent);
    setPropertyFromJsonDict(dict, node);
    for (Component* component : components)
        node->addComponent(component);

    int children = json->getArrayCount(dict, "gameobjects", 0);
    for (int i = 0; i < children; ++i) {
        const rapidjson::Value& child = json->getSubDictionaryAt(dict, "gameobjects", i);
        if (!json->checkValueExists(child)) break;
        // The result is not needed: placeNode has already added the child to this node, and a
        // child of another class is simply left out.
        createObject(child, node, attachComponent);
    }

    const rapidjson::Value& canvas = json->getSubDictionary(dict, "CanvasSize");
    // The content size is changed only when the object has a CanvasSize; a missing width or height
    // then counts as 0.
    if (json->checkValueExists(canvas))
        node->setContentSize(Size(static_cast<float>(json->getIntValue(canvas, "_width", 0)),
                                  static_cast<float>(json->getIntValue(canvas, "_height", 0))));
    return node;
}

// Reads each entry of a components list: those that serialize go into components, except a render
// component, which goes to *render. With a null render pointer, as for the scene root, a render
// component is read but not handed back.
void SceneReader::readBinaryComponents(StudioLoader* loader, stExpStudioNode* list, Vector<Component*>& components,
                                       Component** render)
{
    StudioChildren entries = childrenOf(loader, list);
    SerializeRecord record;
    for (int i = 0; i < entries.count; ++i) {
        stExpStudioNode* entry = &entries.first[i];
        StudioChildren fields = childrenOf(loader, entry);
        // The class name is expected as the entry's second field; the name test keeps a
        // differently laid out entry from being read as a class.
        stExpStudioNode* classField = fields.at(1);
        Component* component = nullptr;
        if (classField && !std::strcmp(classField->getName(loader), "classname")) {
            const char* className = classField->getValue(loader);
            if (className && className[0]) component = createComponent(className);
        }
        if (component) {
            record.jsonValue = nullptr;
            record.binaryNode = entry;
            record.loader = loader;
            if (component->serialize(&record)) {
                if (dynamic_cast<ComRender*>(component)) {
                    if (render) *render = component;
                } else {
                    components.pushBack(component);
                }
            } else {
                // Cleared so that the selector gets null for an entry whose data could not be
                // read.
                component = nullptr;
            }
        }
        if (_fnSelector) _fnSelector(component, &record);
    }
}

// The root differs from other objects: its lists sit at other indexes, its class is not checked,
// it has no parent, and the triggers are among its entries. They are parsed after all game objects
// exist.
Node* SceneReader::createBinaryRoot(StudioLoader* loader, stExpStudioNode* root, AttachComponentType attachComponent)
{
    StudioChildren top = childrenOf(loader, root);
    Node* node = Node::create();
    Vector<Component*> components;
    stExpStudioNode* componentList = top.at(kRootComponentsAt);
    if (componentList && !std::strcmp(componentList->getName(loader), "components"))
        readBinaryComponents(loader, componentList, components, nullptr);
    setPropertyFromBinary(loader, root, node);
    for (Component* component : components)
        node->addComponent(component);

    StudioChildren objects = childrenOf(loader, top.at(kRootGameObjectsAt));
    for (int i = 0; i < objects.count; ++i)
        createBinaryObject(loader, &objects.first[i], node, attachComponent);

    TriggerMng::getInstance()->parse(loader, top.first, top.count);
    return node;
}

// The binary counterpart of createObject for objects below the root, with the same order of steps.
// An object that is not a TPNode is left out with its whole subtree.
Node* SceneReader::createBinaryObject(StudioLoader* loader, stExpStudioNode* object, Node* parent,
                                      AttachComponentType attachComponent)
{
    StudioChildren fields = childrenOf(loader, object);
    stExpStudioNode* classField = fields.at(kObjectClassNameAt);
    if (!classField || std::strcmp(classField->getValue(loader), "TPNode")) return nullptr;

    Vector<Component*> components;
    Component* render = nullptr;
    stExpStudioNode* componentList = fields.at(kObjectComponentsAt);
    if (componentList && !std::strcmp(componentList->getName(loader), "components"))
        readBinaryComponents(loader, componentList, components, &render);

    Node* node = placeNode(parent, render, components, attachComponent);
    setPropertyFromBinary(loader, object, node);
    for (Component* component : components)
        node->addComponent(component);

    StudioChildren children = childrenOf(loader, fields.at(kObjectChildrenAt));
    for (int i = 0; i < children.count; ++i)
        createBinaryObject(loader, &children.first[i], node, attachComponent);
    return node;
}

// Every property is written, with a default for a missing member: an object giving only x = 40
// ends at (40, 0), visible, with tag -1, z order 0, scale 1 and no rotation.
void SceneReader::setPropertyFromJsonDict(const rapidjson::Value& root, Node* node)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    node->setPosition(Vec2(json->getFloatValue(root, "x", 0.0f), json->getFloatValue(root, "y", 0.0f)));
    node->setVisible(json->getIntValue(root, "visible", 1) != 0);
    node->setTag(json->getIntValue(root, "objecttag", -1));
    node->setLocalZOrder(json->getIntValue(root, "zorder", 0));
    node->setScaleX(json->getFloatValue(root, "scalex", 1.0f));
    node->setScaleY(json->getFloatValue(root, "scaley", 1.0f));
    node->setRotation(json->getFloatValue(root, "rotation", 0.0f));
    if (const char* name = json->getStringValue(root, "name", nullptr))
        node->setName(name);
    else
        node->setName("");
}

// Only the properties present in the file are set, and the others keep what the node was created
// with. Values are stored as text and converted here, so "1.5" for scalex gives 1.5 and "0" for
// visible hides the node. Unknown keys are passed over.
void SceneReader::setPropertyFromBinary(StudioLoader* loader, stExpStudioNode* object, Node* node)
{
    StudioChildren fields = childrenOf(loader, object);
    for (int i = 0; i < fields.count; ++i) {
        const char* key = fields.first[i].getName(loader);
        const char* value = fields.first[i].getValue(loader);
        auto number = [value] { return static_cast<float>(utils::atof(value)); };
        if (!std::strcmp(key, "x"))
            node->setPositionX(number());
        else if (!std::strcmp(key, "y"))
            node->setPositionY(number());
        else if (!std::strcmp(key, "scalex"))
            node->setScaleX(number());
        else if (!std::strcmp(key, "scaley"))
            node->setScaleY(number());
        else if (!std::strcmp(key, "rotation"))
            node->setRotation(number());
        else if (!std::strcmp(key, "visible"))
            node->setVisible(std::atoi(value) != 0);
        else if (!std::strcmp(key, "objecttag"))
            node->setTag(std::atoi(value));
        else if (!std::strcmp(key, "zorder"))
            node->setLocalZOrder(std::atoi(value));
        else if (!std::strcmp(key, "name"))
            node->setName(value);
    }
}

// Searches depth first, a child before its descendants and those before the next sibling. If the
// first child has tag 1 and holds a node with tag 5, that node is found for 5 even when the second
// child also has tag 5. The parent itself is not tested.
Node* SceneReader::nodeByTag(Node* parent, int tag)
{
    for (Node* child : parent->getChildren()) {
        if (child->getTag() == tag) return child;
        if (Node* found = nodeByTag(child, tag)) return found;
    }
    return nullptr;
}

Node* SceneReader::getNodeByTag(int nTag)
{
    // The root is a plain pointer with no reference taken here, so the scene must still be alive
    // when a tag is looked up.
    if (!_node) return nullptr;
    if (_node->getTag() == nTag) return _node;
    return nodeByTag(_node, nTag);
}

} // namespace studio
