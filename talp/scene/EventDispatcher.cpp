#include "talp/scene/EventDispatcher.h"

#include <algorithm>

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
    return l->isEnabled() && !l->isPaused() && l->isRegistered();
}

} // namespace

// ---------------------------------------------------------------- groups

EventDispatcher::ListenerGroup::~ListenerGroup()
{
    delete fixedListeners;
    delete sceneGraphListeners;
}

bool EventDispatcher::ListenerGroup::empty() const
{
    return (!sceneGraphListeners || sceneGraphListeners->empty()) && (!fixedListeners || fixedListeners->empty());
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
    for (auto& entry : _nodeListenersMap)
        delete entry.second;
    _nodeListenersMap.clear();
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
    std::vector<EventListener*>* listeners = nullptr;
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) {
        listeners = new std::vector<EventListener*>();
        _nodeListenersMap.emplace(node, listeners);
    } else {
        listeners = found->second;
    }
    listeners->push_back(listener);
}

void EventDispatcher::unlinkNodeListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) return;
    std::vector<EventListener*>* listeners = found->second;
    auto it = std::find(listeners->begin(), listeners->end(), listener);
    if (it != listeners->end()) listeners->erase(it);
    if (listeners->empty()) {
        _nodeListenersMap.erase(found);
        delete listeners;
    }
}

// ---------------------------------------------------------------- removal

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener) return;

    bool isFound = false;
    auto removeFrom = [&](std::vector<EventListener*>* listeners) {
        if (!listeners) return;
        for (auto it = listeners->begin(); it != listeners->end(); ++it) {
            EventListener* l = *it;
            if (l != listener) continue;
            l->retain();
            l->setRegistered(false);
            if (l->getAssociatedNode()) {
                unlinkNodeListener(l->getAssociatedNode(), l);
                l->setAssociatedNode(nullptr);
            }
            if (_inDispatch == 0) {
                listeners->erase(it);
                l->release();
            } else {
                _idsToSweep.insert(l->getListenerID());
            }
            isFound = true;
            break;
        }
    };

    for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
        ListenerGroup* group = iter->second;
        removeFrom(group->sceneGraphListeners);
        if (isFound) {
            markListenerIdDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
        } else {
            removeFrom(group->fixedListeners);
            if (isFound) markListenerIdDirty(listener->getListenerID(), DirtyFlag::FIXED_PRIORITY);
        }

        if (group->empty()) {
            _priorityDirtyFlagMap.erase(iter->first);
            delete group;
            iter = _listenerMap.erase(iter);
        } else {
            ++iter;
        }

        if (isFound) {
            listener->release();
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
    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        std::vector<EventListener*> listenersCopy = *found->second;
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
        for (auto* l : *found->second)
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
        for (auto* l : *found->second)
            l->setPaused(false);
    }
    for (auto* l : _toAddedListeners) {
        if (l->getAssociatedNode() == target) l->setPaused(false);
    }
    markNodeDirty(target);
    if (recursive) {
        for (auto* child : target->getChildren())
            resumeEventListenersForTarget(child, true);
    }
}

void EventDispatcher::markNodeDirty(Node* node)
{
    if (!node) return;
    if (_nodeListenersMap.count(node)) _dirtyNodes.insert(node);
    for (auto* child : node->getChildren())
        markNodeDirty(child);
}

