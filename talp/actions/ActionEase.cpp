/*
 * Bends the time of another action: an ease holds one inner action, runs for the same duration and
 * passes each time through a curve before handing it to the inner update. ActionEase does the
 * shared work of owning, starting and stopping the inner action, and by itself passes the time on
 * unchanged. The concrete kinds differ mainly in their curve and in what their reverse builds, so
 * three macros write out their methods, for curves with no parameter, with a rate and with a
 * period. Copies are built from the inside out: first the inner action is cloned or reversed, then
 * a new ease is put round it.
 */
#include "talp/actions/ActionEase.h"

#include <new>

#include "talp/actions/ActionSupport.h"
#include "talp/actions/TweenFunction.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"

namespace talp {

namespace {

// Autoreleases a newly made ease action, or deletes it when it could not be made.
template <typename T> T* finishEase(T* ease, bool initialised)
{
    // The callers compute the flag as "ease && ease->init...", so a failed allocation arrives here
    // as null and false; deleting null does nothing.
    if (ease && initialised) {
        ease->autorelease();
        return ease;
    }
    delete ease;
    return nullptr;
}

} // namespace

ActionEase* ActionEase::create(ActionInterval* action)
{
    auto* ease = new (std::nothrow) ActionEase();
    return finishEase(ease, ease && ease->initWithAction(action));
}

ActionEase::~ActionEase()
{
    // Gives back the reference taken in initWithAction.
    TP_SAFE_RELEASE(_inner);
}

bool ActionEase::setInnerActionAt(size_t index, Action* inner)
{
    // There is a single inner action, so any index but 0 returns false before _inner is touched.
    return index == 0 && detail::putInner(_inner, inner);
}

bool ActionEase::initWithAction(ActionInterval* action)
{
    // The other methods use _inner without a null check and rely on this refusal: an ease from one
    // of the create functions has an inner action.
    if (!action) {
        return refuse("ActionEase: an ease action needs an inner action");
    }
    // The ease lasts as long as its inner action. This comes before any change to _inner, so a
    // failure leaves the earlier inner action in place.
    if (!initWithDuration(action->getDuration())) return false;
    // Retained before the old one is released, so that passing the action already held does not
    // destroy it.
    action->retain();
    TP_SAFE_RELEASE(_inner);
    _inner = action;
    return true;
}

ActionEase* ActionEase::clone() const
{
    // The plain ease has no copy of its own to offer; the concrete kinds override this. Code that
    // holds an ActionEase pointer must be ready for null.
    return nullptr;
}

ActionEase* ActionEase::reverse() const
{
    // Null for the same reason as in clone.
    return nullptr;
}

void ActionEase::startWithTarget(Node* target)
{
    // The base goes first, because the inner action is started with the _target that the base
    // start sets.
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(_target);
}

void ActionEase::stop()
{
    // The reverse of the start order: the inner action stops while this one still counts as
    // started.
    _inner->stop();
    ActionInterval::stop();
}

void ActionEase::update(float time)
{
    // The point where the kinds differ: their overrides put a curve round the time here.
    _inner->update(time);
}

ActionInterval* ActionEase::innerClone() const
{
    // The cast gives null for a missing copy and for one that is not an ActionInterval. The create
    // function that receives it then fails in initWithAction, so the clone of the whole ease comes
    // out as null rather than half built.
    return dynamic_cast<ActionInterval*>(copyInner(_inner, false, "Action::clone"));
}

ActionInterval* ActionEase::innerReverse() const
{
    // As in innerClone, with the flag asking for the reversed inner action; a null result makes
    // the reverse of the ease null as well.
    return dynamic_cast<ActionInterval*>(copyInner(_inner, true, "Action::reverse"));
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate)
{
    if (!ActionEase::initWithAction(action)) return false;
    // Stored only once the base has accepted the inner action. The rate itself is not checked
    // here; the curve receives it as given.
    _rate = rate;
    return true;
}

bool EaseElastic::initWithAction(ActionInterval* action, float period)
{
    if (!ActionEase::initWithAction(action)) return false;
    // Handed to the curve on every update, and passed on unchanged by both clone and reverse.
    _period = period;
    return true;
}

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    auto* ease = new (std::nothrow) EaseBezierAction();
    return finishEase(ease, ease && ease->initWithAction(action));
}

