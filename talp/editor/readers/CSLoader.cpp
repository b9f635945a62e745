/*
 * Builds node trees from the editor's layout files, in binary or JSON form, and starts or fetches
 * their timelines. createNode picks the form by extension. Binary files are verified and walked by
 * nodeFromCsbTree, which finds a reader for each class name; JSON files are walked by
 * nodeFromJsonValue, which finds a maker in _nodeCreators. Both walks call themselves for children
 * and can load further files, and NestedLoad keeps the set of files being loaded so that such
 * chains end. The loader is one shared object, and _rootNode, _jsonPath and _editorVersion are
 * state of the load in progress.
 */
#include "talp/editor/readers/CSLoader.h"

#include <memory>

#include "talp/editor/readers/ComponentNodeReaders.h"
#include "talp/editor/readers/CsbLayout_generated.h"
#include "talp/editor/readers/CsdToFlatBuffersConverter.h"
#include "talp/editor/readers/GameMapReader.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/NodeReader.h"
#include "talp/editor/readers/ParticleReader.h"
#include "talp/editor/readers/ProjectNodeReader.h"
#include "talp/editor/readers/SingleNodeReader.h"
#include "talp/editor/readers/WidgetCallBackHandlerProtocol.h"
#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/editor/readers/timeline/ActionTimelineCache.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/editor/readers/widgets/WidgetPropertiesReader.h"
#include "talp/editor/readers/widgets/WidgetReaderProtocol.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Component.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/ui/Layout.h"
#include "talp/ui/ListView.h"
#include "talp/ui/PageView.h"

using studio::jsonDict;
using studio::JsonDictHelper;
using studio::timeline::ActionTimeline;
using studio::timeline::ActionTimelineCache;
using studio::timeline::ActionTimelineData;

