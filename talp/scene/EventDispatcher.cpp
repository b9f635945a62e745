#include "talp/scene/EventDispatcher.h"

#include <algorithm>

#include "talp/foundation/RefHold.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventListenerAcceleration.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/EventListenerFocus.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerMouse.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"

namespace talp {

namespace {

const char* const kControllerListenerId = "__tp_controller";

// Keeps the nesting depth right on every way out, exceptions included.
struct DispatchGuard
{
    explicit DispatchGuard(int& depth) : _depth(depth) { ++_depth; }
    ~DispatchGuard() { --_depth; }
    int& _depth;
};

bool isLive(const EventListener* l)
{
    return l && l->isEnabled() && !l->isPaused() && l->isRegistered();
}

} // namespace

// ---------------------------------------------------------------- groups

void EventDispatcher::renumberSlots(std::vector<EventListener*>& listeners, size_t from)
{
    for (size_t i = from; i < listeners.size(); ++i)
        if (listeners[i]) listeners[i]->_dispatchSlot = i;
}

size_t EventDispatcher::slotIn(const std::vector<EventListener*>* listeners, const EventListener* listener)
{
    if (!listeners) return std::string::npos;
    const size_t slot = listener->_dispatchSlot;
    return slot < listeners->size() && (*listeners)[slot] == listener ? slot : std::string::npos;
}

EventDispatcher::ListenerGroup::~ListenerGroup()
{
    delete fixedListeners;
    delete sceneGraphListeners;
}

bool EventDispatcher::ListenerGroup::empty() const
{
    return (!sceneGraphListeners || sceneGraphListeners->size() == sceneGraphHoles) &&
           (!fixedListeners || fixedListeners->size() == fixedHoles);
}

// What is about to be erased before the first fixed listener of priority 0 or more no
// longer counts among the negatives.
void EventDispatcher::ListenerGroup::countKeptNegatives()
{
    if (!fixedListeners) return;
    ssize_t negatives = 0;
    for (ssize_t i = 0; i < negativeCount && i < static_cast<ssize_t>(fixedListeners->size()); ++i) {
        const EventListener* l = (*fixedListeners)[static_cast<size_t>(i)];
        if (l && l->isRegistered()) ++negatives;
    }
    negativeCount = negatives;
}

// Closes the slots of removed listeners. Only where no walk is running over the vectors.
void EventDispatcher::closeHoles(ListenerGroup* group)
{
    if (group->fixedHoles && group->fixedListeners) {
        auto* fixed = group->fixedListeners;
        group->countKeptNegatives();
        fixed->erase(std::remove(fixed->begin(), fixed->end(), nullptr), fixed->end());
        renumberSlots(*fixed);
    }
    group->fixedHoles = 0;
    if (group->sceneGraphHoles && group->sceneGraphListeners) {
        auto* sceneGraph = group->sceneGraphListeners;
        sceneGraph->erase(std::remove(sceneGraph->begin(), sceneGraph->end(), nullptr), sceneGraph->end());
        renumberSlots(*sceneGraph);
    }
    group->sceneGraphHoles = 0;
}

// ---------------------------------------------------------------- construction

EventDispatcher::EventDispatcher()
{
    _toAddedListeners.reserve(50);
    _internalCustomListenerIDs.insert("event_come_to_foreground");
    _internalCustomListenerIDs.insert("event_come_to_background");
    _internalCustomListenerIDs.insert("event_renderer_recreated");
}

EventDispatcher::~EventDispatcher()
{
    _internalCustomListenerIDs.clear();
    removeAllEventListeners();
    for (auto& entry : _listenerMap)
        delete entry.second;
    _listenerMap.clear();
    _nodeListenersMap.clear();
    _reorderedNodes.clear();
    for (auto* l : _toAddedListeners)
        l->release();
    _toAddedListeners.clear();
}

std::string EventDispatcher::listenerIdForEvent(Event* event)
{
    switch (event->getType()) {
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::MOUSE:
        return EventListenerMouse::LISTENER_ID;
    case Event::Type::FOCUS:
        return EventListenerFocus::LISTENER_ID;
    case Event::Type::GAME_CONTROLLER:
        return kControllerListenerId;
    case Event::Type::TOUCH:
    default:
        return "";
    }
}

// ---------------------------------------------------------------- registration

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (!listener || !node) return;
    if (listener->isRegistered()) return;
    if (!listener->checkAvailable()) return;

    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    registerListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (!listener || fixedPriority == 0) return;
    if (listener->isRegistered()) return;
    if (!listener->checkAvailable()) return;

    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    listener->setPaused(false);
    registerListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::registerListener(EventListener* listener)
{
    if (_inDispatch == 0)
        addListenerNow(listener);
    else
        _toAddedListeners.push_back(listener);
    listener->retain();
}

void EventDispatcher::addListenerNow(EventListener* listener)
{
    const auto& listenerID = listener->getListenerID();
    ListenerGroup* group = getListeners(listenerID);
    if (!group) {
        group = new ListenerGroup();
        _listenerMap.emplace(listenerID, group);
    }

    if (listener->getFixedPriority() == 0) {
        if (!group->sceneGraphListeners) {
            group->sceneGraphListeners = new std::vector<EventListener*>();
            group->sceneGraphListeners->reserve(100);
        }
        listener->_dispatchSlot = group->sceneGraphListeners->size();
        group->sceneGraphListeners->push_back(listener);

        markListenerIdDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        Node* node = listener->getAssociatedNode();
        linkNodeListener(node, listener);
        if (node->isRunning()) resumeEventListenersForTarget(node, false);
    } else {
        if (!group->fixedListeners) {
            group->fixedListeners = new std::vector<EventListener*>();
            group->fixedListeners->reserve(100);
        }
        listener->_dispatchSlot = group->fixedListeners->size();
        group->fixedListeners->push_back(listener);
        markListenerIdDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
    }
}

EventDispatcher::ListenerGroup* EventDispatcher::getListeners(const EventListener::ListenerID& listenerID) const
{
    auto it = _listenerMap.find(listenerID);
    return it != _listenerMap.end() ? it->second : nullptr;
}

bool EventDispatcher::hasEventListener(const EventListener::ListenerID& listenerID) const
{
    return getListeners(listenerID) != nullptr;
}

void EventDispatcher::linkNodeListener(Node* node, EventListener* listener)
{
    // Records live in the map itself: one allocation per node, not two.
    NodeListeners& record = _nodeListenersMap[node];
    record.node = node;
    record.listeners.push_back(listener);
}

void EventDispatcher::unlinkNodeListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) return;
    std::vector<EventListener*>& listeners = found->second.listeners;
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end()) listeners.erase(it);
    if (listeners.empty()) _nodeListenersMap.erase(found);
}