void EventDispatcher::refreshDirtyNodes()
{
    for (Node* node : _dirtyNodes) {
        auto found = _nodeListenersMap.find(node);
        if (found == _nodeListenersMap.end()) continue;
        for (auto* l : *found->second)
            markListenerIdDirty(l->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
    }
    _dirtyNodes.clear();
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (!listener) return;
    for (auto& entry : _listenerMap) {
        auto* fixed = entry.second->fixedListeners;
        if (!fixed) continue;
        auto found = std::find(fixed->begin(), fixed->end(), listener);
        if (found != fixed->end()) {
            if (listener->getFixedPriority() != fixedPriority) {
                listener->setFixedPriority(fixedPriority);
                markListenerIdDirty(listener->getListenerID(), DirtyFlag::FIXED_PRIORITY);
            }
            return;
        }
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
        Node* rootNode = Director::getInstance()->getRunningScene();
        if (rootNode) {
            sortSceneGraphListeners(listenerID, rootNode);
        } else {
            // No running scene yet: sort at a later dispatch.
            _priorityDirtyFlagMap[listenerID] = DirtyFlag::SCENE_GRAPH_PRIORITY;
        }
    }
}

void EventDispatcher::sortFixedPriorityListeners(const EventListener::ListenerID& listenerID)
{
    ListenerGroup* group = getListeners(listenerID);
    if (!group || !group->fixedListeners || group->fixedListeners->empty()) return;

    auto* fixed = group->fixedListeners;
    std::sort(fixed->begin(), fixed->end(), [](const EventListener* l1, const EventListener* l2) {
        return l1->getFixedPriority() < l2->getFixedPriority();
    });

    ssize_t index = 0;
    for (auto* l : *fixed) {
        if (l->getFixedPriority() >= 0) break;
        ++index;
    }
    group->negativeCount = index;
}

void EventDispatcher::sortSceneGraphListeners(const EventListener::ListenerID& listenerID, Node* rootNode)
{
    ListenerGroup* group = getListeners(listenerID);
    if (!group || !group->sceneGraphListeners || group->sceneGraphListeners->empty()) return;

    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    collectNodePriorities(rootNode, true);

    // Look every priority up once rather than twice per comparison.
    auto* listeners = group->sceneGraphListeners;
    std::vector<std::pair<int, EventListener*>> keyed;
    keyed.reserve(listeners->size());
    for (auto* l : *listeners)
        keyed.emplace_back(_nodePriorityMap[l->getAssociatedNode()], l);
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<int, EventListener*>& a, const std::pair<int, EventListener*>& b) {
                  return a.first > b.first;
              });
    for (size_t i = 0; i < keyed.size(); ++i)
        (*listeners)[i] = keyed[i].second;
}

void EventDispatcher::collectNodePriorities(Node* node, bool isRootNode)
{
    auto& children = node->getChildren();
    ssize_t childrenCount = children.size();

    if (childrenCount > 0) {
        ssize_t i = 0;
        for (; i < childrenCount; i++) {
            Node* child = children.at(i);
            if (child && child->getLocalZOrder() < 0)
                collectNodePriorities(child, false);
            else
                break;
        }
        if (_nodeListenersMap.count(node)) _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
        for (; i < childrenCount; i++) {
            Node* child = children.at(i);
            if (child) collectNodePriorities(child, false);
        }
    } else if (_nodeListenersMap.count(node)) {
        _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    }

    if (!isRootNode) return;

    std::vector<float> globalZOrders;
    globalZOrders.reserve(_globalZOrderNodeMap.size());
    for (const auto& e : _globalZOrderNodeMap)
        globalZOrders.push_back(e.first);
    std::sort(globalZOrders.begin(), globalZOrders.end());

    for (float z : globalZOrders) {
        for (Node* n : _globalZOrderNodeMap[z])
            _nodePriorityMap[n] = ++_nodePriorityIndex;
    }
    _globalZOrderNodeMap.clear();
}

// ---------------------------------------------------------------- delivery

