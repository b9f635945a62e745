/*
 * Builds the one display node a component shows, from a scene record in JSON or binary form, and
 * hangs it under the owner while the component is entered. serialize reads the record into a
 * ComponentRecord, picks a maker by resource type and class name, and hands the result to setNode.
 * Armatures take their own path through the two readArmature methods, which call setNode
 * themselves and may start an action. The component keeps its own reference to the node, so the
 * node outlives its stay in the owner's child list.
 */
#include "talp/editor/components/ComRender.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include <rapidjson/document.h>

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureAnimation.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/components/ComponentRecord.h"
#include "talp/editor/components/SerializeRecord.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/effects/ParticleSystemQuad.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrameCache.h"
#include "talp/ui/Widget.h"

using namespace talp;

namespace studio {

static ObjectFactory::TypeInfo s_ComRenderType("ComRender", &ComRender::createInstance);

namespace {
// In a binary record the file data is child 4 and the selected action child 6. There is no loop
// entry, so loop keeps its default.
const BinaryLayout kRenderLayout = {4, -1, 6};

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// From the last "." to the end, upper case; without a "." the whole text, which matches nothing.
std::string upperExtension(const std::string& path)
{
    // The dot stays in the result, so "hero.ExportJson" gives ".EXPORTJSON". The lambda takes an
    // unsigned char because std::toupper is undefined for negative values, which bytes of a
    // non-ASCII path can be.
    size_t dot = path.rfind('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot);
    if (dot != std::string::npos)
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext;
}
} // namespace

ComRender::ComRender()
{
    _name = "TPComRender";
}

ComRender::ComRender(Node* node, const char* comName)
{
    // A null node is accepted; onEnter and onExit then do nothing until setNode supplies one.
    _render = node;
    TP_SAFE_RETAIN(_render);
    _name = comName ? comName : "";
}

ComRender::~ComRender()
{
    TP_SAFE_RELEASE_NULL(_render);
}

ComRender* ComRender::create(Node* node, const char* comName)
{
    auto* ret = new (std::nothrow) ComRender(node, comName);
    // On success the pool owns the component, so a caller that keeps it must retain it. A failed
    // init deletes it at once.
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

Ref* ComRender::createInstance()
{
    return ComRender::create();
}

void ComRender::setNode(Node* node)
{
    // The new node is retained before the old one is released, so passing the node already held
    // cannot destroy it in between. The parent is not touched here: a node set while the component
    // is entered is shown only at the next onEnter.
    TP_SAFE_RETAIN(node);
    TP_SAFE_RELEASE(_render);
    _render = node;
}

void ComRender::onEnter()
{
    if (_owner && _render) _owner->addChild(_render);
}

void ComRender::onExit()
{
    // Removal drops only the owner's reference. The one held in _render keeps the node alive, so a
    // later onEnter can add it again.
    if (_owner && _render) _owner->removeChild(_render, true);
}

void ComRender::playSelectedAction(const ComponentRecord& entries)
{
    auto* armature = dynamic_cast<talp::studio::Armature*>(_render);
    // A node that is not an armature, or a record without an action name, leaves everything as it
    // is.
    if (!armature || !entries.hasSelectedAction) return;
    if (talp::studio::ArmatureAnimation* animation = armature->getAnimation())
        animation->play(entries.selectedAction, -1, -1);
}

bool ComRender::readArmatureFromJson(const std::string& path, const ComponentRecord& entries)
{
    rapidjson::Document doc;
    std::string text = FileUtils::getInstance()->getStringFromFile(path);
    if (!json::parse(doc, text.c_str(), text.size())) {
        logError("read json file[%s] error!\n", path.c_str());
        return false;
    }
    JsonDictHelper* json = JsonDictHelper::getInstance();
    // The armature's name comes from the first "armature_data" entry; later entries are ignored.
    // An empty list or a missing name fails before anything is registered or replaced.
    if (json->getArrayCount(doc, "armature_data", 0) < 1) return false;
    const rapidjson::Value& first = json->getSubDictionaryAt(doc, "armature_data", 0);
    const char* name = json->getStringValue(first, "name", nullptr);
    if (!name || !name[0]) return false;
    // The file's data must be registered before create, which looks the armature up by name alone.
    talp::studio::ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
    talp::studio::Armature* armature = talp::studio::Armature::create(name);
    if (!armature) return false;
    setNode(armature);
    playSelectedAction(entries);
    return true;
}

bool ComRender::readArmatureFromBinary(const std::string& path, const ComponentRecord& entries)
{
    FileUtils* files = FileUtils::getInstance();
    Data data = files->getDataFromFile(files->fullPathForFilename(path));
    if (data.isNull() || data.getSize() == 0) return false;
    // The loader must stay alive through the loops below, since node names and values are read
    // through it.
    StudioLoader loader;
    if (!loader.loadBuffer(data.getBytes(), static_cast<size_t>(data.getSize()))) return false;
    stExpStudioNode* root = loader.getRootNode();
    if (!root || root->getType(&loader) != 3) return false;
    bool made = false;
    // Walks the root's children for "armature_data", then the members of its first record for
    // "name". If several match, each setNode replaces the one before and the last armature stays.
    for (stExpStudioNode& child : childrenOf(&loader, root)) {
        if (std::strcmp(child.getName(&loader), "armature_data")) continue;
        StudioChildren records = childrenOf(&loader, &child);
        if (records.count < 1) continue;
        for (stExpStudioNode& member : childrenOf(&loader, records.at(0))) {
            if (std::strcmp(member.getName(&loader), "name")) continue;
            const char* name = member.getValue(&loader);
            if (!name || !name[0]) continue;
            talp::studio::ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
            talp::studio::Armature* armature = talp::studio::Armature::create(name);
            if (!armature) continue;
            setNode(armature);
            playSelectedAction(entries);
            made = true;
        }
    }
    return made;
}

bool ComRender::serialize(void* r)
{
    ComponentRecord entries;
    if (!readComponentRecord(static_cast<SerializeRecord*>(r), kRenderLayout, entries)) return false;
    // The record needs a class name, file data, and a path or a property list. The name is
    // optional, and the class name stands in for it.
    if (!entries.hasClassName || !entries.hasFileData || (!entries.hasPath && !entries.hasPlist)) return false;
    setName(entries.hasName ? entries.name : entries.className);

    FileUtils* files = FileUtils::getInstance();
    const std::string path = entries.hasPath ? files->fullPathForFilename(entries.path) : std::string();
    const std::string plist = entries.hasPlist ? files->fullPathForFilename(entries.plist) : std::string();
    const std::string& type = entries.className;

    Node* made = nullptr;
    // Type 0 loads a file directly and type 1 takes a sprite from a sheet. Any other value,
    // including the default -1, leaves made null, so the call fails and the current node stays.
    if (entries.resourceType == 0) {
        const std::string ext = upperExtension(path);
        if (type == "TPSprite") {
            if (contains(path, ".png") || contains(path, ".pvr.ccz")) made = Sprite::create(path);
        } else if (type == "TPTMXTiledMap") {
            if (contains(path, ".tmx")) made = TMXTiledMap::create(path);
        } else if (type == "TPParticleSystemQuad") {
            // A missing or unreadable property list makes no system, not an empty one.
            if (contains(path, ".plist") && !files->getValueMapFromFile(path).empty()) {
                made = ParticleSystemQuad::create(path);
                if (made) made->setPosition(Vec2(0, 0));
            }
        } else if (type == "TPArmature") {
            // These calls return directly because they set the node themselves; made would still
            // be null at the check below.
            if (ext == ".JSON" || ext == ".EXPORTJSON") return readArmatureFromJson(path, entries);
            if (ext == ".CSB") return readArmatureFromBinary(path, entries);
            return false;
        } else if (type == "GUIComponent") {
            if (ext == ".JSON" || ext == ".EXPORTJSON")
                made = GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
            else if (ext == ".CSB")
                made = GUIReader::getInstance()->widgetFromBinaryFile(path.c_str());
            else
                return false;
        }
    } else if (entries.resourceType == 1) {
        if (type != "TPSprite") return false;
        // The texture is taken to lie beside the list under the same name: "ui/hero.plist" gives
        // "ui/hero.png". The cut is at the first ".plist" in the path.
        size_t at = plist.find(".plist");
        if (at == std::string::npos) return false;
        std::string textureName = plist.substr(0, at) + ".png";
        // The sheet's frames have to be in the cache before the sprite can ask for one by name.
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist, textureName);
        made = Sprite::createWithSpriteFrameName(path);
    }
    if (!made) return false;
    setNode(made);
    return true;
}

} // namespace studio
