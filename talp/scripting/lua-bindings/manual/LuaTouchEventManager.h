// Delivers the device's touches to the touch proxies of nodes: one all-at-once
// listener at fixed priority -1, a hit test in drawing order at the start of a
// gesture, a capturing pass over the target's proxied ancestors (root first)
// and a targeting pass to the target itself. A node of its own, never in a scene.
#pragma once

#include "talp/foundation/Vector.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/manual/LuaEventNode.h"
#include "talp/scripting/lua-bindings/manual/LuaTouchTargetNode.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace talp {

class Event;
class EventListenerTouchAllAtOnce;
class Touch;

class LuaTouchEventManager : public Node
{
public:
    // Made on first use and never released; null when its init fails.
    static LuaTouchEventManager* getInstance();

    ~LuaTouchEventManager() override;

    std::string getDescription() const override;
    void cleanup() override;
    bool init() override;

    void addTouchableNode(LuaEventNode* proxy);
    // Deferred to the end of the delivery when asked for during one.
    void removeTouchableNode(LuaEventNode* proxy);

    void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);

    // For tests and diagnostics.
    const Vector<LuaEventNode*>& getTouchableNodes() const { return _touchableNodes; }
    const Vector<LuaTouchTargetNode*>& getTouchingTargets() const { return _touchingTargets; }
    const std::set<int>& getActiveTouchIds() const { return _activeTouchIds; }
    bool isTouchDispatchingEnabled() const { return _touchDispatchingEnabled; }

private:
    LuaTouchEventManager();

    void enableTouchDispatching();
    void removeNow(LuaEventNode* proxy);
    void flushAndPrune();
    void sortAllTouchableNodes();
    void visitTarget(Node* node, bool isRoot);
    void dispatch(const std::vector<Touch*>& touches, Event* event, int kind);
    void dispatchToTargets(const std::vector<Touch*>& touches, Event* event, int kind);
    bool isEligible(LuaEventNode* proxy);
    void buildPath(LuaEventNode* proxy, std::vector<LuaEventNode*>& path);

    std::set<int> _activeTouchIds;
    Vector<LuaEventNode*> _touchableNodes;
    Vector<LuaTouchTargetNode*> _touchingTargets;
    Vector<LuaEventNode*> _nodesToRemove;
    bool _touchDispatchingEnabled = false;
    EventListenerTouchAllAtOnce* _touchListener = nullptr;
    std::unordered_map<uint32_t, LuaEventNode*> _nodeIdToEventNode;
    std::unordered_map<uint32_t, int> _nodePriorityMap;
    std::map<float, std::vector<Node*>> _globalZOrderNodeMap;
    int _nodePriorityIndex = 0;
    bool _dispatching = false;
};

} // namespace talp
