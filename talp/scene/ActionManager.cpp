#include "talp/scene/ActionManager.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Action.h"
#include "talp/scene/Node.h"

// The target table ends the process when it cannot allocate.
#define uthash_fatal(msg) std::exit(-1)
#include <uthash.h>

namespace talp {

struct ActionTargetEntry
{
    // While the manager steps this entry, the actions that end leave null slots (counted in
    // `holes`) that the step closes at once at its end: one removal at a time would move the
    // rest of the list for each, and thousands ending on one node would take seconds.
    std::vector<Action*> actions;
    size_t holes = 0;
    Node* target = nullptr;
    int actionIndex = 0;
    Action* currentAction = nullptr;
    bool currentActionSalvaged = false;
    bool paused = false;
    bool hashed = false;
    ActionTargetEntry* prev = nullptr;
    ActionTargetEntry* next = nullptr;
    UT_hash_handle hh;
};

namespace {

// A frame that starts one short action on each of thousands of nodes makes and ends as many
// entries: spares spare the allocations, up to a bound on what they keep (some 3 MB).
constexpr size_t kMostSpareTargets = 16384;

} // namespace

ActionManager::ActionManager() = default;

ActionManager::~ActionManager()
{
    removeAllActions();
    while (ActionTargetEntry* spare = _spareTargets) {
        _spareTargets = spare->next;
        delete spare;
    }
}

ActionTargetEntry* ActionManager::takeEntry()
{
    ActionTargetEntry* element = _spareTargets;
    if (!element) return new ActionTargetEntry();
    _spareTargets = element->next;
    --_spareCount;
    element->next = nullptr;
    return element;
}

ActionTargetEntry* ActionManager::findEntry(const Node* target) const
{
    if (!target || !target->_actionEntries) return nullptr;
    if (target->_actionEntryOwner == this) return target->_actionEntry;
    ActionTargetEntry* element = nullptr;
    const Node* key = target;
    HASH_FIND_PTR(_hashedTargets, &key, element);
    return element;
}

void ActionManager::letGo(Action* action)
{
    action->markTreeRunning(false);
    action->release();
}

void ActionManager::deleteTargetEntry(ActionTargetEntry* element)
{
    // The walk of update goes on from the entry after this one, if it was to come to it next.
    if (element == _nextTarget) _nextTarget = element->next;
    (element->prev ? element->prev->next : _targets) = element->next;
    (element->next ? element->next->prev : _lastTarget) = element->prev;
    if (element->hashed) HASH_DEL(_hashedTargets, element);
    Node* target = element->target;
    --target->_actionEntries;
    if (target->_actionEntryOwner == this) {
        target->_actionEntryOwner = nullptr;
        target->_actionEntry = nullptr;
    }
    // Out of every list now: what the releases below run cannot reach it.
    for (Action* a : element->actions)
        if (a) letGo(a);
    if (_spareCount < kMostSpareTargets) {
        // Fresh but for the list's room.
        ActionTargetEntry fresh;
        element->actions.clear();
        fresh.actions.swap(element->actions);
        *element = std::move(fresh);
        element->next = _spareTargets;
        _spareTargets = element;
        ++_spareCount;
    } else {
        delete element;
    }
    // Last: releasing the node may run its destructor, which may call back in here.
    target->release();
}

void ActionManager::removeEntryActionAt(ssize_t index, ActionTargetEntry* element)
{
    Action* action = element->actions[static_cast<size_t>(index)];
    if (action == element->currentAction && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }

    element->actions.erase(element->actions.begin() + index);
    letGo(action);

    if (element->actionIndex >= index) element->actionIndex--;

    if (element->actions.size() == element->holes) {
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            deleteTargetEntry(element);
    }
}

void ActionManager::pauseTarget(Node* target)
{
    if (ActionTargetEntry* element = findEntry(target)) element->paused = true;
}

void ActionManager::resumeTarget(Node* target)
{
    if (ActionTargetEntry* element = findEntry(target)) element->paused = false;
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> idsWithActions;
    for (ActionTargetEntry* element = _targets; element; element = element->next) {
        if (!element->paused) {
            element->paused = true;
            idsWithActions.pushBack(element->target);
        }
    }
    return idsWithActions;
}

void ActionManager::resumeTargets(const Vector<Node*>& targetsToResume)
{
    for (Node* node : targetsToResume)
        resumeTarget(node);
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target) return;
    // Started again it would drive the new node while the old one's entry (or the action that
    // holds it) still steps it, and go on with whichever node it was started on last. An action
    // a manager let go of, done or not, may start again. An inner action another running action
    // holds (a container restarts its inner actions on its own node) is copied instead: a
    // container that shares one with another (one jump for two scenes) expects it to work on
    // its own node.
    if (action->countTreeActions() > Action::kMostTreeActions) {
        logError("ActionManager::addAction: the action would run more than %zu actions, each counted as often as its "
                 "tree holds it",
                 Action::kMostTreeActions);
        return;
    }
    if (action->getRunningRoot() || !action->copySharedInnerActions()) {
        logError("ActionManager::addAction: the action already runs on a node; run a clone of it on another node");
        return;
    }

    ActionTargetEntry* element = findEntry(target);
    if (!element) {
        element = takeEntry();
        element->paused = paused;
        target->retain();
        element->target = target;
        element->prev = _lastTarget;
        (_lastTarget ? _lastTarget->next : _targets) = element;
        _lastTarget = element;
        ++target->_actionEntries;
        if (!target->_actionEntryOwner) {
            target->_actionEntryOwner = this;
            target->_actionEntry = element;
        } else {
            HASH_ADD_PTR(_hashedTargets, target, element);
            element->hashed = true;
        }
    }

