#include "talp/scene/Action.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Node.h"

namespace talp {

namespace {

// Each action of the tree once, however often it is shared inside it; no recursion, as trees
// made by folding long lists are as deep as the lists are long.
template <class F> void forEachInTree(const Action* root, F f)
{
    // Most actions run hold none: no walk, and nothing allocated, for them.
    if (!root->getInnerActionAt(0)) {
        f(const_cast<Action*>(root));
        return;
    }
    std::vector<const Action*> stack{root};
    std::unordered_set<const Action*> seen;
    while (!stack.empty()) {
        const Action* a = stack.back();
        stack.pop_back();
        if (!seen.insert(a).second) continue;
        if (!f(const_cast<Action*>(a))) return;
        for (size_t i = 0; Action* inner = a->getInnerActionAt(i); ++i)
            stack.push_back(inner);
    }
}

} // namespace

ActionTarget& ActionTarget::operator=(Node* node)
{
    _node.reset(node);
    return *this;
}

Node* ActionTarget::get() const
{
    return static_cast<Node*>(_node.get());
}

Action::Action() = default;

Action* Action::getInnerActionAt(size_t /*index*/) const
{
    return nullptr;
}

bool Action::isTreeFree() const
{
    bool free = true;
    forEachInTree(this, [&free](Action* a) {
        free = a->_runningRoot == nullptr;
        return free;
    });
    return free;
}

void Action::markTreeRunning(bool running)
{
    Action* root = this;
    forEachInTree(this, [root, running](Action* a) {
        if (running)
            a->_runningRoot = root;
        else if (a->_runningRoot == root)
            a->_runningRoot = nullptr;
        return true;
    });
}

bool Action::copySharedInnerActions()
{
    if (_runningRoot) return false;
    if (!getInnerActionAt(0)) return true;
    std::vector<Action*> stack{this};
    std::unordered_set<const Action*> seen;
    while (!stack.empty()) {
        Action* a = stack.back();
        stack.pop_back();
        if (!seen.insert(a).second) continue;
        for (size_t i = 0; Action* inner = a->getInnerActionAt(i); ++i) {
            if (!inner->_runningRoot) {
                stack.push_back(inner);
                continue;
            }
            Action* copy = copyInner(inner, false, "ActionManager::addAction");
            if (!copy || !a->setInnerActionAt(i, copy)) return false;
        }
    }
    return true;
}

size_t Action::countTreeActions(size_t most) const
{
    // Most actions run hold none: no walk for them.
    if (!getInnerActionAt(0)) return 1;
    // Each action once, after its inner ones, without recursion. A count of 0 marks an action
    // whose inner ones are being counted: met again below itself, the tree holds itself.
    std::unordered_map<const Action*, size_t> counts;
    std::vector<const Action*> stack{this};
    while (!stack.empty()) {
        const Action* a = stack.back();
        const auto found = counts.find(a);
        if (found == counts.end()) {
            counts.emplace(a, 0);
            for (size_t i = 0; const Action* inner = a->getInnerActionAt(i); ++i) {
                const auto known = counts.find(inner);
                if (known == counts.end())
                    stack.push_back(inner);
                else if (known->second == 0)
                    return most + 1;
            }
            continue;
        }
        stack.pop_back();
        if (found->second != 0) continue;
        size_t count = 1;
        for (size_t i = 0; const Action* inner = a->getInnerActionAt(i); ++i)
            count = std::min(most + 1, count + counts.find(inner)->second);
        counts[a] = count;
    }
    return counts[this];
}

namespace {
// How many copies of trees are under way on this thread: the outermost counts.
thread_local int t_copyDepth = 0;

void logCopyPastBound(const char* method)
{
    logError("%s: the copy would hold more than %zu actions, each counted as often as its tree holds it", method,
             Action::kMostTreeActions);
}
} // namespace

Action::CopyScope::CopyScope(const Action* tree, const char* method) : _method(method), _outermost(t_copyDepth == 0)
{
    ++t_copyDepth;
    if (_outermost && tree->countTreeActions() > kMostTreeActions) {
        logCopyPastBound(method);
        _fits = false;
    }
}

Action::CopyScope::~CopyScope()
{
    --t_copyDepth;
}

Action* Action::CopyScope::made(Action* copy) const
{
    if (!_outermost || !copy || copy->countTreeActions() <= kMostTreeActions) return copy;
    logCopyPastBound(_method);
    return nullptr;
}

Action* Action::copyInner(const Action* inner, bool reversed, const char* method)
{
    if (!inner) return nullptr;
    CopyScope scope(inner, method);
    if (!scope.fits()) return nullptr;
    return scope.made(reversed ? inner->reverse() : inner->clone());
}

bool Action::runningTreeWithinBound(const char* method) const
{
    if (!_runningRoot || _runningRoot->countTreeActions() <= kMostTreeActions) return true;
    logError("%s: the running action would run more than %zu actions, each counted as often as its tree holds it",
             method, kMostTreeActions);
    return false;
}

bool Action::setInnerActionAt(size_t /*index*/, Action* /*inner*/)
{
    return false;
}

Action* Action::innerToTake(Action* inner, const char* method) const
{
    if (!inner) {
        logError("%s: action must be non-null", method);
        return nullptr;
    }
    bool holdsThis = false;
    bool runsElsewhere = false;
    Action* root = _runningRoot;
    forEachInTree(inner, [&](Action* a) {
        holdsThis = holdsThis || a == this;
        // A container that does not run takes it as it is: a manager copies it when it starts.
        runsElsewhere = runsElsewhere || (root && a->_runningRoot && a->_runningRoot != root);
        return !holdsThis;
    });
    if (holdsThis) {
        logError("%s: an action cannot hold itself", method);
        return nullptr;
    }
    if (!runsElsewhere) return inner;
    Action* copy = copyInner(inner, false, method);
    if (!copy) logError("%s: the action already runs on a node; run a clone of it on another node", method);
    return copy;
}

void Action::innerReplaced(Action* old)
{
    Action* root = _runningRoot;
    if (!root) return;
    // What `old` still shares with the rest of the tree is marked again by the second walk.
    if (old)
        forEachInTree(old, [root](Action* a) {
            if (a->_runningRoot == root) a->_runningRoot = nullptr;
            return true;
        });
    root->markTreeRunning(true);
}

Action::~Action() = default;

std::string Action::getDescription() const
{
    return StringUtils::format("<Action | Tag = %d", _tag);
}

Action* Action::clone() const
{
    return nullptr;
}

Action* Action::reverse() const
{
    return nullptr;
}

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = target;
    _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float /*dt*/) {}

void Action::update(float /*time*/) {}

void ActionInstant::step(float /*dt*/)
{
    update(1.0f);
}

void ActionInstant::update(float /*time*/) {}

bool ActionInterval::initWithDuration(float d)
{
    _duration = d;
    // A zero duration would divide by zero when the time fraction is computed.
    if (_duration == 0.0f) _duration = FLT_EPSILON;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

void ActionInterval::step(float dt)
{
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0f;
    } else {
        _elapsed += dt;
    }

    float divisor = _duration < FLT_EPSILON ? FLT_EPSILON : _duration;
    float t = _elapsed / divisor;

    float updateDt;
    if (t >= 1.0f || std::isnan(t))
        updateDt = 1.0f;
    else if (t <= 0.0f)
        updateDt = 0.0f;
    else
        updateDt = t;
    update(updateDt);
}

void ActionInterval::setAmplitudeRate(float /*amp*/) {}

float ActionInterval::getAmplitudeRate()
{
    return 0.0f;
}

} // namespace talp
