// A square tinted with the hue; its slider gives the saturation and the brightness.
// Its sprites live on a target node.
#pragma once

#include "talp/extensions/Control.h"
#include "talp/extensions/ControlUtils.h"

namespace talp {

class Sprite;

namespace extension {

class ControlSaturationBrightnessPicker : public Control
{
public:
    static ControlSaturationBrightnessPicker* create(Node* target, const Vec2& pos);

    virtual float getSaturation() const { return _saturation; }
    virtual float getBrightness() const { return _brightness; }
    virtual Sprite* getBackground() const { return _background; }
    virtual Sprite* getOverlay() const { return _overlay; }
    virtual Sprite* getShadow() const { return _shadow; }
    virtual Sprite* getSlider() const { return _slider; }
    virtual Vec2 getStartPos() const { return _startPos; }
    virtual bool initWithTargetAndPos(Node* target, const Vec2& pos);
    virtual void updateWithHSV(HSV hsv);
    virtual void updateDraggerWithHSV(HSV hsv);

    int getBoxPos() const { return _boxPos; }
    int getBoxSize() const { return _boxSize; }

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

    void updateSliderPosition(Vec2 location);
    bool checkSliderPosition(const Vec2& location);

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlSaturationBrightnessPicker() = default;

protected:
    ~ControlSaturationBrightnessPicker() override;

    float _saturation = 0;
    float _brightness = 0;
    Sprite* _background = nullptr;
    Sprite* _overlay = nullptr;
    Sprite* _shadow = nullptr;
    Sprite* _slider = nullptr;
    Vec2 _startPos;
    int _boxPos = 0;
    int _boxSize = 0;
};

} // namespace extension
} // namespace talp