namespace talp {

namespace {

CSLoader* s_loader = nullptr;

std::string extensionOf(const std::string& fileName)
{
    // The comparison with this result is case-sensitive: "menu.csb" gives "csb", but "menu.CSB"
    // gives "CSB", which createNode and createTimeline do not accept.
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(dot + 1);
}

std::string stringOf(const flatbuffers::String* s)
{
    // FlatBuffers returns null for an absent string field, so callers here get an empty string
    // instead of a null pointer.
    return s ? s->str() : std::string();
}

} // namespace

CSLoader* CSLoader::getInstance()
{
    if (!s_loader) {
        s_loader = new CSLoader();
        s_loader->init();
    }
    return s_loader;
}

void CSLoader::destroyInstance()
{
    // Pointers from an earlier getInstance are dead after this; the next getInstance builds a new
    // loader. The timeline cache is dropped together with the loader.
    delete s_loader;
    s_loader = nullptr;
    ActionTimelineCache::destroyInstance();
}

CSLoader::CSLoader()
{
    // The readers of this library by name; widget and sprite readers register themselves.
    ObjectFactory::TypeInfo("NodeReader", &studio::NodeReader::createInstance);
    // These names end in "Reader" because nodeFromCsbTree looks a reader up by the class name with
    // that word appended.
    ObjectFactory::TypeInfo("SingleNodeReader", &studio::SingleNodeReader::createInstance);
    ObjectFactory::TypeInfo("ParticleReader", &studio::ParticleReader::createInstance);
    ObjectFactory::TypeInfo("GameMapReader", &studio::GameMapReader::createInstance);
    studio::GUIReader::registerReaders();
}

void CSLoader::init()
{
    using std::placeholders::_1;
    // Keys are the "classname" values of JSON tree nodes. A class without an entry makes no node,
    // and nodeFromJsonValue then skips its children too.
    _nodeCreators.emplace("Node", std::bind(&CSLoader::createSimpleNodeFromJson, this, _1));
    _nodeCreators.emplace("SubGraph", std::bind(&CSLoader::createSubGraphFromJson, this, _1));
    _nodeCreators.emplace("Sprite", std::bind(&CSLoader::createSpriteFromJson, this, _1));
    _nodeCreators.emplace("Particle", std::bind(&CSLoader::createParticleFromJson, this, _1));
    _nodeCreators.emplace("TMXTiledMap", std::bind(&CSLoader::createTmxMapFromJson, this, _1));
    // All widget classes share one maker, which reads the class name again from the options. The
    // list holds the same names as isWidgetClassName; a new widget class needs adding to both.
    for (const char* name :
         {"LabelAtlas", "LabelBMFont", "Panel", "Button", "CheckBox", "ImageView", "TextAtlas", "TextBMFont", "Text",
          "LoadingBar", "TextField", "Slider", "Layout", "ScrollView", "ListView", "PageView", "Widget", "Label"})
        _nodeCreators.emplace(name, std::bind(&CSLoader::createWidgetFromJson, this, _1));
}

bool CSLoader::isWidgetClassName(const std::string& name)
{
    static const std::set<std::string> names = {"Panel",      "Button",      "CheckBox",   "ImageView",  "TextAtlas",
                                                "LabelAtlas", "LabelBMFont", "TextBMFont", "Text",       "LoadingBar",
                                                "TextField",  "Slider",      "Layout",     "ScrollView", "ListView",
                                                "PageView",   "Widget",      "Label"};
    return names.count(name) > 0;
}

bool CSLoader::isCustomWidgetClass(const std::string& name)
{
    // The test really makes an object of the class, so the constructor of a custom widget runs
    // here once more than the number of widgets placed in the tree.
    return dynamic_cast<ui::Widget*>(ObjectFactory::getInstance()->createObject(name)) != nullptr;
}

bool CSLoader::bindCallback(const std::string& callbackName, const std::string& callbackType, ui::Widget* sender,
                            Node* handler)
{
    auto* protocol = dynamic_cast<studio::WidgetCallBackHandlerProtocol*>(handler);
    // The handler must implement the callback protocol; a null handler fails the cast in the same
    // way. False also covers an unknown callback type and a name the handler does not know, and
    // the sender is then left without a listener.
    if (!protocol || !sender) return false;
    if (callbackType == "Click") {
        auto callback = protocol->findClickCallback(callbackName);
        if (!callback) return false;
        sender->addClickEventListener(callback);
    } else if (callbackType == "Touch") {
        auto callback = protocol->findTouchCallback(callbackName);
        if (!callback) return false;
        sender->addTouchEventListener(callback);
    } else if (callbackType == "Event") {
        auto callback = protocol->findEventCallback(callbackName);
        if (!callback) return false;
        sender->addTPSEventListener(callback);
    } else {
        return false;
    }
    return true;
}

void CSLoader::attachChild(Node* parent, Node* child)
{
    // Page views and list views take children through their own calls. A child of the wrong kind,
    // such as a plain node under a list view, is not attached at all.
    if (auto* pageView = dynamic_cast<ui::PageView*>(parent)) {
        if (auto* page = dynamic_cast<ui::Layout*>(child)) pageView->addPage(page);
    } else if (auto* listView = dynamic_cast<ui::ListView*>(parent)) {
        if (auto* item = dynamic_cast<ui::Widget*>(child)) listView->pushBackCustomItem(item);
    } else {
        parent->addChild(child);
    }
}

std::string CSLoader::guiClassNameFor(const std::string& name)
{
    return studio::CsdToFlatBuffersConverter::guiClassNameFor(name);
}

Node* CSLoader::createNode(const std::string& filename)
{
    const std::string ext = extensionOf(filename);
    CSLoader* loader = getInstance();
    // An unknown extension gives null without touching any file. Since the form is chosen here for
    // each file, a JSON layout can include a binary one through createSubGraphFromJson.
    if (ext == "csb") return loader->createNodeWithFlatBuffersFile(filename);
    if (ext == "json" || ext == "ExportJson") return loader->createNodeFromJson(filename);
    return nullptr;
}

ActionTimeline* CSLoader::createTimeline(const std::string& filename)
{
    const std::string ext = extensionOf(filename);
    // Called only for its effect: the first call builds the loader, whose constructor registers
    // the readers.
    getInstance();
    ActionTimelineCache* cache = ActionTimelineCache::getInstance();
    if (ext == "csb") return cache->createActionWithFlatBuffersFile(filename);
    if (ext == "json" || ext == "ExportJson") return cache->createActionFromJson(filename);
    return nullptr;
}

CSLoader::NestedLoad::NestedLoad(CSLoader* loader, const std::string& fileName)
    : _loader(loader), _key(FileUtils::getInstance()->fullPathForFilename(fileName))
{
    // The full path is the key, so two spellings that resolve to one file count as the same. If
    // the path does not resolve, the given name has to serve.
    if (_key.empty()) _key = fileName;
    // The set holds files still being loaded, not all files ever loaded. If a includes b and b
    // includes a, the set is {a, b} when a comes up again, and that load is refused. Two includes
    // of b side by side are fine, because the first has left the set by then.
    if (_loader->_loading.count(_key)) {
        refuse("CSLoader: %s includes itself; the nested copy is not loaded", fileName.c_str());
        return;
    }
    // Guards against long chains of different files, which the check above cannot catch. The count
    // covers binary, simulator and JSON loads together.
    if (static_cast<int>(_loader->_loading.size()) >= kMaxNestedFiles) {
        refuse("CSLoader: %s is nested more than %d files deep; not loaded", fileName.c_str(), kMaxNestedFiles);
        return;
    }
    _loader->_loading.insert(_key);
    _entered = true;
}

CSLoader::NestedLoad::~NestedLoad()
{
    // A refused load must not erase the key, since it still belongs to the outer load of the same
    // file.
    if (_entered) _loader->_loading.erase(_key);
}

// Binary form

Node* CSLoader::createNodeWithFlatBuffersFile(const std::string& filename)
{
    // The root is forgotten after the load, so that widgets of the next file are not bound to a
    // node of this one, which may be gone by then.
    Node* node = nodeFromCsbFile(filename);
    _rootNode = nullptr;
    return node;
}

Node* CSLoader::nodeFromCsbFile(const std::string& fileName)
{
    FileUtils* files = FileUtils::getInstance();
    Data data = files->getDataFromFile(files->fullPathForFilename(fileName));
    if (data.isNull()) return nullptr;

    // The guard has to live until the function returns, because nested files are loaded from
    // within nodeFromCsbTree below.
    NestedLoad nested(this, fileName);
    if (!nested) return nullptr;

    // Layout files come from update archives: the whole buffer is checked before any of it
    // is read, and each options table again by its reader.
    flatbuffers::Verifier verifier(data.getBytes(), static_cast<size_t>(data.getSize()));
    if (!studio::VerifyCsbRootBuffer(verifier)) {
        return refuse("CSLoader: %s is not a valid layout file", fileName.c_str());
    }
    // FlatBuffers reads in place: root and everything reached from it point into data, which must
    // stay alive until the tree is built.
    const studio::CsbRoot* root = studio::GetCsbRoot(data.getBytes());
    // Sheets are loaded before the nodes so that their frames are in the cache when a reader asks
    // for one by name.
    if (const auto* textures = root->textures())
        for (const flatbuffers::String* plist : *textures)
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist->str());
    if (!root->nodeTree()) return nullptr;
    return nodeFromCsbTree(root->nodeTree(), verifier, false);
}

