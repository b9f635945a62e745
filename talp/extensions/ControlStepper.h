// Minus and plus halves that step a value between bounds; holding a half repeats
// the step, slowly at first, and the value may wrap around at the ends.
#pragma once

#include "talp/extensions/Control.h"

namespace talp {

class Label;
class Sprite;

namespace extension {

class ControlStepper : public Control
{
public:
    enum class Part
    {
        MINUS = 0,
        PLUS = 1,
        // No half is active: the finger is outside, or the half under it has reached its bound.
        // The timer may still tick, but update then changes nothing.
        NONE = 2,
    };

    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);
    // Resets the bounds to 0..100, the step to 1 and wrapping to off, so settings made before it
    // are lost.
    bool initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite);

    // Sends VALUE_CHANGED as a side effect, because it reapplies the present value.
    virtual void setWraps(bool wraps);
    virtual void setMinimumValue(double minimumValue);
    virtual void setMaximumValue(double maximumValue);
    virtual void setValue(double value);
    virtual double getValue() const { return _value; }
    // Used from the next step on; the minus half subtracts it and the plus half adds it.
    virtual void setStepValue(double stepValue) { _stepValue = stepValue; }
    // With send false the value and sign colours change silently.
    virtual void setValueWithSendingEvent(double value, bool send);
    virtual bool isContinuous() const { return _continuous; }
    virtual Sprite* getMinusSprite() const { return _minusSprite; }
    // Replaces the held reference without adding the sprite as a child or laying it out again.
    virtual void setMinusSprite(Sprite* sprite);
    virtual Sprite* getPlusSprite() const { return _plusSprite; }
    virtual void setPlusSprite(Sprite* sprite);
    virtual Label* getMinusLabel() const { return _minusLabel; }
    virtual void setMinusLabel(Label* label);
    virtual Label* getPlusLabel() const { return _plusLabel; }
    virtual void setPlusLabel(Label* label);

    void setContinuous(bool continuous) { _continuous = continuous; }
    void setAutorepeat(bool autorepeat) { _autorepeat = autorepeat; }
    Part getTouchedPart() const { return _touchedPart; }

    // The timer callback, meant to run between startAutorepeat and stopAutorepeat.
    void update(float dt) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void startAutorepeat();
    void stopAutorepeat();
    // Takes a point in the stepper's own space and needs both sprites to be set.
    void updateLayoutUsingTouchLocation(const Vec2& location);

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlStepper() = default;

protected:
    ~ControlStepper() override;

    double _value = 0;
    // Decides whether repeats report each step.
    bool _continuous = false;
    bool _autorepeat = false;
    bool _wraps = false;
    double _minimumValue = 0;
    double _maximumValue = 0;
    double _stepValue = 0;
    // Whether the finger was inside at the last touch event; onTouchMoved uses it to notice a
    // return.
    bool _touchInsideFlag = false;
    Part _touchedPart = Part::NONE;
    // Ticks since the hold began or the finger came back, which sets the pace of the repeat.
    int _autorepeatCount = 0;
    Sprite* _minusSprite = nullptr;
    Sprite* _plusSprite = nullptr;
    Label* _minusLabel = nullptr;
    Label* _plusLabel = nullptr;
};

} // namespace extension
} // namespace talp
