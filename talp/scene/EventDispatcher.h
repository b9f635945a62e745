// Keeps the registered event listeners by listener id and delivers events to them
// synchronously: fixed priorities by number, node-bound listeners in the order the
// running scene draws their nodes (top-most first).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "talp/foundation/Ref.h"
#include "talp/scene/EventListener.h"

namespace talp {

class Event;
class EventCustom;
class EventListenerCustom;
class EventTouch;
class Node;

class EventDispatcher : public Ref
{
public:
    enum class DirtyFlag
    {
        NONE = 0,
        FIXED_PRIORITY = 1 << 0,
        SCENE_GRAPH_PRIORITY = 1 << 1,
        ALL = FIXED_PRIORITY | SCENE_GRAPH_PRIORITY,
    };

    EventDispatcher();
    ~EventDispatcher() override;

    // The listener is called while its node is in the running scene.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Priority 0 is reserved for scene-graph listeners.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    // Listeners of the engine's own foreground/background/renderer events stay.
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    void setPriority(EventListener* listener, int fixedPriority);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    bool hasEventListener(const EventListener::ListenerID& listenerID) const;

    // The node's local or global z-order changed: its listeners are re-sorted before the next dispatch.
    void markNodeDirty(Node* node);

    // Listener id under which an event is routed (empty for touch events).
    static std::string listenerIdForEvent(Event* event);

private:
    struct ListenerGroup
    {
        ~ListenerGroup();
        bool empty() const;
        void countKeptNegatives();

        std::vector<EventListener*>* fixedListeners = nullptr;
        std::vector<EventListener*>* sceneGraphListeners = nullptr;
        ssize_t negativeCount = 0;
        // Slots emptied by removals outside a dispatch, closed up in one pass later.
        size_t fixedHoles = 0;
        size_t sceneGraphHoles = 0;
    };

    // The listeners bound to one node and the node's place in the draw order.
    struct NodeListeners
    {
        Node* node = nullptr;
        std::vector<EventListener*> listeners;
        // 1 is drawn first; valid while `numbering` is the dispatcher's current one.
        int rank = 0;
        unsigned numbering = 0;
    };

    void registerListener(EventListener* listener);
    void addListenerNow(EventListener* listener);
    void linkNodeListener(Node* node, EventListener* listener);
    void unlinkNodeListener(Node* node, EventListener* listener);
    ListenerGroup* getListeners(const EventListener::ListenerID& listenerID) const;

    void markListenerIdDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag);
    void markSubtreeDirty(Node* node);
    bool subtreeHasListeners(Node* node) const;
    void refreshDirtyNodes();
    bool reorderInPlace(Node* node);
    void sortListenersIfDirty(const EventListener::ListenerID& listenerID);
    void sortFixedPriorityListeners(const EventListener::ListenerID& listenerID);
    bool numberSceneGraph();
    void collectListenerNodes(Node* node, std::vector<NodeListeners*>& out);
    int rankOf(const EventListener* listener) const;
    void orderByRank(std::vector<EventListener*>& listeners, size_t begin, size_t end);
    void closeHoles(ListenerGroup* group);
    static void renumberSlots(std::vector<EventListener*>& listeners, size_t from = 0);
    // The vector's slot of a listener, or npos when it is not held there.
    static size_t slotIn(const std::vector<EventListener*>* listeners, const EventListener* listener);

    void dispatchToListenerGroup(ListenerGroup* group, const std::function<bool(EventListener*)>& onEvent);
    void dispatchTouchEvent(EventTouch* event);
    void applyPendingChanges();
    void sweepUnregistered(const EventListener::ListenerID& listenerID);
    void removeListenersForId(const EventListener::ListenerID& listenerID);

    std::unordered_map<EventListener::ListenerID, ListenerGroup*> _listenerMap;
    std::unordered_map<EventListener::ListenerID, DirtyFlag> _priorityDirtyFlagMap;
    std::unordered_map<Node*, NodeListeners> _nodeListenersMap;
    std::vector<EventListener*> _toAddedListeners;
    std::set<Node*> _dirtyNodes;
    // Nodes whose z-order changed since the last dispatch; their listeners move in place.
    std::vector<Node*> _reorderedNodes;
    std::vector<NodeListeners*> _walk;
    int _inDispatch = 0;
    bool _isEnabled = false;
    // The draw-order numbering of the last full walk, and whether all its nodes shared one
    // global z-order (only then does a subtree keep a contiguous run of ranks).
    unsigned _numbering = 0;
    bool _uniformGlobalZ = false;
    float _globalZ = 0.0f;
    std::set<std::string> _internalCustomListenerIDs;
    // Ids whose removed listeners wait for the outermost dispatch to sweep them.
    std::set<std::string> _idsToSweep;
};

} // namespace talp
