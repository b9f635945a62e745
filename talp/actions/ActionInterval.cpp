/*
 * Builds timed actions out of other actions: one after another, side by side, repeated, backwards
 * in time, on another node or at another speed. A container retains its inner actions and passes
 * start, progress and stop on to them. Most receive progress in update as a fraction of their
 * duration and convert it to the fraction the inner action needs; RepeatForever and Speed instead
 * pass on seconds through step. Lists of actions become nested pairs. Copies and reverses are
 * built from copied or reversed inner actions, and the inner slots can be read and replaced by
 * index.
 */
#include "talp/actions/ActionInterval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionSupport.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {

namespace {

// clone and reverse of a finite action answer a finite action (or null).
FiniteTimeAction* finiteClone(const FiniteTimeAction* action)
{
    // The cast turns a missing copy, or one that is not finite, into null. The create functions
    // that receive it check for null, so a failed inner copy makes the whole copy fail.
    return dynamic_cast<FiniteTimeAction*>(Action::copyInner(action, false, "Action::clone"));
}

FiniteTimeAction* finiteReverse(const FiniteTimeAction* action)
{
    // The true flag asks for the reverse, where finiteClone passes false for a plain copy.
    return dynamic_cast<FiniteTimeAction*>(Action::copyInner(action, true, "Action::reverse"));
}

ActionInterval* intervalClone(const ActionInterval* action)
{
    // RepeatForever and Speed hold an ActionInterval, so a copy that is finite but not an interval
    // counts as a failure here.
    return dynamic_cast<ActionInterval*>(Action::copyInner(action, false, "Action::clone"));
}

ActionInterval* intervalReverse(const ActionInterval* action)
{
    return dynamic_cast<ActionInterval*>(Action::copyInner(action, true, "Action::reverse"));
}

// Folds a list of actions to the left into two-action composites of kind T; a lone
// action is padded with a step of no length so it still makes a T.
template <class T> T* foldActions(const std::vector<FiniteTimeAction*>& actions)
{
    // An empty list makes no composite: the caller gets null and nothing is logged.
    if (actions.empty()) return nullptr;
    if (actions.size() == 1) return T::createWithTwoActions(actions[0], ExtraAction::create());
    FiniteTimeAction* prev = actions[0];
    // For a, b, c, d this builds T(T(T(a, b), c), d). It stops at the first pair that cannot be
    // made, and null is returned.
    for (size_t i = 1; i < actions.size() && prev; ++i)
        prev = T::createWithTwoActions(prev, actions[i]);
    // With two or more actions the loop has run at least once, so prev is null or came from
    // T::createWithTwoActions. That is what makes the static cast valid.
    return static_cast<T*>(prev);
}

// The same for a list ended by a null.
template <class T> T* foldVariableList(FiniteTimeAction* action1, va_list args)
{
    if (!action1) return nullptr;
    std::vector<FiniteTimeAction*> actions{action1};
    // The list must end with a null pointer. Without it, reading goes on past the arguments that
    // were passed.
    while (FiniteTimeAction* now = va_arg(args, FiniteTimeAction*))
        actions.push_back(now);
    return foldActions<T>(actions);
}

} // namespace

using detail::autoreleased;

// ExtraAction

ExtraAction* ExtraAction::create()
{
    auto* ret = new (std::nothrow) ExtraAction();
    if (ret) ret->autorelease();
    return ret;
}

ExtraAction* ExtraAction::clone() const
{
    return ExtraAction::create();
}

ExtraAction* ExtraAction::reverse() const
{
    return ExtraAction::create();
}

void ExtraAction::update(float /*time*/) {}

// Step is empty as well as update, so this filler does nothing whichever way it is driven.
void ExtraAction::step(float /*dt*/) {}

// DelayTime

DelayTime* DelayTime::create(float d)
{
    auto* ret = new (std::nothrow) DelayTime();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->ActionInterval::initWithDuration(d));
}

