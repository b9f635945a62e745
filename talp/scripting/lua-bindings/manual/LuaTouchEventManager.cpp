/*
 * Turns the all-at-once touch events of the dispatcher into calls on node proxies. A touch that
 * begins while no target is held numbers the touchable nodes in drawing order, hit-tests them from
 * the front and keeps a record for a proxy that claims it; later events are delivered through
 * those records. While a delivery runs, _dispatching is set and removeTouchableNode queues its
 * request, so the list being walked keeps its entries; flushAndPrune applies the queue afterwards.
 * _activeTouchIds holds the touches still down and decides whether a lift ends the gesture or
 * merely takes one touch out of it.
 */
#include "talp/scripting/lua-bindings/manual/LuaTouchEventManager.h"

#include "talp/foundation/RefHold.h"
#include "talp/foundation/StringUtils.h"
#include "talp/foundation/Utils.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"

#include <algorithm>
#include <new>

namespace talp {

namespace {

LuaTouchEventManager* s_touchManager = nullptr;

} // namespace

LuaTouchEventManager* LuaTouchEventManager::getInstance()
{
    if (!s_touchManager) {
        auto* manager = new (std::nothrow) LuaTouchEventManager();
        if (!manager) return nullptr;
        // Published before init runs, so a call to getInstance from within init gets this same
        // object instead of making a second one. A failed init takes the pointer back before the
        // delete.
        s_touchManager = manager;
        if (!manager->init()) {
            s_touchManager = nullptr;
            delete manager;
            return nullptr;
        }
    }
    return s_touchManager;
}

LuaTouchEventManager::LuaTouchEventManager()
{
    _touchableNodes.reserve(100);
    _touchingTargets.reserve(10);
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

LuaTouchEventManager::~LuaTouchEventManager()
{
    // cleanup leaves _running false, so its work is not repeated here when it has already been
    // done.
    if (_running) LuaTouchEventManager::cleanup();
    if (_touchListener) {
        _touchListener->release();
        _touchListener = nullptr;
    }
    if (s_touchManager == this) s_touchManager = nullptr;
}

bool LuaTouchEventManager::init()
{
    // Running without a scene: proxies and dispatch only ask this flag.
    _running = true;
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string LuaTouchEventManager::getDescription() const
{
    return StringUtils::format("<LuaTouchEventManager | tag = %d>", getTag());
}

void LuaTouchEventManager::cleanup()
{
    _nodePriorityMap.clear();
    _touchableNodes.clear();
    _touchingTargets.clear();
    _nodesToRemove.clear();
    _nodeIdToEventNode.clear();
    _touchDispatchingEnabled = false;
    if (_touchListener) {
        // The listener's callbacks capture this, so it has to leave the dispatcher before the
        // manager goes. The manager's own reference is given up after that, which keeps the
        // pointer valid for the call.
        if (EventDispatcher* dispatcher = getEventDispatcher()) dispatcher->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
    _running = false;
}

void LuaTouchEventManager::addTouchableNode(LuaEventNode* proxy)
{
    if (!proxy || !proxy->getNode()) return;
    // Adding a proxy again during a delivery cancels its queued removal. The proxy is then still
    // listed, so the next test returns and it keeps its place.
    _nodesToRemove.eraseObject(proxy);
    if (_touchableNodes.contains(proxy)) return;
    _touchableNodes.pushBack(proxy);
    // emplace leaves an existing entry alone when another proxy of the same node is already
    // listed. visitTarget asks just whether the id is present, so one entry per node is enough.
    _nodeIdToEventNode.emplace(proxy->getNodeId(), proxy);
    if (!_touchDispatchingEnabled) enableTouchDispatching();
}

void LuaTouchEventManager::enableTouchDispatching()
{
    // The listener is made once and stays registered when the list runs empty; removeNow then
    // merely lowers the flag. A later call finds the listener and raises the flag again.
    if (!_touchListener) {
        EventListenerTouchAllAtOnce* listener = EventListenerTouchAllAtOnce::create();
        if (!listener) return;
        listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
        // This reference belongs to the manager and is balanced by the release in cleanup or in
        // the destructor.
        listener->retain();
        _touchListener = listener;
        getEventDispatcher()->addEventListenerWithFixedPriority(listener, -1);
    }
    _touchDispatchingEnabled = true;
}

void LuaTouchEventManager::removeTouchableNode(LuaEventNode* proxy)
{
    if (!proxy) return;
    // Scripts called during a delivery can ask for removals. Erasing at once would shift the
    // entries under the index loop in onTouchesBegan, so the proxy is queued, once at most.
    if (_dispatching) {
        if (!_nodesToRemove.contains(proxy)) _nodesToRemove.pushBack(proxy);
        return;
    }
    removeNow(proxy);
}

// Takes the proxy off the list and keeps the id map in step with it. Records of a gesture under
// way are not touched; they hold their own reference to the proxy.
void LuaTouchEventManager::removeNow(LuaEventNode* proxy)
{
    // Read first, because the proxy may no longer exist after the erase.
    uint32_t nodeId = proxy->getNodeId();
    _touchableNodes.eraseObject(proxy); // may free the proxy
    auto it = _nodeIdToEventNode.find(nodeId);
    if (it != _nodeIdToEventNode.end()) {
        // A newer proxy of the same node may still be listed; it keeps the node touchable.
        auto other = std::find_if(_touchableNodes.begin(), _touchableNodes.end(),
                                  [&](LuaEventNode* p) { return p->getNodeId() == nodeId; });
        if (other == _touchableNodes.end())
            _nodeIdToEventNode.erase(it);
        else
            it->second = *other;
    }
    if (_touchableNodes.empty()) _touchDispatchingEnabled = false;
}

void LuaTouchEventManager::flushAndPrune()
{
    if (!_nodesToRemove.empty()) {
        // The copy holds its own references, so each proxy is still alive when removeNow reads its
        // id, and the member list can be emptied before the loop.
        Vector<LuaEventNode*> pending = _nodesToRemove;
        _nodesToRemove.clear();
        for (LuaEventNode* proxy : pending)
            removeNow(proxy);
    }
    // Collected first and removed in a second loop, since removeNow erases from the very list
    // being walked.
    Vector<LuaEventNode*> disabled;
    for (LuaEventNode* proxy : _touchableNodes)
        if (!proxy->isTouchEnabled()) disabled.pushBack(proxy);
    for (LuaEventNode* proxy : disabled)
        removeNow(proxy);
}

// Puts the proxy of the node drawn last at the front, so that the hit test meets the topmost node
// first. Without a running scene the list keeps its former order.
void LuaTouchEventManager::sortAllTouchableNodes()
{
    if (_touchableNodes.empty()) return;
    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    Scene* scene = Director::getInstance()->getRunningScene();
    if (!scene) return;
    visitTarget(scene, true);

    Vector<LuaEventNode*> stale;
    for (LuaEventNode* proxy : _touchableNodes)
        if (!proxy->getNode() || !proxy->isTouchEnabled()) stale.pushBack(proxy);
    for (LuaEventNode* proxy : stale)
        removeNow(proxy);

    // Numbers start at 1, and a node the walk did not reach reads as 0 and so sorts to the end.
    // With A and B at global Z 0, drawn in that order, and C at global Z -1, C gets 1, A gets 2
    // and B gets 3, which gives the order B, A, C.
    std::sort(_touchableNodes.begin(), _touchableNodes.end(), [this](LuaEventNode* a, LuaEventNode* b) {
        return _nodePriorityMap[a->getNodeId()] > _nodePriorityMap[b->getNodeId()];
    });
}

// Walks the tree in drawing order: children with negative local Z, then the node itself, then the
// remaining children. Touchable nodes are grouped by global Z on the way, and numbers are handed
// out only when the root call ends, because a global Z deep in the tree can outrank everything
// visited earlier.
void LuaTouchEventManager::visitTarget(Node* node, bool isRoot)
{
    auto& children = node->getChildren();
    ssize_t count = children.size();
    bool touchable = _nodeIdToEventNode.count(node->id) != 0;
    if (count > 0) {
        ssize_t i = 0;
        for (; i < count; ++i) {
            Node* child = children.at(i);
            // Relies on the children being ordered by local Z: the first one at 0 or above ends
            // this loop, and the second loop goes on from the same index. For children at -1, 0
            // and 2 the node comes after the first.
            if (!child || child->getLocalZOrder() >= 0) break;
            visitTarget(child, false);
        }
        if (touchable) _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
        for (; i < count; ++i) {
            Node* child = children.at(i);
            if (child) visitTarget(child, false);
        }
    } else if (touchable) {
        _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    }

    if (isRoot) {
        // std::map keeps the global Z orders ascending.
        for (auto& entry : _globalZOrderNodeMap)
            for (Node* n : entry.second)
                _nodePriorityMap[n->id] = ++_nodePriorityIndex;
        // The groups hold plain node pointers, so they are not kept beyond the walk.
        _globalZOrderNodeMap.clear();
    }
}

bool LuaTouchEventManager::isEligible(LuaEventNode* proxy)
{
    // One proxy on the way up that is not running, is hidden or has capturing turned off rules out
    // the target below it.
    for (LuaEventNode* q = proxy; q; q = q->getParent()) {
        if (!q->isRunning() || !q->isVisible() || !q->isTouchCaptureEnabled()) return false;
    }
    return true;
}

// The target comes first and its topmost ancestor last. Callers walk the path backwards to capture
// from the root, and the target itself takes part in that pass as its last member.
void LuaTouchEventManager::buildPath(LuaEventNode* proxy, std::vector<LuaEventNode*>& path)
{
    path.clear();
    for (LuaEventNode* q = proxy; q; q = q->getParent())
        path.push_back(q);
}

void LuaTouchEventManager::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    if (!_touchDispatchingEnabled || _touchableNodes.empty()) return;
    for (Touch* touch : touches)
        if (touch) _activeTouchIds.insert(touch->getID());

    // With targets already held, a new touch joins their gesture and no hit test is made. If
    // nobody claimed the first touch, the list is empty and a second finger is tested afresh.
    if (!_touchingTargets.empty()) {
        dispatch(touches, event, kLuaTouchAdded);
        return;
    }

    sortAllTouchableNodes();
    _dispatching = true;
    std::vector<LuaEventNode*> path;
    path.reserve(10);
    // The size is read again on each turn because a script may add proxies, which are appended and
    // so reached in this same pass.
    for (ssize_t i = 0; i < _touchableNodes.size(); ++i) {
        LuaEventNode* p = _touchableNodes.at(i);
        RefHold holdP(p);
        if (_nodesToRemove.contains(p)) continue;
        if (!isEligible(p)) continue;
        Node* node = p->getNode();
        if (!node) continue;

        Rect box = utils::getCascadeBoundingBox(node);
        LuaTouchTargetNode* record = nullptr;
        for (Touch* touch : touches) {
            if (!touch || !box.containsPoint(touch->getLocation())) continue;
            if (!record) record = LuaTouchTargetNode::create(p);
            if (!record) break;
            // In one-by-one mode the record is tied to the first touch inside the box: if touches
            // 3 and 5 begin and just 5 is inside, it gets id 5. In all-at-once mode one hit is
            // enough, and the proxy is handed the whole list.
            if (record->getTouchMode() == kLuaTouchModeOneByOne) {
                record->setTouchId(touch->getID());
                break;
            }
        }
        if (!record) continue;
        RefHold holdRecord(record);

        buildPath(p, path);
        // Ancestors' proxies stay alive while their scripts run, whatever those scripts drop.
        Vector<LuaEventNode*> held;
        for (LuaEventNode* e : path)
            held.pushBack(e);

        int mode = record->getTouchMode();
        bool refused = false;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (mode != kLuaTouchModeAllAtOnce) {
                // A false from any member of the path keeps the touch from the target, and the
                // loop moves on to the next node. The all-at-once calls below have no such veto.
                if (!(*it)->onTouchCaptureBegan(record->findTouch(touches), p)) {
                    refused = true;
                    break;
                }
            } else {
                (*it)->onTouchesCaptureBegan(touches, p);
            }
        }
        if (refused) continue;
        // A capturing script may have asked for this proxy's removal, in which case its own
        // handler is not called. The same test after the handler keeps a removed proxy from being
        // recorded or swallowing the touch.
        if (_nodesToRemove.contains(p)) continue;

        bool claimed = true;
        if (mode != kLuaTouchModeAllAtOnce)
            claimed = p->onTouchBegan(record->findTouch(touches), event);
        else
            p->onTouchesBegan(touches, event);
        if (_nodesToRemove.contains(p)) continue;

        if (claimed) _touchingTargets.pushBack(record);
        // Swallowing does not depend on the claim: a proxy that declined the touch still hides it
        // from the nodes behind.
        if (p->isTouchSwallowEnabled()) break;
    }
    _dispatching = false;
    flushAndPrune();
}

void LuaTouchEventManager::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    dispatch(touches, event, kLuaTouchMoved);
}

void LuaTouchEventManager::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    // Ids go first, so that the set shows what is still down. With 0 and 1 down, lifting 1 leaves
    // 0 and is delivered as removed; lifting 0 then empties the set, is delivered as ended and
    // drops all the records.
    for (Touch* touch : touches)
        if (touch) _activeTouchIds.erase(touch->getID());
    if (!_activeTouchIds.empty()) {
        dispatch(touches, event, kLuaTouchRemoved);
    } else {
        dispatch(touches, event, kLuaTouchEnded);
        _touchingTargets.clear();
    }
}