EaseBezierAction* EaseBezierAction::clone() const
{
    return copyTree<EaseBezierAction>("Action::clone", [this] {
        EaseBezierAction* copy = EaseBezierAction::create(innerClone());
        // create takes only the inner action, so the four control values have to be copied
        // separately; without this the copy would run on its defaults.
        if (copy) copy->setBezierParamer(_p0, _p1, _p2, _p3);
        return copy;
    });
}

ActionEase* EaseBezierAction::reverse() const
{
    return copyTree<ActionEase>("Action::reverse", [this] {
        EaseBezierAction* reversed = EaseBezierAction::create(innerReverse());
        if (reversed) reversed->setBezierParamer(_p3, _p2, _p1, _p0);
        return reversed;
    });
}

void EaseBezierAction::update(float time)
{
    // The four values are read on each update, so a change through setBezierParamer during a run
    // acts from the next step.
    _inner->update(curveBezier(_p0, _p1, _p2, _p3, time));
}

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3)
{
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

// Writes create, clone, reverse and update for an ease whose curve takes only the time. Reversed
// is the class that reverse builds; it may be defined further down, as only its declaration is
// needed here. That is also why reverse returns ActionEase: the result can be of another class
// than Name. The curve's result goes to the inner action without clamping. Line comments must stay
// out of the body, since the backslashes would join the following lines to them.
#define TALP_DEFINE_EASE(Name, Curve, Reversed)                                                                        \
    Name* Name::create(ActionInterval* action)                                                                         \
    {                                                                                                                  \
        auto* ease = new (std::nothrow) Name();                                                                        \
        return finishEase(ease, ease && ease->initWithAction(action));                                                 \
    }                                                                                                                  \
    Name* Name::clone() const                                                                                          \
    {                                                                                                                  \
        return copyTree<Name>("Action::clone", [this] { return Name::create(innerClone()); });                         \
    }                                                                                                                  \
    ActionEase* Name::reverse() const                                                                                  \
    {                                                                                                                  \
        return copyTree<ActionEase>("Action::reverse", [this] { return Reversed::create(innerReverse()); });           \
    }                                                                                                                  \
    void Name::update(float time)                                                                                      \
    {                                                                                                                  \
        _inner->update(Curve(time));                                                                                   \
    }

// The same four methods for curves with a rate. Here the class stays the same when reversed and
// only the rate may change. ReversedRate is an expression pasted into reverse, so it can use the
// member _rate and is evaluated at each call: with 1.0f / _rate, a rate of 2 becomes 0.5, and
// reversing again gives 2.
#define TALP_DEFINE_EASE_RATE(Name, Curve, ReversedRate)                                                               \
    Name* Name::create(ActionInterval* action, float rate)                                                             \
    {                                                                                                                  \
        auto* ease = new (std::nothrow) Name();                                                                        \
        return finishEase(ease, ease && ease->initWithAction(action, rate));                                           \
    }                                                                                                                  \
    Name* Name::clone() const                                                                                          \
    {                                                                                                                  \
        return copyTree<Name>("Action::clone", [this] { return Name::create(innerClone(), _rate); });                  \
    }                                                                                                                  \
    ActionEase* Name::reverse() const                                                                                  \
    {                                                                                                                  \
        return copyTree<ActionEase>("Action::reverse", [this] { return Name::create(innerReverse(), ReversedRate); }); \
    }                                                                                                                  \
    void Name::update(float time)                                                                                      \
    {                                                                                                                  \
        _inner->update(Curve(time, _rate));                                                                            \
    }

// The same four methods for curves with a period. Unlike the rate kinds, these change the class
// when reversed and keep the parameter, so an ease with period 0.3 yields its counterpart with
// period 0.3.
#define TALP_DEFINE_EASE_ELASTIC(Name, Curve, Reversed)                                                                \
    Name* Name::create(ActionInterval* action, float period)                                                           \
    {                                                                                                                  \
        auto* ease = new (std::nothrow) Name();                                                                        \
        return finishEase(ease, ease && ease->initWithAction(action, period));                                         \
    }                                                                                                                  \
    Name* Name::clone() const                                                                                          \
    {                                                                                                                  \
        return copyTree<Name>("Action::clone", [this] { return Name::create(innerClone(), _period); });                \
    }                                                                                                                  \
    ActionEase* Name::reverse() const                                                                                  \
    {                                                                                                                  \
        return copyTree<ActionEase>("Action::reverse", [this] { return Reversed::create(innerReverse(), _period); });  \
    }                                                                                                                  \
    void Name::update(float time)                                                                                      \
    {                                                                                                                  \
        _inner->update(Curve(time, _period));                                                                          \
    }

// Each use defines the methods of one class, which must already be declared with them; a second
// use for the same class would be a duplicate definition. No semicolon is needed, as the expansion
// ends with a function body. In the exponential, sine, elastic, bounce and back groups, In and Out
// name each other, so reversing twice returns to the first class, while InOut names itself. When
// adding such a pair, set both directions, or a double reverse ends on a different curve.
TALP_DEFINE_EASE_RATE(EaseIn, curveRateIn, 1.0f / _rate)
TALP_DEFINE_EASE_RATE(EaseOut, curveRateOut, 1.0f / _rate)
TALP_DEFINE_EASE_RATE(EaseInOut, curveRateInOut, _rate)

TALP_DEFINE_EASE(EaseExponentialIn, curveExpoIn, EaseExponentialOut)
TALP_DEFINE_EASE(EaseExponentialOut, curveExpoOut, EaseExponentialIn)
TALP_DEFINE_EASE(EaseExponentialInOut, curveExpoInOut, EaseExponentialInOut)
TALP_DEFINE_EASE(EaseSineIn, curveSineIn, EaseSineOut)
TALP_DEFINE_EASE(EaseSineOut, curveSineOut, EaseSineIn)
TALP_DEFINE_EASE(EaseSineInOut, curveSineInOut, EaseSineInOut)

TALP_DEFINE_EASE_ELASTIC(EaseElasticIn, curveElasticIn, EaseElasticOut)
TALP_DEFINE_EASE_ELASTIC(EaseElasticOut, curveElasticOut, EaseElasticIn)
TALP_DEFINE_EASE_ELASTIC(EaseElasticInOut, curveElasticInOut, EaseElasticInOut)

TALP_DEFINE_EASE(EaseBounceIn, curveBounceIn, EaseBounceOut)
TALP_DEFINE_EASE(EaseBounceOut, curveBounceOut, EaseBounceIn)
TALP_DEFINE_EASE(EaseBounceInOut, curveBounceInOut, EaseBounceInOut)

TALP_DEFINE_EASE(EaseBackIn, curveBackIn, EaseBackOut)
TALP_DEFINE_EASE(EaseBackOut, curveBackOut, EaseBackIn)
TALP_DEFINE_EASE(EaseBackInOut, curveBackInOut, EaseBackInOut)

// These kinds keep their own curve when reversed.
TALP_DEFINE_EASE(EaseQuadraticActionIn, curveQuadIn, EaseQuadraticActionIn)
TALP_DEFINE_EASE(EaseQuadraticActionOut, curveQuadOut, EaseQuadraticActionOut)
TALP_DEFINE_EASE(EaseQuadraticActionInOut, curveQuadInOut, EaseQuadraticActionInOut)
TALP_DEFINE_EASE(EaseQuarticActionIn, curveQuartIn, EaseQuarticActionIn)
TALP_DEFINE_EASE(EaseQuarticActionOut, curveQuartOut, EaseQuarticActionOut)
TALP_DEFINE_EASE(EaseQuarticActionInOut, curveQuartInOut, EaseQuarticActionInOut)
TALP_DEFINE_EASE(EaseQuinticActionIn, curveQuintIn, EaseQuinticActionIn)
TALP_DEFINE_EASE(EaseQuinticActionOut, curveQuintOut, EaseQuinticActionOut)
TALP_DEFINE_EASE(EaseQuinticActionInOut, curveQuintInOut, EaseQuinticActionInOut)
TALP_DEFINE_EASE(EaseCircleActionIn, curveCircIn, EaseCircleActionIn)
TALP_DEFINE_EASE(EaseCircleActionOut, curveCircOut, EaseCircleActionOut)
TALP_DEFINE_EASE(EaseCircleActionInOut, curveCircInOut, EaseCircleActionInOut)
TALP_DEFINE_EASE(EaseCubicActionIn, curveCubicIn, EaseCubicActionIn)
TALP_DEFINE_EASE(EaseCubicActionOut, curveCubicOut, EaseCubicActionOut)
TALP_DEFINE_EASE(EaseCubicActionInOut, curveCubicInOut, EaseCubicActionInOut)

} // namespace talp