// ---------------------------------------------------------------- removal

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener) return;

    // A listener only ever sits in the group of its own id, at the slot it was given.
    auto entry = _listenerMap.find(listener->getListenerID());
    if (entry != _listenerMap.end()) {
        ListenerGroup* group = entry->second;
        std::vector<EventListener*>* listeners = group->sceneGraphListeners;
        size_t* holes = &group->sceneGraphHoles;
        size_t slot = slotIn(listeners, listener);
        if (slot == std::string::npos) {
            listeners = group->fixedListeners;
            holes = &group->fixedHoles;
            slot = slotIn(listeners, listener);
        }
        if (slot != std::string::npos) {
            RefHold heldListener(listener);
            listener->setRegistered(false);
            if (listener->getAssociatedNode()) {
                unlinkNodeListener(listener->getAssociatedNode(), listener);
                listener->setAssociatedNode(nullptr);
            }
            if (_inDispatch == 0) {
                // The others keep their order, so nothing needs sorting again.
                (*listeners)[slot] = nullptr;
                ++*holes;
                listener->release();
                if (group->empty()) {
                    _priorityDirtyFlagMap.erase(entry->first);
                    delete group;
                    _listenerMap.erase(entry);
                } else if (*holes * 2 > listeners->size()) {
                    closeHoles(group);
                }
            } else {
                _idsToSweep.insert(listener->getListenerID());
            }
            return;
        }
    }

    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end(); ++it) {
        if (*it == listener) {
            listener->setRegistered(false);
            _toAddedListeners.erase(it);
            listener->release();
            break;
        }
    }
}

