// Ease actions: interval actions that wrap another interval action and feed it
// an eased time fraction (a curve of TweenFunction.h) in place of the linear one.
#pragma once

#include "talp/scene/Action.h"

namespace talp {

// Puts a curve between the clock and one inner interval action, which is driven with a bent time
// fraction. ActionEase holds the inner action, and the classes derived from it add the settings a
// family of curves needs: a rate, an elastic period or four control values. Macros then declare
// the concrete kinds, each with its own create, clone, reverse and update. The constructors are
// protected, so code outside the classes gets its objects from the static create functions.
class ActionEase : public ActionInterval
{
public:
    // Null (and a log line) without an inner action.
    static ActionEase* create(ActionInterval* action);
    ~ActionEase() override;

    // The plain wrapper has no kind of its own to copy or turn round: null.
    ActionEase* clone() const override;
    ActionEase* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;
    virtual ActionInterval* getInnerAction() const { return _inner; }
    // Slot 0 is the only one, so a walk over the inner actions can count up until it gets null.
    // Slot 0 is null too while no inner action is set.
    Action* getInnerActionAt(size_t index) const override { return index == 0 ? _inner : nullptr; }

    // Subclasses with a setting of their own declare a function of the same name, which hides this
    // one.
    bool initWithAction(ActionInterval* action);

protected:
    ActionEase() = default;

    // New, autoreleased copies of the inner action, or null.
    ActionInterval* innerClone() const;
    ActionInterval* innerReverse() const;

    // Takes the general Action type while _inner is an ActionInterval, so not every Action fits
    // the field.
    bool setInnerActionAt(size_t index, Action* inner) override;

    ActionInterval* _inner = nullptr;
};

// Common base of EaseIn, EaseOut and EaseInOut, so the three share one rate field, one accessor
// pair and one init.
class EaseRateAction : public ActionEase
{
public:
    virtual void setRate(float rate) { _rate = rate; }
    virtual float getRate() const { return _rate; }

    // Hides the one-argument initWithAction of ActionEase: a call through this type without a rate
    // does not compile.
    bool initWithAction(ActionInterval* action, float rate);

protected:
    EaseRateAction() = default;

    float _rate = 0.0f;
};

class EaseElastic : public ActionEase
{
public:
    virtual float getPeriod() const { return _period; }
    virtual void setPeriod(float period) { _period = period; }

    // The default argument lets a one-argument call compile, and the call lands here because this
    // name hides the base's. The value 0.3 also stands in the field initializer and in create of
    // the elastic macro, so the three have to change together.
    bool initWithAction(ActionInterval* action, float period = 0.3f);

protected:
    EaseElastic() = default;

    float _period = 0.3f;
};

// Adds no state and no public methods; it gives the bounce kinds a common type that code can test
// for or accept.
class EaseBounce : public ActionEase
{
protected:
    EaseBounce() = default;
};

// An ease whose curve is set by four numbers on the object, not fixed by its class. It declares no
// init of its own, so the one-argument initWithAction of ActionEase applies and the numbers are
// given separately through setBezierParamer.
class EaseBezierAction : public ActionEase
{
public:
    // The control values start as the straight line 0, 1/3, 2/3, 1.
    static EaseBezierAction* create(ActionInterval* action);

    EaseBezierAction* clone() const override;
    // The control values in reverse order.
    ActionEase* reverse() const override;
    void update(float time) override;
    // Order matters: on a Bezier curve p0 is the value at the start and p3 the value at the end,
    // while p1 and p2 bend the way between them.
    virtual void setBezierParamer(float p0, float p1, float p2, float p3);

protected:
    EaseBezierAction() = default;

    // As control values of a cubic Bezier curve, these defaults give back the time itself: at 0.5
    // the four terms are 0 + 0.125 + 0.25 + 0.125 = 0.5.
    float _p0 = 0.0f;
    // The division has to be in floats, as 1 / 3 in integers is 0.
    float _p1 = 1.0f / 3.0f;
    float _p2 = 2.0f / 3.0f;
    float _p3 = 1.0f;
};

// The concrete kinds differ only in their curve and in the kind their reverse makes.
#define TALP_DECLARE_EASE(Name, Base)                                                                                  \
    class Name : public Base                                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        static Name* create(ActionInterval* action);                                                                   \
        Name* clone() const override;                                                                                  \
        ActionEase* reverse() const override;                                                                          \
        void update(float time) override;                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        Name() = default;                                                                                              \
    };

