// A rotary knob: a track, a radial progress timer showing the value and a thumb
// turned with it; dragging around the centre changes the value by the angle swept.
#pragma once

#include "talp/extensions/Control.h"

#include <string>

namespace talp {

// Names are enough here, because the class only holds and passes pointers to these types.
class ProgressTimer;
class Sprite;

namespace extension {

class ControlPotentiometer : public Control
{
public:
    // Returns an autoreleased knob, or null when one of the three images cannot be loaded.
    static ControlPotentiometer* create(const std::string& backgroundFile, const std::string& progressFile,
                                        const std::string& thumbFile);
    // Gives the thumb the timer's position at the time of the call, so place the timer beforehand.
    // It returns false if an argument is null, and otherwise sets the range to 0 to 1 with the
    // value at 0.
    bool initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite, ProgressTimer* progressTimer,
                                                       Sprite* thumbSprite);

    // Needs an initialised knob, since it writes straight to the timer and the thumb.
    void setValue(float value);
    float getValue() const { return _value; }
    void setMinimumValue(float minimumValue);
    float getMinimumValue() const { return _minimumValue; }
    void setMaximumValue(float maximumValue);
    float getMaximumValue() const { return _maximumValue; }

    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    // Only replaces the held pointer. The old sprite stays a child and the new one is not added,
    // so the caller has to change the node tree as well.
    virtual void setThumbSprite(Sprite* sprite);
    virtual ProgressTimer* getProgressTimer() const { return _progressTimer; }
    // The timer's position is also the centre for hit tests and angles, so a replacement moves
    // both.
    virtual void setProgressTimer(ProgressTimer* timer);
    virtual const Vec2& getPreviousLocation() const { return _previousLocation; }
    virtual void setPreviousLocation(const Vec2& location) { _previousLocation = location; }

    void setEnabled(bool enabled) override;
    bool isTouchInside(Touch* touch) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    float distanceBetweenPointAndPoint(const Vec2& point1, const Vec2& point2);
    // Returns the angle of line A minus that of line B, without wrapping it to a half turn.
    float angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(const Vec2& beginLineA,
                                                                             const Vec2& endLineA,
                                                                             const Vec2& beginLineB,
                                                                             const Vec2& endLineB);
    void potentiometerBegan(const Vec2& location);
    void potentiometerMoved(const Vec2& location);
    void potentiometerEnded(const Vec2& location);

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlPotentiometer() = default;

protected:
    ~ControlPotentiometer() override;

    // All three are 0 until initialisation, an empty range that setValue cannot divide by.
    float _value = 0;
    float _minimumValue = 0;
    float _maximumValue = 0;
    Sprite* _thumbSprite = nullptr;
    ProgressTimer* _progressTimer = nullptr;
    // The last touch point of the current drag, written at touch-down and after each move.
    Vec2 _previousLocation;
};

} // namespace extension
} // namespace talp
