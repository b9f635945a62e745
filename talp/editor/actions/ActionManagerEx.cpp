/*
 * Keeps a table from UI file name to the list of animations read from that file, and plays them by
 * file and animation name. Two callbacks registered with GUIReader during static initialisation
 * fill it, one for JSON files and one for binary files. Each builds a complete list of
 * ActionObjects bound to the given root and then stores it under the file's key. Loading and
 * lookup reduce the path with the same function, so a script may pass a full path or the bare
 * name. Shutdown stops the animations before the table is dropped.
 */
#include "talp/editor/actions/ActionManagerEx.h"

#include <cstring>

#include "talp/actions/ActionInstant.h"
#include "talp/editor/actions/ActionObject.h"
#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioChildren.h"
#include "talp/editor/readers/widgets/GUIReader.h"

using namespace talp;

namespace studio {

namespace {
ActionManagerEx* s_sharedActionManager = nullptr;

// Two UI files of one name in different folders share an entry, as scripts look them up by name.
std::string fileKey(const char* path)
{
    // Cuts at the last forward slash: "ui/menu/shop.json" becomes "shop.json". A null path gives
    // the empty key.
    std::string text = path ? path : "";
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The UI file reader hands every file's animations here; it cannot name this class itself.
[[maybe_unused]] const bool s_animationLoadersInstalled = [] {
    // The manager is fetched inside the callbacks, so it is created when the first file is loaded
    // and not at registration.
    GUIReader::setAnimationLoaders(
        [](const char* fileName, const rapidjson::Value& animation, talp::Ref* root) {
            ActionManagerEx::getInstance()->initWithDictionary(fileName, animation, root);
        },
        [](const char* fileName, talp::Ref* root, StudioLoader* loader, stExpStudioNode* animation) {
            ActionManagerEx::getInstance()->initWithBinary(fileName, root, loader, animation);
        });
    return true;
}();
} // namespace

ActionManagerEx* ActionManagerEx::getInstance()
{
    // The reference that comes with new is the one destroyInstance releases.
    if (!s_sharedActionManager) s_sharedActionManager = new ActionManagerEx();
    return s_sharedActionManager;
}

void ActionManagerEx::destroyInstance()
{
    if (!s_sharedActionManager) return;
    // Stop the animations while the manager is still whole. The shared pointer is then cleared
    // before the release, so a getInstance call made during destruction cannot return the dying
    // object.
    s_sharedActionManager->releaseActions();
    ActionManagerEx* manager = s_sharedActionManager;
    s_sharedActionManager = nullptr;
    manager->release();
}

ActionManagerEx::~ActionManagerEx()
{
    _actionDic.clear();
}

void ActionManagerEx::initWithDictionary(const char* jsonName, const rapidjson::Value& dic, Ref* root)
{
    JsonDictHelper* json = JsonDictHelper::getInstance();
    Vector<ActionObject*> list;
    int count = json->getArrayCount(dic, "actionlist", 0);
    for (int i = 0; i < count; ++i) {
        auto* action = new ActionObject();
        action->autorelease();
        action->initWithDictionary(json->getSubDictionaryAt(dic, "actionlist", i), root);
        list.pushBack(action);
    }
    // Replaces the earlier list under this key, so loading a file again does not double its
    // animations.
    _actionDic[fileKey(jsonName)] = list;
}

void ActionManagerEx::initWithBinary(const char* file, Ref* root, StudioLoader* loader, stExpStudioNode* pCocoNode)
{
    Vector<ActionObject*> list;
    for (stExpStudioNode& child : childrenOf(loader, pCocoNode)) {
        // strcmp gives non-zero for a different name, so this skips to the next child. Only the
        // first "actionlist" is read, and without one an empty list is stored.
        if (std::strcmp(child.getName(loader), "actionlist")) continue;
        for (stExpStudioNode& entry : childrenOf(loader, &child)) {
            auto* action = new ActionObject();
            action->autorelease();
            action->initWithBinary(loader, &entry, root);
            list.pushBack(action);
        }
        break;
    }
    _actionDic[fileKey(file)] = list;
}

// Gives null for an unknown file, a null action name or no match; of two animations with one name,
// the first read wins.
ActionObject* ActionManagerEx::getActionByName(const char* jsonName, const char* actionName)
{
    // find, unlike operator[], adds no empty entry for a file that was never loaded.
    auto it = _actionDic.find(fileKey(jsonName));
    if (it == _actionDic.end() || !actionName) return nullptr;
    for (ActionObject* action : it->second)
        if (!std::strcmp(actionName, action->getName())) return action;
    return nullptr;
}

// The result tells the caller whether anything was started: null means no such animation.
ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action) action->play();
    return action;
}

ActionObject* ActionManagerEx::playActionByName(const char* jsonName, const char* actionName, CallFunc* func)
{
    ActionObject* action = getActionByName(jsonName, actionName);
    if (action) action->play(func);
    return action;
}

void ActionManagerEx::releaseActions()
{
    // Clearing the table alone would drop the objects without stopping what they are playing.
    for (auto& entry : _actionDic)
        for (ActionObject* action : entry.second)
            action->stop();
    _actionDic.clear();
}

} // namespace studio