Node* CSLoader::createNodeWithFlatBuffersForSimulator(const std::string& filename)
{
    studio::CsdToFlatBuffersConverter* converter = studio::CsdToFlatBuffersConverter::getInstance();
    converter->setSimulatorMode(true);

    // The name enters the set before the conversion, so a file that includes itself is refused
    // before it is converted again.
    NestedLoad nested(this, filename);
    if (!nested) return nullptr;
    std::unique_ptr<flatbuffers::FlatBufferBuilder> builder = converter->convertXmlFileForSimulator(filename);
    if (!builder) return nullptr;

    // The builder owns the bytes that root points into and must outlive the walk. The verifier is
    // needed beyond this check, since each node's options are verified with it.
    flatbuffers::Verifier verifier(builder->GetBufferPointer(), builder->GetSize());
    if (!studio::VerifyCsbRootBuffer(verifier)) return nullptr;
    const studio::CsbRoot* root = studio::GetCsbRoot(builder->GetBufferPointer());
    if (const auto* textures = root->textures()) {
        // Lists and images are paired by index. With three textures and two images, the third
        // texture goes in by its list alone.
        const auto* pngs = root->texturesPng();
        for (flatbuffers::uoffset_t i = 0; i < textures->size(); ++i) {
            if (pngs && i < pngs->size())
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(textures->Get(i)->str(), pngs->Get(i)->str());
            else
                SpriteFrameCache::getInstance()->addSpriteFramesWithFile(textures->Get(i)->str());
        }
    }
    Node* node = root->nodeTree() ? nodeFromCsbTree(root->nodeTree(), verifier, true) : nullptr;
    _rootNode = nullptr;
    return node;
}