// The body is one spliced line, so a // comment inside it would swallow everything that follows.
// The expansion ends in its own semicolon, and uses are written without one.
#define TALP_DECLARE_EASE_RATE(Name)                                                                                   \
    class Name : public EaseRateAction                                                                                 \
    {                                                                                                                  \
    public:                                                                                                            \
        static Name* create(ActionInterval* action, float rate);                                                       \
        Name* clone() const override;                                                                                  \
        ActionEase* reverse() const override;                                                                          \
        void update(float time) override;                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        Name() = default;                                                                                              \
    };

// As in the other two macros, clone returns the concrete type but reverse only ActionEase, which
// leaves a kind free to reverse into a different class.
#define TALP_DECLARE_EASE_ELASTIC(Name)                                                                                \
    class Name : public EaseElastic                                                                                    \
    {                                                                                                                  \
    public:                                                                                                            \
        static Name* create(ActionInterval* action, float period = 0.3f);                                              \
        Name* clone() const override;                                                                                  \
        ActionEase* reverse() const override;                                                                          \
        void update(float time) override;                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        Name() = default;                                                                                              \
    };

// A new kind needs a line here plus definitions of create, clone, reverse and update, which the
// macros only declare.
TALP_DECLARE_EASE_RATE(EaseIn)
TALP_DECLARE_EASE_RATE(EaseOut)
TALP_DECLARE_EASE_RATE(EaseInOut)

TALP_DECLARE_EASE(EaseExponentialIn, ActionEase)
TALP_DECLARE_EASE(EaseExponentialOut, ActionEase)
TALP_DECLARE_EASE(EaseExponentialInOut, ActionEase)
TALP_DECLARE_EASE(EaseSineIn, ActionEase)
TALP_DECLARE_EASE(EaseSineOut, ActionEase)
TALP_DECLARE_EASE(EaseSineInOut, ActionEase)

TALP_DECLARE_EASE_ELASTIC(EaseElasticIn)
TALP_DECLARE_EASE_ELASTIC(EaseElasticOut)
TALP_DECLARE_EASE_ELASTIC(EaseElasticInOut)

TALP_DECLARE_EASE(EaseBounceIn, EaseBounce)
TALP_DECLARE_EASE(EaseBounceOut, EaseBounce)
TALP_DECLARE_EASE(EaseBounceInOut, EaseBounce)

TALP_DECLARE_EASE(EaseBackIn, ActionEase)
TALP_DECLARE_EASE(EaseBackOut, ActionEase)
TALP_DECLARE_EASE(EaseBackInOut, ActionEase)

TALP_DECLARE_EASE(EaseQuadraticActionIn, ActionEase)
TALP_DECLARE_EASE(EaseQuadraticActionOut, ActionEase)
TALP_DECLARE_EASE(EaseQuadraticActionInOut, ActionEase)
TALP_DECLARE_EASE(EaseQuarticActionIn, ActionEase)
TALP_DECLARE_EASE(EaseQuarticActionOut, ActionEase)
TALP_DECLARE_EASE(EaseQuarticActionInOut, ActionEase)
TALP_DECLARE_EASE(EaseQuinticActionIn, ActionEase)
TALP_DECLARE_EASE(EaseQuinticActionOut, ActionEase)
TALP_DECLARE_EASE(EaseQuinticActionInOut, ActionEase)
TALP_DECLARE_EASE(EaseCircleActionIn, ActionEase)
TALP_DECLARE_EASE(EaseCircleActionOut, ActionEase)
TALP_DECLARE_EASE(EaseCircleActionInOut, ActionEase)
TALP_DECLARE_EASE(EaseCubicActionIn, ActionEase)
TALP_DECLARE_EASE(EaseCubicActionOut, ActionEase)
TALP_DECLARE_EASE(EaseCubicActionInOut, ActionEase)

#undef TALP_DECLARE_EASE
#undef TALP_DECLARE_EASE_RATE
#undef TALP_DECLARE_EASE_ELASTIC

} // namespace talp