DelayTime* DelayTime::clone() const
{
    return DelayTime::create(_duration);
}

DelayTime* DelayTime::reverse() const
{
    // Waiting is the same in both directions, so the reverse equals the clone.
    return DelayTime::create(_duration);
}

// The duration is the whole effect. Spawn relies on this to pad its shorter side.
void DelayTime::update(float /*time*/) {}

// Sequence

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    // Also catches a failed inner copy, since clone and reverse pass their results straight in.
    if (!actionOne || !actionTwo) {
        logError("Sequence::createWithTwoActions: both actions must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) Sequence();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithTwoActions(actionOne, actionTwo));
}

Sequence* Sequence::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    // The list is read inside this call, and va_end has to follow in the function that called
    // va_start.
    Sequence* ret = createWithVariableList(action1, args);
    va_end(args);
    return ret;
}

Sequence* Sequence::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return foldVariableList<Sequence>(action1, args);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return foldActions<Sequence>({arrayOfActions.begin(), arrayOfActions.end()});
}

bool Sequence::initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    if (!actionOne || !actionTwo) return false;
    ActionInterval::initWithDuration(actionOne->getDuration() + actionTwo->getDuration());
    // The new actions are retained before the old ones are released, so initialising again with an
    // action already held cannot free it in between.
    actionOne->retain();
    actionTwo->retain();
    TP_SAFE_RELEASE(_actions[0]);
    TP_SAFE_RELEASE(_actions[1]);
    _actions[0] = actionOne;
    _actions[1] = actionTwo;
    return true;
}

Sequence::~Sequence()
{
    TP_SAFE_RELEASE(_actions[0]);
    TP_SAFE_RELEASE(_actions[1]);
}

Sequence* Sequence::clone() const
{
    return copyTree<Sequence>(
        "Action::clone", [this] { return createWithTwoActions(finiteClone(_actions[0]), finiteClone(_actions[1])); });
}

Sequence* Sequence::reverse() const
{
    return copyTree<Sequence>("Action::reverse", [this] {
        // Both the order and the actions are reversed: a then b becomes reversed b then reversed
        // a.
        return createWithTwoActions(finiteReverse(_actions[1]), finiteReverse(_actions[0]));
    });
}

Action* Sequence::getInnerActionAt(size_t index) const
{
    return index < 2 ? _actions[index] : nullptr;
}

bool Sequence::setInnerActionAt(size_t index, Action* inner)
{
    return index < 2 && detail::putInner(_actions[index], inner);
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The split is the share of the total time that belongs to the first action: durations of 1
    // and 3 give 0.25. Neither inner action is started here; update starts each one when its part
    // is entered.
    _split = _actions[0]->getDuration() / _duration;
    // Minus 1 means no inner action has been started in this run. Otherwise _last is the index of
    // the one updated most recently.
    _last = -1;
}

void Sequence::stop()
{
    // Only the inner action in progress needs stopping, as update stops the other when it crosses
    // the split.
    if (_last != -1) _actions[_last]->stop();
    ActionInterval::stop();
}

