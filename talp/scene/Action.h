// The action base classes: an action changes one node over time. Interval actions
// turn elapsed seconds into a time fraction from 0 to 1; instant ones finish at once.
#pragma once

#include <cstddef>
#include <string>

#include "talp/foundation/Clonable.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/WeakRef.h"

namespace talp {

class Node;

// The node an action works on, known weakly: it reads as null once the node is deleted, so an
// action a manager let go of, or one a script started by hand, never reaches a freed node.
class ActionTarget
{
public:
    ActionTarget& operator=(Node* node);
    Node* get() const;
    operator Node*() const { return get(); }
    Node* operator->() const { return get(); }

private:
    WeakRef _node;
};

class Action : public Ref, public Clonable
{
public:
    // A tag of -1 means no tag.
    static constexpr int INVALID_TAG = -1;

    ~Action() override;

    virtual std::string getDescription() const;
    // A new, autoreleased action of the same kind and parameters, not started.
    Action* clone() const override;
    // A new, autoreleased action doing the opposite motion.
    virtual Action* reverse() const;
    virtual bool isDone() const;
    virtual void startWithTarget(Node* target);
    virtual void stop();
    // Once per frame with the seconds since the last frame.
    virtual void step(float dt);
    // Applies the action at a time fraction: 0 the start, 1 the end.
    virtual void update(float time);

    // The actions this one drives, by index; null past the last. Containers answer theirs.
    virtual Action* getInnerActionAt(size_t index) const;
    // The action a manager runs whose tree holds this one (itself when run directly), else null.
    // One action object runs in one tree at a time: its target is a node that tree holds.
    Action* getRunningRoot() const { return _runningRoot; }
    // Whether no action of this one's tree runs in any tree.
    bool isTreeFree() const;
    // Before a manager starts this action: each inner action another running tree holds is
    // replaced, in the container that holds it here, by a copy, so that each runs in one tree.
    // False when this action itself runs, or such an inner action has no copy.
    bool copySharedInnerActions();
    // Marks the tree as run by this action (a manager took it), or no longer run by it.
    void markTreeRunning(bool running);
    // The most actions a tree may run, or a copy of it hold, each counted as often as the tree
    // holds it: an action held in two places is stepped, and copied, in each, so a few dozen
    // containers each holding one action twice would make millions.
    static constexpr size_t kMostTreeActions = size_t(1) << 16;
    // The actions of this one's tree so counted (itself once), up to most + 1; most + 1 for a
    // tree that holds itself.
    size_t countTreeActions(size_t most = kMostTreeActions) const;
    // A container's copy of an inner action, its clone or its reverse. Inside a container's own
    // copy (copyTree) the container's tree is counted; on its own it is the outermost copy, counted
    // as copyTree counts one: null, with a line naming `method`, past kMostTreeActions.
    static Action* copyInner(const Action* inner, bool reversed, const char* method);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target) { _target = target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* originalTarget) { _originalTarget = originalTarget; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action();

    // A container's clone or reverse, which `make` builds from copyInner's copies of its inner
    // actions. The outermost copy counts this action's tree before and the copy after (a reversed
    // grid effect is two actions), and gives null, with a line naming `method`, past
    // kMostTreeActions: no copy holds more, however its inner actions are shared.
    template <class T, class F> T* copyTree(const char* method, F make) const
    {
        CopyScope scope(this, method);
        return scope.fits() ? static_cast<T*>(scope.made(make())) : nullptr;
    }

    // Puts `inner` in place of the index'th inner action of a container that does not run;
    // false when there is none there or `inner` is not of a kind it holds.
    virtual bool setInnerActionAt(size_t index, Action* inner);
    // A container's setInnerAction: `slot` takes `inner`, or the copy innerToTake gives; a running
    // container goes on with it on its own node.
    template <class T> void replaceInner(T*& slot, T* inner, const char* method);
    // What a container (running or not) takes when given `inner`: `inner`, or a copy of it when
    // an action of its tree runs in another tree; null, with a line naming `method`, when it
    // is null, holds this action or has no copy.
    Action* innerToTake(Action* inner, const char* method) const;
    // After the change: `old` leaves this action's running tree, the new inner joins it.
    void innerReplaced(Action* old);
    // Whether the tree this action runs in stays within kMostTreeActions; a line naming
    // `method` when not.
    bool runningTreeWithinBound(const char* method) const;

    ActionTarget _originalTarget;
    ActionTarget _target;
    int _tag = INVALID_TAG;
    Action* _runningRoot = nullptr;

private:
    // One copy of a tree on this thread, inside any other under way; only the outermost counts.
    class CopyScope
    {
    public:
        CopyScope(const Action* tree, const char* method);
        ~CopyScope();
        CopyScope(const CopyScope&) = delete;
        CopyScope& operator=(const CopyScope&) = delete;
        // Whether the tree may be copied.
        bool fits() const { return _fits; }
        // The copy, or null past the bound (an autoreleased copy goes with its pool).
        Action* made(Action* copy) const;

    private:
        const char* _method;
        bool _outermost;
        bool _fits = true;
    };
};

template <class T> void Action::replaceInner(T*& slot, T* inner, const char* method)
{
    if (slot == inner) return;
    auto* taken = dynamic_cast<T*>(innerToTake(inner, method));
    if (!taken) return;
    taken->retain();
    T* old = slot;
    slot = taken;
    innerReplaced(old);
    if (_runningRoot && !runningTreeWithinBound(method)) {
        // The running tree goes on as it was.
        slot = old;
        innerReplaced(taken);
        taken->release();
        return;
    }
    // Running, it may be called from a script inside the old action, which goes on after it.
    if (old && _runningRoot)
        old->autorelease();
    else if (old)
        old->release();
    if (_runningRoot && _target) slot->startWithTarget(_target);
}

class FiniteTimeAction : public Action
{
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

class ActionInstant : public FiniteTimeAction
{
public:
    bool isDone() const override { return true; }
    // Instant actions apply their end state whatever the time.
    void step(float dt) override;
    void update(float time) override;

protected:
    ActionInstant() = default;
};

class ActionInterval : public FiniteTimeAction
{
public:
    float getElapsed() const { return _elapsed; }

    bool isDone() const override;
    void startWithTarget(Node* target) override;
    // The first step after a start applies time 0 and does not count its dt.
    void step(float dt) override;

    virtual void setAmplitudeRate(float amp);
    virtual float getAmplitudeRate();

    // A duration of exactly 0 is stored as the float epsilon.
    bool initWithDuration(float d);

protected:
    ActionInterval() = default;

    float _elapsed = 0.0f;
    bool _firstTick = true;
};

} // namespace talp
