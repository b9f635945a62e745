// Steps every running action once per frame. The director's manager is a
// per-frame scheduler callback at the system priority, so actions run first.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"

namespace talp {

class Action;
class Node;
struct ActionTargetEntry;

class ActionManager : public Ref
{
public:
    ActionManager();
    ~ActionManager() override;

    // Starts the action on the target; a target without actions takes the paused flag.
    void addAction(Action* action, Node* target, bool paused);
    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;
    // Whether the action is still held for the target (callbacks run inside a step can remove it).
    bool containsAction(const Action* action, const Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // The targets that were running, in table order, after pausing them.
    Vector<Node*> pauseAllRunningActions();
    void resumeTargets(const Vector<Node*>& targetsToResume);

    // One step of every action of every target that is not paused.
    void update(float dt);

protected:
    void removeEntryActionAt(ssize_t index, ActionTargetEntry* element);
    void deleteTargetEntry(ActionTargetEntry* element);
    // Releases an action taken out of an entry.
    static void letGo(Action* action);
    ActionTargetEntry* findEntry(const Node* target) const;
    ActionTargetEntry* takeEntry();

    // The entries in the order they were made, stepped in that order.
    ActionTargetEntry* _targets = nullptr;
    ActionTargetEntry* _lastTarget = nullptr;
    // By node, the entries of nodes whose own pointer names another manager's entry.
    ActionTargetEntry* _hashedTargets = nullptr;
    // Entries of targets whose actions ended, kept for the next targets.
    ActionTargetEntry* _spareTargets = nullptr;
    size_t _spareCount = 0;
    ActionTargetEntry* _currentTarget = nullptr;
    // The entry update's walk comes to after the current one's turn.
    ActionTargetEntry* _nextTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updating = false;
};

} // namespace talp