Node* CSLoader::nodeFromCsbTree(const studio::CsbNodeTree* tree, flatbuffers::Verifier& verifier, bool simulator)
{
    std::string classname = stringOf(tree->classname());
    // The options are stored as raw bytes whose real type depends on the class name. Nothing in
    // them may be read until the matching reader has verified them.
    const flatbuffers::Table* options =
        tree->options() ? reinterpret_cast<const flatbuffers::Table*>(tree->options()->data()) : nullptr;
    Node* node = nullptr;

    if (classname == "ProjectNode") {
        studio::ProjectNodeReader* reader = studio::ProjectNodeReader::getInstance();
        // Verification comes before the cast below, which reads the file name straight from the
        // table.
        if (!options || !reader->verifyOptions(verifier, options)) return nullptr;
        const std::string fileName =
            stringOf(reinterpret_cast<const studio::CsbProjectNodeOptions*>(options)->fileName());
        if (fileName.empty() || !FileUtils::getInstance()->isFileExist(fileName)) return nullptr;
        // The nested file goes through the same form of loading as the outer one. A refused or
        // broken file gives null, and this node is then left out with its children.
        node = simulator ? createNodeWithFlatBuffersForSimulator(fileName) : nodeFromCsbFile(fileName);
        _rootNode = nullptr;
        if (!node) return nullptr;
        // The properties are set on the nested file's root, so this entry places the included
        // layout within the outer one.
        reader->setPropsWithFlatBuffers(node, options);
        ActionTimelineCache* cache = ActionTimelineCache::getInstance();
        ActionTimeline* action = simulator ? cache->createActionWithFlatBuffersForSimulator(fileName)
                                           : cache->createActionWithFlatBuffersFile(fileName);
        // A timeline from the nested file is optional. When there is one, it runs on the nested
        // root and starts playing from frame 0.
        if (action) {
            node->runAction(action);
            action->gotoFrameAndPlay(0);
        }
    } else if (const studio::ComponentNodeReader* entry = studio::componentNodeReader(classname)) {
        // The component needs a node to sit on, so a plain one is made first. With missing or
        // damaged options the bare node is still returned, and its children are still loaded.
        node = Node::create();
        studio::NodeReaderProtocol* reader = entry->reader;
        if (options && reader->verifyOptions(verifier, options)) {
            if (Component* component = entry->createComponent(options)) node->addComponent(component);
            reader->setPropsWithFlatBuffers(node, options);
        }
    } else {
        // A custom class replaces the editor's class for choosing the reader. The simulator
        // ignores it and shows the built-in class instead.
        if (!simulator && tree->customClassName() && tree->customClassName()->size() > 0)
            classname = tree->customClassName()->str();
        Ref* object = ObjectFactory::getInstance()->createObject(guiClassNameFor(classname) + "Reader");
        auto* reader = dynamic_cast<studio::NodeReaderProtocol*>(object);
        // Without a reader or options there is no way to make the node, so the whole subtree is
        // dropped.
        if (!reader || !options) return nullptr;
        if (!reader->verifyOptions(verifier, options)) {
            return refuse("CSLoader: the options of a %s node are damaged; the node is skipped", classname.c_str());
        }
        node = reader->createNodeWithFlatBuffers(options);
        if (auto* widget = dynamic_cast<ui::Widget*>(node))
            bindCallback(widget->getCallbackName(), widget->getCallbackType(), widget, _rootNode);
        // Set after the binding above, so the first node made here is not its own callback
        // handler. Nodes from the other two branches are never recorded as the root.
        if (node && !_rootNode) _rootNode = node;
    }
    if (!node) return nullptr;

    // A child that cannot be made is skipped along with its own subtree; its siblings are still
    // loaded.
    if (const auto* children = tree->children())
        for (const studio::CsbNodeTree* childTree : *children)
            if (Node* child = nodeFromCsbTree(childTree, verifier, simulator)) attachChild(node, child);
    return node;
}