void EventDispatcher::removeListenersForId(const EventListener::ListenerID& listenerID)
{
    auto found = _listenerMap.find(listenerID);
    if (found != _listenerMap.end()) {
        ListenerGroup* group = found->second;
        auto removeAll = [this](std::vector<EventListener*>* listeners) {
            if (!listeners) return;
            for (auto it = listeners->begin(); it != listeners->end();) {
                EventListener* l = *it;
                if (!l) {
                    it = _inDispatch == 0 ? listeners->erase(it) : it + 1;
                    continue;
                }
                l->setRegistered(false);
                if (l->getAssociatedNode()) {
                    unlinkNodeListener(l->getAssociatedNode(), l);
                    l->setAssociatedNode(nullptr);
                }
                if (_inDispatch == 0) {
                    it = listeners->erase(it);
                    l->release();
                } else {
                    ++it;
                }
            }
        };
        removeAll(group->sceneGraphListeners);
        removeAll(group->fixedListeners);
        if (_inDispatch == 0) group->sceneGraphHoles = group->fixedHoles = 0;

        _priorityDirtyFlagMap.erase(listenerID);

        if (_inDispatch == 0) {
            delete group;
            _listenerMap.erase(found);
        } else {
            _idsToSweep.insert(listenerID);
        }
    }

    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        if ((*it)->getListenerID() == listenerID) {
            (*it)->setRegistered(false);
            (*it)->release();
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
        removeListenersForId(EventListenerTouchOneByOne::LISTENER_ID);
        break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
        removeListenersForId(EventListenerTouchAllAtOnce::LISTENER_ID);
        break;
    case EventListener::Type::KEYBOARD:
        removeListenersForId(EventListenerKeyboard::LISTENER_ID);
        break;
    case EventListener::Type::MOUSE:
        removeListenersForId(EventListenerMouse::LISTENER_ID);
        break;
    case EventListener::Type::ACCELERATION:
        removeListenersForId(EventListenerAcceleration::LISTENER_ID);
        break;
    default:
        break;
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    removeListenersForId(customEventName);
}

void EventDispatcher::removeAllEventListeners()
{
    bool cleanMap = true;
    std::vector<EventListener::ListenerID> types;
    types.reserve(_listenerMap.size());
    for (const auto& e : _listenerMap) {
        if (_internalCustomListenerIDs.count(e.first))
            cleanMap = false;
        else
            types.push_back(e.first);
    }
    for (const auto& type : types)
        removeListenersForId(type);

    if (!_inDispatch && cleanMap) {
        for (auto& entry : _listenerMap)
            delete entry.second;
        _listenerMap.clear();
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    if (!target) return;
    _dirtyNodes.erase(target);
    // Every node says goodbye here when it is destroyed.
    _reorderedNodes.erase(std::remove(_reorderedNodes.begin(), _reorderedNodes.end(), target), _reorderedNodes.end());

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        std::vector<EventListener*> listenersCopy = found->second.listeners;
        for (auto* l : listenersCopy)
            removeEventListener(l);
    }

    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getAssociatedNode() == target) {
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            listener->release();
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }

    if (recursive) {
        for (auto* child : target->getChildren())
            removeEventListenersForTarget(child, true);
    }
}

// ---------------------------------------------------------------- pause and resume

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (auto* l : found->second.listeners)
            l->setPaused(true);
    }
    for (auto* l : _toAddedListeners) {
        if (l->getAssociatedNode() == target) l->setPaused(true);
    }
    if (recursive) {
        for (auto* child : target->getChildren())
            pauseEventListenersForTarget(child, true);
    }
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (auto* l : found->second.listeners)
            l->setPaused(false);
    }
    for (auto* l : _toAddedListeners) {
        if (l->getAssociatedNode() == target) l->setPaused(false);
    }
    // A node entering the scene has no place in the numbering yet.
    markSubtreeDirty(target);
    if (recursive) {
        for (auto* child : target->getChildren())
            resumeEventListenersForTarget(child, true);
    }
}