// Finds the part that t falls in, settles the part being left, then starts or continues the part
// found. With a split of 0.25, t = 0.125 gives the first action 0.5, and t = 0.625 gives the
// second (0.625 - 0.25) / 0.75 = 0.5.
void Sequence::update(float t)
{
    // Stopped (or never started), it has no node to start its actions on: a script may still
    // drive it, or the container it is in.
    if (!_target) return;
    int found;
    float newT;

    if (t < _split) {
        found = 0;
        // A split of 0 can get here only with t below 0; the test avoids dividing by it.
        newT = _split != 0.0f ? t / _split : 1.0f;
    } else {
        found = 1;
        // A split of 1 leaves the second action no time of its own, so it goes straight to its end
        // and the division by zero is avoided.
        newT = _split == 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
    }

    if (found == 1) {
        if (_last == -1) {
            // The first action was never reached (no length, or entered past the split):
            // run it whole so its end state is applied.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        } else if (_last == 0) {
            // The last update of the first action was short of its end. With a split of 0.25, a
            // jump from t = 0.2 to 0.3 leaves it at 0.8, so it is brought to 1 before it is
            // stopped.
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Time runs backwards across the split.
        _actions[1]->update(0.0f);
        // The second action is back at its start and is stopped before the first one is started
        // again below.
        _actions[1]->stop();
    }

    // An instant action is not applied twice.
    if (found == _last && _actions[found]->isDone()) return;

    // Starting comes after the other action has been settled, so an action that reads its node on
    // starting sees the state the other one left.
    if (found != _last) _actions[found]->startWithTarget(_target);

    _actions[found]->update(newT);
    _last = found;
}

// Spawn

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    if (!action1 || !action2) {
        logError("Spawn::createWithTwoActions: both actions must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) Spawn();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithTwoActions(action1, action2));
}

Spawn* Spawn::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Spawn* ret = createWithVariableList(action1, args);
    va_end(args);
    return ret;
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return foldVariableList<Spawn>(action1, args);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return foldActions<Spawn>({arrayOfActions.begin(), arrayOfActions.end()});
}

bool Spawn::initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    if (!action1 || !action2) return false;
    float d1 = action1->getDuration();
    float d2 = action2->getDuration();
    // The pair lasts as long as its longer action.
    ActionInterval::initWithDuration(std::max(d1, d2));

    // With durations 2 and 5, the first becomes a Sequence of itself and a delay of 3. Both sides
    // then last 5, which lets update pass them the same fraction. Equal durations need no
    // wrapping.
    FiniteTimeAction* one = action1;
    FiniteTimeAction* two = action2;
    // The shorter action waits out the rest of the time at its end state.
    if (d1 > d2)
        two = Sequence::createWithTwoActions(action2, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(action1, DelayTime::create(d2 - d1));
    // Null here means the padded Sequence could not be made. No reference has been taken yet, so
    // there is none to give back.
    if (!one || !two) return false;

    one->retain();
    two->retain();
    TP_SAFE_RELEASE(_one);
    TP_SAFE_RELEASE(_two);
    _one = one;
    _two = two;
    return true;
}

Spawn::~Spawn()
{
    TP_SAFE_RELEASE(_one);
    TP_SAFE_RELEASE(_two);
}

Spawn* Spawn::clone() const
{
    return copyTree<Spawn>("Action::clone",
                           [this] { return createWithTwoActions(finiteClone(_one), finiteClone(_two)); });
}

Spawn* Spawn::reverse() const
{
    // The inner actions already include any padding. A reversed Sequence puts its delay first, so
    // the shorter action, which used to begin with the longer one, now ends together with it.
    return copyTree<Spawn>("Action::reverse",
                           [this] { return createWithTwoActions(finiteReverse(_one), finiteReverse(_two)); });
}

Action* Spawn::getInnerActionAt(size_t index) const
{
    return index == 0 ? _one : index == 1 ? _two : nullptr;
}

bool Spawn::setInnerActionAt(size_t index, Action* inner)
{
    // The index is checked first, because the choice after it would treat every index other than 0
    // as the second slot.
    return index < 2 && detail::putInner(index == 0 ? _one : _two, inner);
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Both actions start at once and see the node before either has been updated, unlike in a
    // Sequence.
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    _one->stop();
    _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float time)
{
    // The second action is updated last, so its value stands when both set the same property.
    _one->update(time);
    _two->update(time);
}

// Repeat

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    if (!action) {
        logError("Repeat::create: action must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) Repeat();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithAction(action, times));
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (!action) return false;
    // The duration is worked out from the requested count, before the count is lowered below for
    // an instant action: 3 repetitions of 2 seconds last 6.
    ActionInterval::initWithDuration(action->getDuration() * times);
    _times = times;
    action->retain();
    TP_SAFE_RELEASE(_innerAction);
    _innerAction = action;
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    // An instant action applies nothing when it is started, so one repetition is
    // already spent by the start. Zero stays zero rather than wrapping round.
    if (_actionInstant && _times > 0) _times -= 1;
    _total = 0;
    return true;
}

Repeat::~Repeat()
{
    TP_SAFE_RELEASE(_innerAction);
}

void Repeat::setInnerAction(FiniteTimeAction* action)
{
    replaceInner(_innerAction, action, "Repeat::setInnerAction");
}

bool Repeat::setInnerActionAt(size_t index, Action* inner)
{
    return index == 0 && detail::putInner(_innerAction, inner);
}

Action* Repeat::getInnerActionAt(size_t index) const
{
    return index == 0 ? _innerAction : nullptr;
}

Repeat* Repeat::clone() const
{
    // The count stored for an instant action has already been lowered by initWithAction, and
    // create would lower it again. That is why createdTimes() is passed and not _times.
    return copyTree<Repeat>("Action::clone",
                            [this] { return Repeat::create(finiteClone(_innerAction), createdTimes()); });
}

Repeat* Repeat::reverse() const
{
    return copyTree<Repeat>("Action::reverse",
                            [this] { return Repeat::create(finiteReverse(_innerAction), createdTimes()); });
}

void Repeat::startWithTarget(Node* target)
{
    _total = 0;
    // The first deadline, as a fraction of the whole: 0.25 for four repetitions. Update moves it
    // on as repetitions finish.
    _nextDt = _innerAction->getDuration() / _duration;
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    ActionInterval::stop();
}

// Completes every repetition whose deadline has passed, then updates the running one. With four
// repetitions and dt = 0.6 from the start, the loop runs twice, _total becomes 2 and _nextDt 0.75.
// The running repetition then gets (0.6 - 0.5) / 0.25 = 0.4.
void Repeat::update(float dt)
{
    // Stopped, or never started: no node to start the inner action on again.
    if (!_target) return;
    float slice = _innerAction->getDuration() / _duration;
    if (dt >= _nextDt) {
        // The comparison is strict: a dt exactly on a deadline leaves the repetition running, and
        // the code below updates it with 1. The count limit stops a large dt from running extra
        // repetitions.
        while (dt > _nextDt && _total < _times) {
            _innerAction->update(1.0f);
            _total++;
            _innerAction->stop();
            _innerAction->startWithTarget(_target);
            // Computed from the count and not by adding a slice each time, so rounding errors do
            // not pile up.
            _nextDt = slice * (_total + 1);
        }

        // Rounding can leave the last deadline a hair above 1.
        if (dt >= 1.0f && _total < _times) _total++;

        if (_actionInstant) return;

        // All repetitions are counted: the inner action is left at its end and stopped, not
        // started again.
        if (_total == _times) {
            _innerAction->update(1.0f);
            _innerAction->stop();
        } else {
            // The time within the running repetition, as a fraction of one repetition.
            float local = dt - (_nextDt - slice);
            // A slice of 0 comes from an inner action of no length; the test avoids dividing by
            // it.
            _innerAction->update(slice > 0.0f ? local / slice : local);
        }
    } else {
        // Still before the next deadline, in any repetition. With four repetitions, dt = 0.3 gives
        // 1.2, and dropping the whole part leaves 0.2 of the second one.
        _innerAction->update(std::fmod(dt * _times, 1.0f));
    }
}

bool Repeat::isDone() const
{
    // Finishing depends on the repetitions counted by update, not on the time elapsed.
    return _total == _times;
}

// RepeatForever

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    if (!action) {
        logError("RepeatForever::create: action must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) RepeatForever();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithAction(action));
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (!action) return false;
    action->retain();
    TP_SAFE_RELEASE(_innerAction);
    _innerAction = action;
    return true;
}

RepeatForever::~RepeatForever()
{
    TP_SAFE_RELEASE(_innerAction);
}

void RepeatForever::setInnerAction(ActionInterval* action)
{
    replaceInner(_innerAction, action, "RepeatForever::setInnerAction");
}

bool RepeatForever::setInnerActionAt(size_t index, Action* inner)
{
    return index == 0 && detail::putInner(_innerAction, inner);
}

Action* RepeatForever::getInnerActionAt(size_t index) const
{
    return index == 0 ? _innerAction : nullptr;
}

RepeatForever* RepeatForever::clone() const
{
    return copyTree<RepeatForever>("Action::clone",
                                   [this] { return RepeatForever::create(intervalClone(_innerAction)); });
}

RepeatForever* RepeatForever::reverse() const
{
    return copyTree<RepeatForever>("Action::reverse",
                                   [this] { return RepeatForever::create(intervalReverse(_innerAction)); });
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    // Stopped, or never started: no node to start the inner action on again.
    if (!_target) return;
    // Passes seconds and not a fraction: an endless action has no total to take a fraction of.
    _innerAction->step(dt);
    if (_innerAction->isDone()) {
        // Carry the time past the end into the next round.
        float innerDuration = _innerAction->getDuration();
        // An inner action of 2 seconds that has reached 2.3 leaves 0.3 for the next round.
        // Dropping it would make each round start late and the loop drift. It has to be read
        // before the restart below.
        float diff = _innerAction->getElapsed() - innerDuration;
        // After a long step whole rounds are skipped, not replayed: 4.5 elapsed of 2 leaves 2.5,
        // which becomes 0.5.
        if (diff > innerDuration) diff = std::fmod(diff, innerDuration);
        _innerAction->startWithTarget(_target);
        _innerAction->step(0.0f);
        _innerAction->step(diff);
    }
}

bool RepeatForever::isDone() const
{
    // Never reports an end, so the action runs until something outside stops it.
    return false;
}

// ReverseTime

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    if (!action) {
        logError("ReverseTime::create: action must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) ReverseTime();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithAction(action));
}

bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    // Runs a copy so the caller's action is never driven by it.
    FiniteTimeAction* copy = finiteClone(action);
    // Fails when the action cannot be copied as a finite one, leaving anything held from an
    // earlier init in place.
    if (!copy) return false;
    ActionInterval::initWithDuration(copy->getDuration());
    copy->retain();
    TP_SAFE_RELEASE(_other);
    _other = copy;
    return true;
}

ReverseTime::~ReverseTime()
{
    TP_SAFE_RELEASE(_other);
}

ReverseTime* ReverseTime::clone() const
{
    // Passes _other itself where the other containers pass a copy, because initWithAction makes
    // the copy.
    return copyTree<ReverseTime>("Action::clone", [this] { return ReverseTime::create(_other); });
}

FiniteTimeAction* ReverseTime::reverse() const
{
    // Undoing the reversal gives back the plain action, so this returns a copy of the inner one
    // and no ReverseTime. The wider return type follows from that.
    return copyTree<FiniteTimeAction>("Action::reverse", [this] { return finiteClone(_other); });
}

bool ReverseTime::setInnerActionAt(size_t index, Action* inner)
{
    return index == 0 && detail::putInner(_other, inner);
}

Action* ReverseTime::getInnerActionAt(size_t index) const
{
    return index == 0 ? _other : nullptr;
}

void ReverseTime::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _other->startWithTarget(target);
}

void ReverseTime::stop()
{
    _other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float time)
{
    // Progress 0.25 becomes 0.75, so the inner action begins near its end and finishes at its
    // start. A Sequence inside is therefore entered past its split, and walks back across it
    // later.
    _other->update(1.0f - time);
}

// TargetedAction

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    if (!action) {
        logError("TargetedAction::create: action must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) TargetedAction();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithTarget(target, action));
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    if (!action) return false;
    ActionInterval::initWithDuration(action->getDuration());
    // Goes through the setter, which takes the reference that the destructor gives back.
    setForcedTarget(target);
    action->retain();
    TP_SAFE_RELEASE(_action);
    _action = action;
    return true;
}

TargetedAction::~TargetedAction()
{
    TP_SAFE_RELEASE(_forcedTarget);
    TP_SAFE_RELEASE(_action);
}

void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    if (_forcedTarget == forcedTarget) return;
    // Its action was started on the node held now and goes on with it.
    if (_runningRoot) {
        logError("TargetedAction::setForcedTarget: the action runs; set the target before running it");
        return;
    }
    // Null is accepted and clears the target. The new node is retained before the old one is
    // released.
    TP_SAFE_RETAIN(forcedTarget);
    TP_SAFE_RELEASE(_forcedTarget);
    _forcedTarget = forcedTarget;
}

TargetedAction* TargetedAction::clone() const
{
    // The copy runs on the same node as this action; only the inner action is duplicated.
    return copyTree<TargetedAction>("Action::clone",
                                    [this] { return TargetedAction::create(_forcedTarget, finiteClone(_action)); });
}

TargetedAction* TargetedAction::reverse() const
{
    return copyTree<TargetedAction>("Action::reverse",
                                    [this] { return TargetedAction::create(_forcedTarget, finiteReverse(_action)); });
}

bool TargetedAction::setInnerActionAt(size_t index, Action* inner)
{
    return index == 0 && detail::putInner(_action, inner);
}

Action* TargetedAction::getInnerActionAt(size_t index) const
{
    return index == 0 ? _action : nullptr;
}

void TargetedAction::startWithTarget(Node* target)
{
    // The node passed in is the one this action is run on. The inner action is started on the
    // forced target instead, so the two may differ.
    ActionInterval::startWithTarget(target);
    // Its forced target may have been set to none: the action is then not started, and does nothing.
    if (!_forcedTarget) {
        logError("TargetedAction::startWithTarget: the action has no forced target to run on");
        return;
    }
    _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop()
{
    _action->stop();
}

void TargetedAction::update(float time)
{
    _action->update(time);
}

// Speed

Speed* Speed::create(ActionInterval* action, float speed)
{
    if (!action) {
        logError("Speed::create: action must be non-null");
        return nullptr;
    }
    auto* ret = new (std::nothrow) Speed();
    if (!ret) return nullptr;
    return autoreleased(ret, ret->initWithAction(action, speed));
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    if (!action) return false;
    action->retain();
    TP_SAFE_RELEASE(_innerAction);
    _innerAction = action;
    _speed = speed;
    return true;
}

Speed::~Speed()
{
    TP_SAFE_RELEASE(_innerAction);
}

void Speed::setInnerAction(ActionInterval* action)
{
    replaceInner(_innerAction, action, "Speed::setInnerAction");
}

bool Speed::setInnerActionAt(size_t index, Action* inner)
{
    return index == 0 && detail::putInner(_innerAction, inner);
}

Action* Speed::getInnerActionAt(size_t index) const
{
    return index == 0 ? _innerAction : nullptr;
}

Speed* Speed::clone() const
{
    return copyTree<Speed>("Action::clone", [this] { return Speed::create(intervalClone(_innerAction), _speed); });
}

Speed* Speed::reverse() const
{
    // The speed is kept as it is; only the inner action is reversed.
    return copyTree<Speed>("Action::reverse", [this] { return Speed::create(intervalReverse(_innerAction), _speed); });
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void Speed::stop()
{
    _innerAction->stop();
    Action::stop();
}

void Speed::step(float dt)
{
    // Scales the time step: at speed 2, a step of 0.1 seconds moves the inner action on by 0.2,
    // and at speed 0 it receives no time.
    _innerAction->step(dt * _speed);
}

bool Speed::isDone() const
{
    // The inner action decides the end, so 4 seconds of it at speed 2 finish after 2 seconds of
    // real time.
    return _innerAction->isDone();
}

} // namespace talp
