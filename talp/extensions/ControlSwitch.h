// An on/off switch: a tap toggles it, a drag sets it by where the finger is released.
#pragma once

#include "talp/extensions/Control.h"

namespace talp {

class Label;
class Sprite;

namespace extension {

class ControlSwitchSprite;

class ControlSwitch : public Control
{
public:
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                 Label* onLabel, Label* offLabel);
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);

    void setOn(bool isOn);
    void setOn(bool isOn, bool animated);
    bool isOn() const { return _on; }
    bool hasMoved() const { return _moved; }
    Vec2 locationFromTouch(Touch* touch);
    ControlSwitchSprite* getSwitchSprite() const { return _switchSprite; }

    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlSwitch() = default;

protected:
    ~ControlSwitch() override;

    ControlSwitchSprite* _switchSprite = nullptr;
    float _initialTouchXPosition = 0;
    bool _moved = false;
    bool _on = false;
};

} // namespace extension
} // namespace talp
