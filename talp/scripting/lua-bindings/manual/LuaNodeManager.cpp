#include "talp/scripting/lua-bindings/manual/LuaNodeManager.h"

#include "talp/foundation/RefHold.h"
#include "talp/scene/Node.h"

#include <new>

namespace talp {

namespace {
LuaNodeManager* s_registry = nullptr;

// How a proxy finds its parent's: proxies are made only here, so this is installed before any
// proxy asks. A proxy that outlives its registry asks a new, empty one.
LuaEventNode* registryLookup(Node* node)
{
    LuaNodeManager* registry = LuaNodeManager::getInstance();
    return registry ? registry->getLuaEventNode(node, false) : nullptr;
}
} // namespace

LuaNodeManager* LuaNodeManager::getInstance()
{
    if (!s_registry) s_registry = new (std::nothrow) LuaNodeManager();
    return s_registry;
}

LuaNodeManager::LuaNodeManager()
{
    _eventNodes.reserve(100);
    LuaEventNode::setLookup(registryLookup);
}

LuaNodeManager::~LuaNodeManager()
{
    if (s_registry == this) s_registry = nullptr;
}

LuaEventNode* LuaNodeManager::getLuaEventNode(Node* node, bool create)
{
    if (!node) return nullptr;
    for (LuaEventNode* proxy : _eventNodes)
        if (proxy->getNodeId() == node->id) return proxy;
    if (!create) return nullptr;
    LuaEventNode* proxy = LuaEventNode::create(node);
    if (proxy) _eventNodes.pushBack(proxy);
    return proxy;
}

void LuaNodeManager::removeLuaEventNode(LuaEventNode* proxy)
{
    _eventNodes.eraseObject(proxy);
    if (_eventNodes.empty()) {
        if (s_registry == this) s_registry = nullptr;
        release();
    }
}

int LuaNodeManager::removeNodeEventProxy(Node* node)
{
    LuaNodeManager* registry = getInstance();
    if (!registry) return -1;
    LuaEventNode* proxy = registry->getLuaEventNode(node, false);
    if (!proxy) {
        // A lookup must not leave an empty registry behind.
        if (registry->_eventNodes.empty()) {
            s_registry = nullptr;
            registry->release();
        }
        return -1;
    }
    // Kept alive through the removal: the registry may be its last owner.
    RefHold heldProxy(proxy);
    proxy->setTouchEnabled(false);
    proxy->detachNode();
    registry->removeLuaEventNode(proxy);
    return 0;
}

} // namespace talp