// JSON form

Node* CSLoader::createNodeFromJson(const std::string& filename)
{
    if (_recordJsonPath) {
        // The slash is kept so that file names can be appended directly: "ui/menu.json" gives
        // "ui/". A name without a slash gives an empty prefix.
        size_t slash = filename.rfind('/');
        _jsonPath = slash == std::string::npos ? std::string() : filename.substr(0, slash + 1);
    } else {
        _jsonPath.clear();
    }
    // The widget reader gets the same prefix, so that both resolve relative names against one
    // folder.
    studio::GUIReader::getInstance()->setFilePath(_jsonPath);
    return loadNodeWithFile(filename);
}

Node* CSLoader::loadNodeWithFile(const std::string& fileName)
{
    NestedLoad nested(this, fileName);
    if (!nested) return nullptr;
    FileUtils* files = FileUtils::getInstance();
    const std::string content = files->getStringFromFile(files->fullPathForFilename(fileName));
    Node* node = loadNodeWithContent(content);
    // The text already read is passed on, so the file is not read a second time. This happens even
    // when no node could be made from it.
    ActionTimelineCache::getInstance()->loadAnimationActionWithContent(fileName, content);
    return node;
}

Node* CSLoader::loadNodeWithContent(const std::string& content)
{
    if (content.empty()) return nullptr;
    rapidjson::Document doc;
    // Valid JSON is not enough: the top level must be an object, because every lookup below is by
    // key.
    if (!talp::json::parse(doc, content.c_str(), content.size()) || !doc.IsObject()) return nullptr;

    const char* version = jsonDict()->getStringValue(doc, "talpVersion");
    // Kept for the whole walk, since nodeFromJsonValue uses it to decide on position corrections.
    // A missing version counts as an older editor.
    _editorVersion = version ? version : "";

    // The two lists are paired by index, and the second may be shorter. An entry that is not a
    // usable string is skipped without shifting the pairs after it.
    const int textures = jsonDict()->getArrayCount(doc, "textures");
    const int pngs = jsonDict()->getArrayCount(doc, "texturesPng");
    for (int i = 0; i < textures; ++i) {
        const char* plist = jsonDict()->getStringValueAt(doc, "textures", i);
        if (!plist) continue;
        const char* png = i < pngs ? jsonDict()->getStringValueAt(doc, "texturesPng", i) : nullptr;
        if (png)
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_jsonPath + plist, _jsonPath + png);
        else
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_jsonPath + plist);
    }

    const rapidjson::Value& tree = jsonDict()->getSubDictionary(doc, "nodeTree");
    if (tree.IsNull()) return nullptr;
    return nodeFromJsonValue(tree);
}