void EventDispatcher::dispatchToListenerGroup(ListenerGroup* group, const std::function<bool(EventListener*)>& onEvent)
{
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

    DispatchGuard guard(_inDispatch);

    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        return;
    }

    auto listenerID = listenerIdForEvent(event);
    sortListenersIfDirty(listenerID);

    if (ListenerGroup* group = getListeners(listenerID)) {
        auto onEvent = [event](EventListener* listener) -> bool {
            event->setCurrentTarget(listener->getAssociatedNode());
            listener->getCallback()(event);
            return event->isStopped();
        };
        dispatchToListenerGroup(group, onEvent);
    }

    applyPendingChanges(event);
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    EventCustom ev(eventName);
    ev.setUserData(optionalUserData);
    dispatchEvent(&ev);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    sortListenersIfDirty(EventListenerTouchOneByOne::LISTENER_ID);
    sortListenersIfDirty(EventListenerTouchAllAtOnce::LISTENER_ID);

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
                    if (listener->onTouchBegan) {
                        isClaimed = listener->onTouchBegan(touch, event);
                        if (isClaimed && listener->isRegistered()) claimed.push_back(touch);
                    }
                } else if (!claimed.empty()) {
                    auto removedIter = std::find(claimed.begin(), claimed.end(), touch);
                    if (removedIter != claimed.end()) {
                        isClaimed = true;
                        switch (eventCode) {
                        case EventTouch::EventCode::MOVED:
                            if (listener->onTouchMoved) listener->onTouchMoved(touch, event);
                            break;
                        case EventTouch::EventCode::ENDED:
                            if (listener->onTouchEnded) listener->onTouchEnded(touch, event);
                            if (listener->isRegistered()) {
                                // The callback may have changed the list.
                                auto again = std::find(claimed.begin(), claimed.end(), touch);
                                if (again != claimed.end()) claimed.erase(again);
                            }
                            break;
                        case EventTouch::EventCode::CANCELLED:
                            if (listener->onTouchCancelled) listener->onTouchCancelled(touch, event);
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
                    applyPendingChanges(event);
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
                if (listener->onTouchesBegan) listener->onTouchesBegan(mutableTouches, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (listener->onTouchesMoved) listener->onTouchesMoved(mutableTouches, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (listener->onTouchesEnded) listener->onTouchesEnded(mutableTouches, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (listener->onTouchesCancelled) listener->onTouchesCancelled(mutableTouches, event);
                break;
            default:
                break;
            }

            if (event->isStopped()) {
                applyPendingChanges(event);
                return true;
            }
            return false;
        };

        dispatchToListenerGroup(allAtOnceListeners, onTouchesEvent);
        if (event->isStopped()) return;
    }

    applyPendingChanges(event);
}

void EventDispatcher::sweepUnregistered(const EventListener::ListenerID& listenerID)
{
    ListenerGroup* group = getListeners(listenerID);
    if (!group) return;

    auto sweep = [](std::vector<EventListener*>*& listeners) {
        if (!listeners) return;
        for (auto it = listeners->begin(); it != listeners->end();) {
            EventListener* l = *it;
            if (!l->isRegistered()) {
                it = listeners->erase(it);
                l->release();
            } else {
                ++it;
            }
        }
        if (listeners->empty()) {
            delete listeners;
            listeners = nullptr;
        }
    };
    sweep(group->sceneGraphListeners);
    sweep(group->fixedListeners);
    if (!group->fixedListeners) group->negativeCount = 0;
}

void EventDispatcher::applyPendingChanges(Event* event)
{
    // Vectors only shrink in the outermost dispatch, so no walk ever loses
    // entries under it; nested dispatches leave their ids for it to sweep.
    std::vector<std::string> ids;
    if (event->getType() == Event::Type::TOUCH) {
        ids.push_back(EventListenerTouchOneByOne::LISTENER_ID);
        ids.push_back(EventListenerTouchAllAtOnce::LISTENER_ID);
    } else {
        ids.push_back(listenerIdForEvent(event));
    }

    if (_inDispatch > 1) {
        _idsToSweep.insert(ids.begin(), ids.end());
        return;
    }

    for (const auto& id : ids)
        sweepUnregistered(id);
    if (!_idsToSweep.empty()) {
        std::set<std::string> more;
        more.swap(_idsToSweep);
        for (const auto& id : more)
            sweepUnregistered(id);
    }

    for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
        if (iter->second->empty()) {
            _priorityDirtyFlagMap.erase(iter->first);
            delete iter->second;
            iter = _listenerMap.erase(iter);
        } else {
            ++iter;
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