void EventDispatcher::markNodeDirty(Node* node)
{
    if (!node || !subtreeHasListeners(node)) return;
    // A few reorders per frame move their listeners in place; more re-sort once instead.
    static const size_t kInPlaceReorders = 16;
    if (std::find(_reorderedNodes.begin(), _reorderedNodes.end(), node) != _reorderedNodes.end()) return;
    if (_reorderedNodes.size() < kInPlaceReorders)
        _reorderedNodes.push_back(node);
    else
        markSubtreeDirty(node);
}

bool EventDispatcher::subtreeHasListeners(Node* node) const
{
    if (_nodeListenersMap.count(node)) return true;
    for (auto* child : node->getChildren())
        if (child && subtreeHasListeners(child)) return true;
    return false;
}

void EventDispatcher::markSubtreeDirty(Node* node)
{
    if (!node) return;
    if (_nodeListenersMap.count(node)) _dirtyNodes.insert(node);
    for (auto* child : node->getChildren())
        markSubtreeDirty(child);
}

void EventDispatcher::refreshDirtyNodes()
{
    auto flagDirtyNodes = [this] {
        for (Node* node : _dirtyNodes) {
            auto found = _nodeListenersMap.find(node);
            if (found == _nodeListenersMap.end()) continue;
            for (auto* l : found->second.listeners)
                markListenerIdDirty(l->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
        }
        _dirtyNodes.clear();
    };
    flagDirtyNodes();
    if (_reorderedNodes.empty()) return;
    std::vector<Node*> reordered;
    reordered.swap(_reorderedNodes);
    for (Node* node : reordered) {
        // Otherwise sorted again from the whole scene.
        if (!reorderInPlace(node)) markSubtreeDirty(node);
    }
    flagDirtyNodes();
}

// A z-order change moves a node among its siblings only: the nodes under its parent keep
// the run of ranks they had, shuffled, and the listeners of that run are sorted alone.
bool EventDispatcher::reorderInPlace(Node* node)
{
    // A dispatch under way may hold removed listeners whose rank no longer fits the order.
    if (_numbering == 0 || !_uniformGlobalZ || _inDispatch > 0) return false;
    for (const auto& flag : _priorityDirtyFlagMap)
        if (static_cast<int>(flag.second) & static_cast<int>(DirtyFlag::SCENE_GRAPH_PRIORITY)) return false;

    Node* top = node->getParent() ? node->getParent() : node;
    _walk.clear();
    collectListenerNodes(top, _walk);
    std::vector<int> ranks;
    ranks.reserve(_walk.size());
    bool moved = false;
    for (NodeListeners* record : _walk) {
        if (record->numbering != _numbering || record->node->getGlobalZOrder() != _globalZ) return false;
        if (!ranks.empty() && record->rank < ranks.back()) moved = true;
        ranks.push_back(record->rank);
    }
    if (!moved) return true;

    // The run is found by rank, so holes are closed first.
    for (auto& entry : _listenerMap)
        if (entry.second->sceneGraphHoles) closeHoles(entry.second);

    std::sort(ranks.begin(), ranks.end());
    for (size_t i = 0; i < _walk.size(); ++i)
        _walk[i]->rank = ranks[i];
    const int lo = ranks.front(), hi = ranks.back();
    for (auto& entry : _listenerMap) {
        auto* listeners = entry.second->sceneGraphListeners;
        if (!listeners || listeners->empty()) continue;
        // Highest rank first: the run is where the ranks fall within [lo, hi].
        auto first = std::partition_point(listeners->begin(), listeners->end(),
                                          [&](const EventListener* l) { return rankOf(l) > hi; });
        auto last =
            std::partition_point(first, listeners->end(), [&](const EventListener* l) { return rankOf(l) >= lo; });
        orderByRank(*listeners, size_t(first - listeners->begin()), size_t(last - listeners->begin()));
    }
    return true;
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (!listener) return;
    ListenerGroup* group = getListeners(listener->getListenerID());
    if (!group || slotIn(group->fixedListeners, listener) == std::string::npos) return;
    if (listener->getFixedPriority() != fixedPriority) {
        listener->setFixedPriority(fixedPriority);
        markListenerIdDirty(listener->getListenerID(), DirtyFlag::FIXED_PRIORITY);
    }
}

// ---------------------------------------------------------------- sorting

void EventDispatcher::markListenerIdDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag)
{
    auto it = _priorityDirtyFlagMap.find(listenerID);
    if (it == _priorityDirtyFlagMap.end()) {
        _priorityDirtyFlagMap.emplace(listenerID, flag);
    } else {
        it->second = static_cast<DirtyFlag>(static_cast<int>(flag) | static_cast<int>(it->second));
    }
}