Node* CSLoader::nodeFromJsonValue(const rapidjson::Value& json)
{
    const char* classname = jsonDict()->getStringValue(json, "classname");
    if (!classname) return nullptr;
    auto creator = _nodeCreators.find(classname);
    if (creator == _nodeCreators.end()) return nullptr;

    // The options describe the node itself and its components, while the children stand beside
    // them in the tree entry.
    const rapidjson::Value& options = jsonDict()->getSubDictionary(json, "options");
    Node* node = creator->second(options);
    // Without a node there is nothing to attach to, so the components and children of this entry
    // are not read.
    if (!node) return nullptr;

    const int components = jsonDict()->getArrayCount(options, "components");
    for (int i = 0; i < components; ++i)
        if (Component* component = componentFromJsonValue(jsonDict()->getSubDictionaryAt(options, "components", i)))
            node->addComponent(component);

    const int children = jsonDict()->getArrayCount(json, "children");
    for (int i = 0; i < children; ++i) {
        Node* child = nodeFromJsonValue(jsonDict()->getSubDictionaryAt(json, "children", i));
        if (!child) continue;
        // Older editors stored a widget's position relative to a widget parent's anchor.
        auto* widget = dynamic_cast<ui::Widget*>(child);
        auto* parent = dynamic_cast<ui::Widget*>(node);
        // The correction applies only to a widget whose parent is a widget but not a layout, in a
        // file whose version is not "3.x". It has to run after the child's own properties are set,
        // as it adds to them.
        if (_editorVersion != "3.x" && widget && parent && !dynamic_cast<ui::Layout*>(parent)) {
            const Vec2& anchor = parent->getAnchorPoint();
            if (widget->getPositionType() == ui::Widget::PositionType::PERCENT) {
                // The anchor is itself a fraction, so it adds directly to a percent position:
                // (0.1, 0.2) with an anchor of (0.5, 0.5) becomes (0.6, 0.7). The point position
                // is moved by the same anchor in points.
                widget->setPositionPercent(widget->getPositionPercent() + anchor);
                widget->setPosition(widget->getPosition() + parent->getAnchorPointInPoints());
            } else {
                const Size& size = parent->getContentSize();
                // Moves the origin from the parent's anchor to its corner. For a parent of 200 by
                // 100 with an anchor of (0.5, 0.5), the position (10, -20) becomes (110, 30).
                widget->setPosition(widget->getPosition() + Vec2(size.width * anchor.x, size.height * anchor.y));
            }
        }
        attachChild(node, child);
    }
    return node;
}

Component* CSLoader::componentFromJsonValue(const rapidjson::Value& json)
{
    const char* type = jsonDict()->getStringValue(json, "componentType");
    if (!type) return nullptr;
    // This loader's own map is asked first, so it takes precedence over an installed maker for the
    // same type.
    auto creator = _componentCreators.find(type);
    if (creator != _componentCreators.end()) return creator->second(json);
    // The components sit above the loaders and install their makers at start-up.
    const studio::JsonComponentCreator* installed = studio::jsonComponentCreator(type);
    if (!installed) return nullptr;
    // Remembered for the next component of this type. An unknown type is not remembered, so a
    // maker installed later is still found.
    _componentCreators.emplace(type, *installed);
    return (*installed)(json);
}