    if (element->actions.capacity() == 0) element->actions.reserve(4);
    element->actions.push_back(action);
    action->retain();
    action->markTreeRunning(true);

    action->startWithTarget(target);
}

void ActionManager::removeAllActions()
{
    // The nodes are held while their actions go: a node's release may end other entries.
    Vector<Node*> targets;
    for (ActionTargetEntry* element = _targets; element; element = element->next)
        targets.pushBack(element->target);
    for (Node* target : targets)
        removeAllActionsFromTarget(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (!target) return;
    ActionTargetEntry* element = findEntry(target);
    if (!element) return;

    bool holdsCurrent = false;
    for (Action* a : element->actions)
        holdsCurrent = holdsCurrent || a == element->currentAction;
    if (element->currentAction && holdsCurrent && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }

    std::vector<Action*> actions;
    actions.swap(element->actions);
    element->holes = 0;
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if (*it) letGo(*it);

    if (_currentTarget == element)
        _currentTargetSalvaged = true;
    else
        deleteTargetEntry(element);
}

bool ActionManager::containsAction(const Action* action, const Node* target) const
{
    ActionTargetEntry* element = findEntry(target);
    if (!element) return false;
    for (Action* a : element->actions)
        if (a == action) return true;
    return false;
}

void ActionManager::removeAction(Action* action)
{
    if (!action) return;
    ActionTargetEntry* element = findEntry(action->getOriginalTarget());
    if (!element) return;
    for (size_t i = 0; i < element->actions.size(); ++i) {
        if (element->actions[i] == action) {
            removeEntryActionAt(static_cast<ssize_t>(i), element);
            return;
        }
    }
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    ActionTargetEntry* element = findEntry(target);
    if (!element) return;
    for (size_t i = 0; i < element->actions.size(); ++i) {
        Action* action = element->actions[i];
        if (action && action->getTag() == tag && action->getOriginalTarget() == target) {
            removeEntryActionAt(static_cast<ssize_t>(i), element);
            return;
        }
    }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target)
{
    ActionTargetEntry* element = findEntry(target);
    if (!element) return;

    size_t limit = element->actions.size();
    for (size_t i = 0; i < limit;) {
        Action* action = element->actions[i];
        if (action && action->getTag() == tag && action->getOriginalTarget() == target) {
            // The last removal may delete the entry itself.
            bool last = element->actions.size() == 1 && _currentTarget != element;
            removeEntryActionAt(static_cast<ssize_t>(i), element);
            if (last) return;
            --limit;
        } else {
            ++i;
        }
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    ActionTargetEntry* element = findEntry(target);
    if (!element) return nullptr;
    for (Action* action : element->actions) {
        if (action && action->getTag() == tag) return action;
    }
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    ActionTargetEntry* element = findEntry(target);
    return element ? static_cast<ssize_t>(element->actions.size() - element->holes) : 0;
}

void ActionManager::update(float dt)
{
    // A step's script (a CallFunc) may call this manager's update again: the walk keeps its
    // place in members, so the inner walk would leave the outer one on a cleared entry.
    if (_updating) {
        logError("ActionManager::update: called from an action this manager is stepping; the call is ignored");
        return;
    }
    // And it may drop the last reference to this manager.
    RefHold self(this);
    _updating = true;
    for (ActionTargetEntry* elt = _targets; elt;) {
        _currentTarget = elt;
        _currentTargetSalvaged = false;

        if (!_currentTarget->paused && !_currentTarget->actions.empty()) {
            // The count is read anew so actions added during the walk run this frame.
            for (_currentTarget->actionIndex = 0;
                 _currentTarget->actionIndex < static_cast<int>(_currentTarget->actions.size());
                 _currentTarget->actionIndex++) {
                _currentTarget->currentAction =
                    _currentTarget->actions[static_cast<size_t>(_currentTarget->actionIndex)];
                if (!_currentTarget->currentAction) continue;

                _currentTarget->currentActionSalvaged = false;
                _currentTarget->currentAction->step(dt);

                if (_currentTarget->currentActionSalvaged) {
                    // Removed while it ran: drop the reference the removal kept.
                    _currentTarget->currentAction->release();
                } else if (_currentTarget->currentAction->isDone()) {
                    Action* action = _currentTarget->currentAction;
                    action->stop();
                    _currentTarget->currentAction = nullptr;
                    const auto index = static_cast<size_t>(_currentTarget->actionIndex);
                    auto& actions = _currentTarget->actions;
                    if (index < actions.size() && actions[index] == action) {
                        actions[index] = nullptr;
                        ++_currentTarget->holes;
                        letGo(action);
                    } else {
                        removeAction(action);
                    }
                }
                _currentTarget->currentAction = nullptr;
            }
        }
        if (_currentTarget->holes) {
            auto& actions = _currentTarget->actions;
            actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
            _currentTarget->holes = 0;
            if (actions.empty()) _currentTargetSalvaged = true;
        }

        // Read once the turn is over; the end of this entry (its node's release) may end the
        // next one too, which moves it on.
        _nextTarget = elt->next;
        if (_currentTargetSalvaged && _currentTarget->actions.empty()) deleteTargetEntry(_currentTarget);
        elt = _nextTarget;
    }
    _nextTarget = nullptr;

    _currentTarget = nullptr;
    _updating = false;
}

} // namespace talp