void EventDispatcher::sortListenersIfDirty(const EventListener::ListenerID& listenerID)
{
    auto it = _priorityDirtyFlagMap.find(listenerID);
    if (it == _priorityDirtyFlagMap.end() || it->second == DirtyFlag::NONE) return;

    int flag = static_cast<int>(it->second);
    it->second = DirtyFlag::NONE;

    if (flag & static_cast<int>(DirtyFlag::FIXED_PRIORITY)) sortFixedPriorityListeners(listenerID);

    if (flag & static_cast<int>(DirtyFlag::SCENE_GRAPH_PRIORITY)) {
        // No running scene yet: sort at a later dispatch.
        if (!numberSceneGraph()) _priorityDirtyFlagMap[listenerID] = DirtyFlag::SCENE_GRAPH_PRIORITY;
    }
}

void EventDispatcher::sortFixedPriorityListeners(const EventListener::ListenerID& listenerID)
{
    ListenerGroup* group = getListeners(listenerID);
    if (!group || !group->fixedListeners || group->fixedListeners->empty()) return;

    if (_inDispatch == 0) closeHoles(group);
    auto* fixed = group->fixedListeners;
    // Holes left by a nested dispatch go to the end, where the walks skip them.
    std::sort(fixed->begin(), fixed->end(), [](const EventListener* l1, const EventListener* l2) {
        if (!l1 || !l2) return l1 && !l2;
        return l1->getFixedPriority() < l2->getFixedPriority();
    });
    renumberSlots(*fixed);

    ssize_t index = 0;
    for (auto* l : *fixed) {
        if (!l || l->getFixedPriority() >= 0) break;
        ++index;
    }
    group->negativeCount = index;
}

// Numbers the nodes with listeners in the order the running scene draws them (global
// z-order first, then the walk) and sorts every group's scene-graph listeners by it.
bool EventDispatcher::numberSceneGraph()
{
    Node* rootNode = Director::getInstance()->getRunningScene();
    if (!rootNode) return false;

    _walk.clear();
    collectListenerNodes(rootNode, _walk);
    ++_numbering;
    _uniformGlobalZ = true;
    _globalZ = _walk.empty() ? 0.0f : _walk.front()->node->getGlobalZOrder();
    for (NodeListeners* record : _walk)
        if (record->node->getGlobalZOrder() != _globalZ) _uniformGlobalZ = false;
    if (!_uniformGlobalZ)
        std::stable_sort(_walk.begin(), _walk.end(), [](const NodeListeners* a, const NodeListeners* b) {
            return a->node->getGlobalZOrder() < b->node->getGlobalZOrder();
        });
    for (size_t i = 0; i < _walk.size(); ++i) {
        _walk[i]->rank = static_cast<int>(i) + 1;
        _walk[i]->numbering = _numbering;
    }

    // One numbering serves every group, so all are sorted by it now.
    for (auto& entry : _listenerMap) {
        ListenerGroup* group = entry.second;
        if (!group->sceneGraphListeners || group->sceneGraphListeners->empty()) continue;
        if (_inDispatch == 0) closeHoles(group);
        orderByRank(*group->sceneGraphListeners, 0, group->sceneGraphListeners->size());
        auto flag = _priorityDirtyFlagMap.find(entry.first);
        if (flag != _priorityDirtyFlagMap.end())
            flag->second = static_cast<DirtyFlag>(static_cast<int>(flag->second) &
                                                  ~static_cast<int>(DirtyFlag::SCENE_GRAPH_PRIORITY));
    }
    return true;
}