void CSLoader::applyJsonNodeProperties(Node* node, const rapidjson::Value& json)
{
    const float width = jsonDict()->getFloatValue(json, "width", 0);
    const float height = jsonDict()->getFloatValue(json, "height", 0);
    const float x = jsonDict()->getFloatValue(json, "x", 0);
    const float y = jsonDict()->getFloatValue(json, "y", 0);
    const float scaleX = jsonDict()->getFloatValue(json, "scaleX", 1);
    const float scaleY = jsonDict()->getFloatValue(json, "scaleY", 1);
    const float rotation = jsonDict()->getFloatValue(json, "rotation", 0);
    const float rotationSkewX = jsonDict()->getFloatValue(json, "rotationSkewX", 0);
    const float rotationSkewY = jsonDict()->getFloatValue(json, "rotationSkewY", 0);
    const float skewX = jsonDict()->getFloatValue(json, "skewX", 0);
    const float skewY = jsonDict()->getFloatValue(json, "skewY", 0);
    const float anchorX = jsonDict()->getFloatValue(json, "anchorPointX", 0.5f);
    const float anchorY = jsonDict()->getFloatValue(json, "anchorPointY", 0.5f);
    // The cast keeps the low eight bits, so values should lie in 0 to 255; 256 would become 0.
    const uint8_t alpha = static_cast<uint8_t>(jsonDict()->getIntValue(json, "opacity", 255));
    const uint8_t red = static_cast<uint8_t>(jsonDict()->getIntValue(json, "colorR", 255));
    const uint8_t green = static_cast<uint8_t>(jsonDict()->getIntValue(json, "colorG", 255));
    const uint8_t blue = static_cast<uint8_t>(jsonDict()->getIntValue(json, "colorB", 255));
    const int zorder = jsonDict()->getIntValue(json, "ZOrder", 0);
    const int tag = jsonDict()->getIntValue(json, "tag", 0);
    const int actionTag = jsonDict()->getIntValue(json, "actionTag", 0);
    const bool visible = jsonDict()->getBooleanValue(json, "visible");

    // Most setters run only when the value differs from its default. This matters for
    // createSubGraphFromJson: a nested root scaled to 2 in its own file keeps that scale unless
    // this entry gives another one.
    if (x != 0 || y != 0) node->setPosition(Vec2(x, y));
    if (scaleX != 1) node->setScaleX(scaleX);
    if (scaleY != 1) node->setScaleY(scaleY);
    if (rotation != 0) node->setRotation(rotation);
    if (rotationSkewX != 0) node->setRotationSkewX(rotationSkewX);
    if (rotationSkewY != 0) node->setRotationSkewY(rotationSkewY);
    if (skewX != 0) node->setSkewX(skewX);
    if (skewY != 0) node->setSkewY(skewY);
    if (anchorX != 0.5f || anchorY != 0.5f) node->setAnchorPoint(Vec2(anchorX, anchorY));
    if (width != 0 || height != 0) node->setContentSize(Size(width, height));
    if (zorder != 0) node->setLocalZOrder(zorder);
    // Only hides and never shows, so a nested root hidden by its own file stays hidden.
    if (!visible) node->setVisible(false);
    if (alpha != 255) node->setOpacity(alpha);
    if (red != 255 || green != 255 || blue != 255) node->setColor(Color3B(red, green, blue));
    // The tag and the user object are written in every case, so they replace those a nested root
    // brought with it, with 0 when the entry has none.
    node->setTag(tag);
    node->setUserObject(ActionTimelineData::create(actionTag));
}

Node* CSLoader::createSimpleNodeFromJson(const rapidjson::Value& json)
{
    Node* node = Node::create();
    applyJsonNodeProperties(node, json);
    return node;
}

Node* CSLoader::createSubGraphFromJson(const rapidjson::Value& json)
{
    const char* fileName = jsonDict()->getStringValue(json, "fileName");
    Node* node = nullptr;
    // A named file that cannot be loaded drops the entry. An entry without a file name becomes a
    // plain node, so it can still carry children.
    if (fileName && fileName[0]) {
        node = createNode(fileName);
        if (!node) return nullptr;
    } else {
        node = Node::create();
    }
    applyJsonNodeProperties(node, json);
    return node;
}

Node* CSLoader::createSpriteFromJson(const rapidjson::Value& json)
{
    const char* fileName = jsonDict()->getStringValue(json, "fileName");
    Sprite* sprite = nullptr;
    if (fileName) {
        // The name is tried first as a frame of the sheets already loaded, then as an image file
        // under the JSON file's folder.
        if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(fileName))
            sprite = Sprite::createWithSpriteFrame(frame);
        else
            sprite = Sprite::create(_jsonPath + fileName);
    }
    // An empty sprite stands in when the image is missing, so the node keeps its place and its
    // children are still loaded.
    if (!sprite) sprite = Sprite::create();
    if (!sprite) return nullptr;
    applyJsonNodeProperties(sprite, json);
    if (jsonDict()->getBooleanValue(json, "flipX")) sprite->setFlippedX(true);
    if (jsonDict()->getBooleanValue(json, "flipY")) sprite->setFlippedY(true);
    return sprite;
}

