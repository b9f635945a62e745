// A ring whose slider gives the hue in degrees. Its sprites live on a target node.
#pragma once

#include "talp/extensions/Control.h"

namespace talp {

class Sprite;

namespace extension {

class ControlHuePicker : public Control
{
public:
    static ControlHuePicker* create(Node* target, const Vec2& pos);

    virtual bool initWithTargetAndPos(Node* target, const Vec2& pos);
    virtual float getHue() const { return _hue; }
    virtual void setHue(float hueValue);
    virtual float getHuePercentage() const { return _huePercentage; }
    virtual void setHuePercentage(float hueValueInPercent);
    virtual Sprite* getBackground() const { return _background; }
    virtual void setBackground(Sprite* sprite);
    virtual Sprite* getSlider() const { return _slider; }
    virtual void setSlider(Sprite* sprite);
    virtual Vec2 getStartPos() const { return _startPos; }

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;

    void updateSliderPosition(const Vec2& location);
    bool checkSliderPosition(const Vec2& location);

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlHuePicker() = default;

protected:
    ~ControlHuePicker() override;

    float _hue = 0;
    float _huePercentage = 0;
    Sprite* _background = nullptr;
    Sprite* _slider = nullptr;
    Vec2 _startPos;
};

} // namespace extension
} // namespace talp