void EventDispatcher::collectListenerNodes(Node* node, std::vector<NodeListeners*>& out)
{
    // The node comes after its children of negative local z-order and before the rest,
    // in the order the next visit sorts them into.
    const std::vector<Node*>& kids = node->getChildren().data();
    auto less = [](const Node* a, const Node* b) { return a && b && Node::childLess(a, b); };
    std::vector<Node*> sorted;
    const std::vector<Node*>* children = &kids;
    if (!std::is_sorted(kids.begin(), kids.end(), less)) {
        sorted = kids;
        std::stable_sort(sorted.begin(), sorted.end(), less);
        children = &sorted;
    }
    const size_t childrenCount = children->size();
    size_t i = 0;
    for (; i < childrenCount; i++) {
        Node* child = (*children)[i];
        if (child && child->getLocalZOrder() < 0)
            collectListenerNodes(child, out);
        else
            break;
    }
    auto found = _nodeListenersMap.find(node);
    if (found != _nodeListenersMap.end()) out.push_back(&found->second);
    for (; i < childrenCount; i++) {
        Node* child = (*children)[i];
        if (child) collectListenerNodes(child, out);
    }
}

// 0 for a listener whose node was not in the scene at the last numbering: it goes last.
int EventDispatcher::rankOf(const EventListener* listener) const
{
    if (!listener) return 0;
    auto found = _nodeListenersMap.find(listener->getAssociatedNode());
    if (found == _nodeListenersMap.end() || found->second.numbering != _numbering) return 0;
    return found->second.rank;
}

// Sorts [begin, end) by rank, highest first, keeping the order of equal ranks; holes go last.
void EventDispatcher::orderByRank(std::vector<EventListener*>& listeners, size_t begin, size_t end)
{
    if (end - begin < 2) return;
    std::vector<std::pair<int, EventListener*>> keyed;
    keyed.reserve(end - begin);
    int lo = 0, hi = 0;
    size_t holes = 0;
    for (size_t i = begin; i < end; ++i) {
        EventListener* l = listeners[i];
        if (!l) {
            ++holes;
            continue;
        }
        const int rank = rankOf(l);
        if (keyed.empty() || rank < lo) lo = rank;
        if (keyed.empty() || rank > hi) hi = rank;
        keyed.emplace_back(rank, l);
    }
    size_t at = begin;
    const size_t span = size_t(hi - lo) + 1;
    if (span <= 4 * keyed.size() + 64) {
        // Ranks are dense: a counting sort keeps the whole re-sort linear.
        std::vector<size_t> starts(span + 1, 0);
        for (const auto& k : keyed)
            ++starts[size_t(hi - k.first) + 1];
        for (size_t b = 1; b <= span; ++b)
            starts[b] += starts[b - 1];
        for (const auto& k : keyed)
            listeners[begin + starts[size_t(hi - k.first)]++] = k.second;
        at = begin + keyed.size();
    } else {
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const std::pair<int, EventListener*>& a, const std::pair<int, EventListener*>& b) {
                             return a.first > b.first;
                         });
        for (const auto& k : keyed)
            listeners[at++] = k.second;
    }
    for (size_t h = 0; h < holes; ++h)
        listeners[at++] = nullptr;
    renumberSlots(listeners, begin);
}

// ---------------------------------------------------------------- delivery