Node* CSLoader::createParticleFromJson(const rapidjson::Value& json)
{
    const char* plist = jsonDict()->getStringValue(json, "plistFile");
    if (!plist || !plist[0]) return nullptr;
    // An unreadable property list makes no node rather than an empty system.
    FileUtils* files = FileUtils::getInstance();
    if (files->getValueMapFromFile(files->fullPathForFilename(plist)).empty()) return nullptr;
    ParticleSystemQuad* particle = ParticleSystemQuad::create(plist);
    if (!particle) return nullptr;
    // Set after creation so that the entry's count replaces the one from the property list.
    particle->setTotalParticles(jsonDict()->getIntValue(json, "particleNum", 0));
    applyJsonNodeProperties(particle, json);
    return particle;
}

Node* CSLoader::createTmxMapFromJson(const rapidjson::Value& json)
{
    const char* tmxFile = jsonDict()->getStringValue(json, "tmxFile");
    const char* tmxString = jsonDict()->getStringValue(json, "tmxString");
    const char* resourcePath = jsonDict()->getStringValue(json, "resourcePath");
    // A map file wins over inline map text. The inline form also needs a resource path, because
    // the text alone does not say where its images lie.
    if (tmxFile && tmxFile[0]) return TMXTiledMap::create(tmxFile);
    if (tmxString && tmxString[0] && resourcePath && resourcePath[0])
        return TMXTiledMap::createWithXML(tmxString, resourcePath);
    return nullptr;
}

Node* CSLoader::createWidgetFromJson(const rapidjson::Value& json)
{
    // Read from the options, not from the tree entry that selected this maker. The options can
    // therefore name a custom class while the tree entry says "Widget".
    const char* classname = jsonDict()->getStringValue(json, "classname");
    if (!classname) return nullptr;
    studio::WidgetPropertiesReader0300 reader;
    ui::Widget* widget = nullptr;
    if (isWidgetClassName(classname)) {
        widget = studio::GUIReader::createWidgetByClass(classname);
        studio::WidgetReaderProtocol* widgetReader =
            studio::GUIReader::createReaderByName(guiClassNameFor(classname) + "Reader");
        // Without a matching reader the widget is still returned, with none of the reader's
        // properties applied.
        if (widget && widgetReader) reader.applyReaderJson(widgetReader, widget, json);
    } else if (isCustomWidgetClass(classname)) {
        widget = dynamic_cast<ui::Widget*>(ObjectFactory::getInstance()->createObject(classname));
        // For a custom class the reader is chosen from the widget object itself rather than from
        // the class name, so one without a reader of its own name can still be served.
        studio::WidgetReaderProtocol* widgetReader =
            studio::GUIReader::createReaderByName(studio::GUIReader::readerNameForWidget(widget));
        if (widget && widgetReader) {
            // The common properties go first, and the custom ones, which are stored as JSON text
            // inside a string, are applied over them.
            reader.applyReaderJson(widgetReader, widget, json);
            rapidjson::Document custom;
            const char* text = jsonDict()->getStringValue(json, "customProperty");
            talp::json::parse(custom, text ? text : "");
            reader.applyCustomProperties(classname, widget, custom);
        }
    }
    if (!widget) return nullptr;
    // Widgets do not pass through applyJsonNodeProperties, so skews and the action tag are set
    // here, after the reader has run.
    const float rotationSkewX = jsonDict()->getFloatValue(json, "rotationSkewX", 0);
    const float rotationSkewY = jsonDict()->getFloatValue(json, "rotationSkewY", 0);
    const float skewX = jsonDict()->getFloatValue(json, "skewX", 0);
    const float skewY = jsonDict()->getFloatValue(json, "skewY", 0);
    if (rotationSkewX != 0) widget->setRotationSkewX(rotationSkewX);
    if (rotationSkewY != 0) widget->setRotationSkewY(rotationSkewY);
    if (skewX != 0) widget->setSkewX(skewX);
    if (skewY != 0) widget->setSkewY(skewY);
    widget->setUserObject(ActionTimelineData::create(jsonDict()->getIntValue(json, "actionTag", 0)));
    return widget;
}

} // namespace talp