// A cancel ends the whole gesture, whichever touches it lists, so the next touch starts with a new
// hit test.
void LuaTouchEventManager::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    dispatch(touches, event, kLuaTouchCancelled);
    _touchingTargets.clear();
    _activeTouchIds.clear();
}

void LuaTouchEventManager::dispatch(const std::vector<Touch*>& touches, Event* event, int kind)
{
    _dispatching = true;
    dispatchToTargets(touches, event, kind);
    _dispatching = false;
    flushAndPrune();
}

void LuaTouchEventManager::dispatchToTargets(const std::vector<Touch*>& touches, Event* event, int kind)
{
    if (_touchingTargets.empty()) return;
    std::vector<LuaEventNode*> path;
    path.reserve(10);
    for (ssize_t i = 0; i < _touchingTargets.size();) {
        LuaTouchTargetNode* record = _touchingTargets.at(i);
        RefHold holdRecord(record);
        LuaEventNode* p = record->getEventNode();
        int mode = record->getTouchMode();
        if (!p || !p->isRunning()) {
            // The index stays put, since the next record slides into this slot.
            _touchingTargets.erase(_touchingTargets.begin() + i);
            continue;
        }
        Touch* touch = nullptr;
        if (mode != kLuaTouchModeAllAtOnce) {
            touch = record->findTouch(touches);
            // A one-by-one record ignores events without its own touch: a record for touch 2 is
            // passed over when only 0 and 1 move.
            if (!touch) {
                ++i;
                continue;
            }
        }

        buildPath(p, path);
        Vector<LuaEventNode*> held;
        for (LuaEventNode* e : path)
            held.pushBack(e);

        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            LuaEventNode* e = *it;
            if (mode != kLuaTouchModeAllAtOnce) {
                switch (kind) {
                case kLuaTouchMoved:
                    e->onTouchCaptureMoved(touch, p);
                    break;
                case kLuaTouchEnded:
                // For a one-by-one target the removal of its single touch is the end of its
                // gesture, even while other fingers stay down. An added touch means nothing to it
                // and falls to the default.
                case kLuaTouchRemoved:
                    e->onTouchCaptureEnded(touch, p);
                    break;
                case kLuaTouchCancelled:
                    e->onTouchCaptureCancelled(touch, p);
                    break;
                default:
                    break;
                }
            } else {
                switch (kind) {
                case kLuaTouchMoved:
                    e->onTouchesCaptureMoved(touches, p);
                    break;
                case kLuaTouchEnded:
                    e->onTouchesCaptureEnded(touches, p);
                    break;
                case kLuaTouchCancelled:
                    e->onTouchesCaptureCancelled(touches, p);
                    break;
                case kLuaTouchAdded:
                    e->onTouchesCaptureAdded(touches, p);
                    break;
                case kLuaTouchRemoved:
                    e->onTouchesCaptureRemoved(touches, p);
                    break;
                default:
                    break;
                }
            }
        }

        bool dropRecord = false;
        if (mode != kLuaTouchModeAllAtOnce) {
            switch (kind) {
            case kLuaTouchMoved:
                p->onTouchMoved(touch, event);
                break;
            case kLuaTouchEnded:
                p->onTouchEnded(touch, event);
                break;
            case kLuaTouchCancelled:
                p->onTouchCancelled(touch, event);
                break;
            case kLuaTouchRemoved:
                p->onTouchEnded(touch, event);
                // The other records live on until the last touch is lifted, but this one has
                // nothing more to wait for.
                dropRecord = true;
                break;
            default:
                break;
            }
        } else {
            switch (kind) {
            case kLuaTouchMoved:
                p->onTouchesMoved(touches, event);
                break;
            case kLuaTouchEnded:
                p->onTouchesEnded(touches, event);
                break;
            case kLuaTouchCancelled:
                p->onTouchesCancelled(touches, event);
                break;
            case kLuaTouchAdded:
                p->onTouchesAdded(touches, event);
                break;
            case kLuaTouchRemoved:
                p->onTouchesRemoved(touches, event);
                break;
            default:
                break;
            }
        }

        // Scripts may have changed the list meanwhile; the record is found again by identity.
        ssize_t at = _touchingTargets.getIndex(record);
        if (dropRecord && at >= 0) {
            _touchingTargets.erase(at);
            i = at;
            continue;
        }
        if (at >= 0) i = at + 1;
    }
}

} // namespace talp