void EventDispatcher::dispatchToListenerGroup(ListenerGroup* group, const std::function<bool(EventListener*)>& handle)
{
    // The listener and its node are held for the call: a handler may remove the node from its
    // parent, dropping its last reference while the node's own code goes on.
    auto onEvent = [&handle](EventListener* l) {
        RefHold listener(l);
        RefHold node(l->getAssociatedNode());
        return handle(l);
    };
    auto* fixed = group->fixedListeners;
    auto* sceneGraph = group->sceneGraphListeners;

    ssize_t i = 0;
    if (fixed && !fixed->empty()) {
        ssize_t bound = std::min(group->negativeCount, static_cast<ssize_t>(fixed->size()));
        for (; i < bound; ++i) {
            EventListener* l = fixed->at(static_cast<size_t>(i));
            if (isLive(l) && onEvent(l)) return;
        }
    }

    if (sceneGraph) {
        size_t count = sceneGraph->size();
        for (size_t k = 0; k < count && k < sceneGraph->size(); ++k) {
            EventListener* l = (*sceneGraph)[k];
            if (isLive(l) && onEvent(l)) return;
        }
    }

    if (fixed) {
        auto size = static_cast<ssize_t>(fixed->size());
        for (; i < size && i < static_cast<ssize_t>(fixed->size()); ++i) {
            EventListener* l = fixed->at(static_cast<size_t>(i));
            if (isLive(l) && onEvent(l)) return;
        }
    }
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!_isEnabled || !event) return;

    refreshDirtyNodes();

    // Sorted before the depth rises, so an outermost dispatch may close holes as it sorts.
    if (event->getType() == Event::Type::TOUCH) {
        sortListenersIfDirty(EventListenerTouchOneByOne::LISTENER_ID);
        sortListenersIfDirty(EventListenerTouchAllAtOnce::LISTENER_ID);
        DispatchGuard guard(_inDispatch);
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        return;
    }

    auto listenerID = listenerIdForEvent(event);
    sortListenersIfDirty(listenerID);
    DispatchGuard guard(_inDispatch);

    if (ListenerGroup* group = getListeners(listenerID)) {
        auto onEvent = [event](EventListener* listener) -> bool {
            event->setCurrentTarget(listener->getAssociatedNode());
            // A copy: the handler may give its listener another one.
            if (auto callback = listener->getCallback()) callback(event);
            return event->isStopped();
        };
        dispatchToListenerGroup(group, onEvent);
    }

    applyPendingChanges();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    EventCustom ev(eventName);
    ev.setUserData(optionalUserData);
    dispatchEvent(&ev);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    ListenerGroup* oneByOneListeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID);
    ListenerGroup* allAtOnceListeners = getListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (!oneByOneListeners && !allAtOnceListeners) return;

    bool isNeedsMutableSet = (oneByOneListeners && allAtOnceListeners);

    // A callback may replace the event's touches; walk the ones it came with.
    const std::vector<Touch*> originalTouches = event->getTouches();
    std::vector<Touch*> mutableTouches(originalTouches.size());
    std::copy(originalTouches.begin(), originalTouches.end(), mutableTouches.begin());

    if (oneByOneListeners) {
        auto mutableTouchesIter = mutableTouches.begin();

        for (Touch* touch : originalTouches) {
            bool isSwallowed = false;

            auto onTouchEvent = [&](EventListener* l) -> bool {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                if (!listener->isRegistered()) return false;

                event->setCurrentTarget(listener->getAssociatedNode());

                bool isClaimed = false;
                auto& claimed = listener->_claimedTouches;
                EventTouch::EventCode eventCode = event->getEventCode();

                if (eventCode == EventTouch::EventCode::BEGAN) {
                    // Copies of the callbacks: a handler may give its listener others.
                    if (auto began = listener->onTouchBegan) {
                        isClaimed = began(touch, event);
                        if (isClaimed && listener->isRegistered()) claimed.push_back(touch);
                    }
                } else if (!claimed.empty()) {
                    auto removedIter = std::find(claimed.begin(), claimed.end(), touch);
                    if (removedIter != claimed.end()) {
                        isClaimed = true;
                        switch (eventCode) {
                        case EventTouch::EventCode::MOVED:
                            if (auto callback = listener->onTouchMoved) callback(touch, event);
                            break;
                        case EventTouch::EventCode::ENDED:
                            if (auto callback = listener->onTouchEnded) callback(touch, event);
                            if (listener->isRegistered()) {
                                // The callback may have changed the list.
                                auto again = std::find(claimed.begin(), claimed.end(), touch);
                                if (again != claimed.end()) claimed.erase(again);
                            }
                            break;
                        case EventTouch::EventCode::CANCELLED:
                            if (auto callback = listener->onTouchCancelled) callback(touch, event);
                            if (listener->isRegistered()) {
                                auto again = std::find(claimed.begin(), claimed.end(), touch);
                                if (again != claimed.end()) claimed.erase(again);
                            }
                            break;
                        default:
                            break;
                        }
                    }
                }

                if (event->isStopped()) {
                    applyPendingChanges();
                    return true;
                }

                if (isClaimed && listener->isRegistered() && listener->isSwallowTouches()) {
                    if (isNeedsMutableSet) {
                        mutableTouchesIter = mutableTouches.erase(mutableTouchesIter);
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            dispatchToListenerGroup(oneByOneListeners, onTouchEvent);
            if (event->isStopped()) return;

            if (!isSwallowed) ++mutableTouchesIter;
        }
    }

    if (allAtOnceListeners && !mutableTouches.empty()) {
        auto onTouchesEvent = [&](EventListener* l) -> bool {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            if (!listener->isRegistered()) return false;

            event->setCurrentTarget(listener->getAssociatedNode());

            switch (event->getEventCode()) {
            case EventTouch::EventCode::BEGAN:
                if (auto callback = listener->onTouchesBegan) callback(mutableTouches, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (auto callback = listener->onTouchesMoved) callback(mutableTouches, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (auto callback = listener->onTouchesEnded) callback(mutableTouches, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (auto callback = listener->onTouchesCancelled) callback(mutableTouches, event);
                break;
            default:
                break;
            }

            if (event->isStopped()) {
                applyPendingChanges();
                return true;
            }
            return false;
        };

        dispatchToListenerGroup(allAtOnceListeners, onTouchesEvent);
        if (event->isStopped()) return;
    }

    applyPendingChanges();
}

void EventDispatcher::sweepUnregistered(const EventListener::ListenerID& listenerID)
{
    ListenerGroup* group = getListeners(listenerID);
    if (!group) return;

    auto sweep = [](std::vector<EventListener*>*& listeners) {
        if (!listeners) return;
        for (auto it = listeners->begin(); it != listeners->end();) {
            EventListener* l = *it;
            if (!l) {
                it = listeners->erase(it);
            } else if (!l->isRegistered()) {
                it = listeners->erase(it);
                l->release();
            } else {
                ++it;
            }
        }
        renumberSlots(*listeners);
        if (listeners->empty()) {
            delete listeners;
            listeners = nullptr;
        }
    };
    group->countKeptNegatives();
    sweep(group->sceneGraphListeners);
    sweep(group->fixedListeners);
    group->sceneGraphHoles = group->fixedHoles = 0;
    if (!group->fixedListeners) group->negativeCount = 0;
}

void EventDispatcher::applyPendingChanges()
{
    // Vectors only shrink in the outermost dispatch, so no walk ever loses entries under
    // it. Every removal made during a dispatch names its group in _idsToSweep, so only
    // those groups are swept: a dispatch that removed nothing does not pass over every
    // listener again.
    if (_inDispatch > 1) return;

    if (!_idsToSweep.empty()) {
        std::set<std::string> swept;
        swept.swap(_idsToSweep);
        for (const auto& id : swept) {
            sweepUnregistered(id);
            auto entry = _listenerMap.find(id);
            if (entry != _listenerMap.end() && entry->second->empty()) {
                _priorityDirtyFlagMap.erase(entry->first);
                delete entry->second;
                _listenerMap.erase(entry);
            }
        }
    }

    if (!_toAddedListeners.empty()) {
        std::vector<EventListener*> pending;
        pending.swap(_toAddedListeners);
        _toAddedListeners.reserve(50);
        // The references move from the pending list to the groups.
        for (auto* listener : pending)
            addListenerNow(listener);
    }
}

} // namespace talp
