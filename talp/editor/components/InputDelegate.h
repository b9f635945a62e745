// Switches touch, accelerometer and keyboard input on and off for the class that inherits it:
// each switch registers or removes one listener whose callbacks reach the virtual hooks below.
#pragma once

#include <vector>

#include "talp/scene/EventKeyboard.h"

namespace talp {
class Acceleration;
class Event;
class EventListener;
class Touch;
} // namespace talp

namespace studio {

class InputDelegate
{
public:
    enum TouchMode
    {
        kAllAtOnce = 0,
        kOneByOne = 1
    };

    virtual ~InputDelegate();

    virtual bool isTouchEnabled() const { return _touchEnabled; }
    virtual void setTouchEnabled(bool value);
    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool value);
    virtual bool isKeypadEnabled() const { return _keypadEnabled; }
    virtual void setKeypadEnabled(bool value);
    virtual void setTouchMode(int mode);
    virtual int getTouchMode() const { return _touchMode; }
    virtual void setTouchPriority(int priority);
    virtual int getTouchPriority() const { return _touchPriority; }

    // Inert hooks that no listener calls.
    virtual void inertHook1() {}
    virtual bool inertHook2() { return false; }
    virtual void inertHook3() {}
    virtual void inertHook4() {}
    virtual void inertHook5() {}
    virtual void inertHook6() {}
    virtual void inertHook7() {}
    virtual void inertHook8() {}
    virtual void inertHook9() {}

    virtual void onAcceleration(talp::Acceleration* /*acc*/, talp::Event* /*event*/) {}
    virtual void onKeyPressed(talp::EventKeyboard::KeyCode /*keyCode*/, talp::Event* /*event*/) {}
    virtual void onKeyReleased(talp::EventKeyboard::KeyCode /*keyCode*/, talp::Event* /*event*/) {}
    virtual bool onTouchBegan(talp::Touch* /*touch*/, talp::Event* /*event*/) { return true; }
    virtual void onTouchMoved(talp::Touch* /*touch*/, talp::Event* /*event*/) {}
    virtual void onTouchEnded(talp::Touch* /*touch*/, talp::Event* /*event*/) {}
    virtual void onTouchCancelled(talp::Touch* /*touch*/, talp::Event* /*event*/) {}
    virtual void onTouchesBegan(const std::vector<talp::Touch*>& /*touches*/, talp::Event* /*event*/) {}
    virtual void onTouchesMoved(const std::vector<talp::Touch*>& /*touches*/, talp::Event* /*event*/) {}
    virtual void onTouchesEnded(const std::vector<talp::Touch*>& /*touches*/, talp::Event* /*event*/) {}
    virtual void onTouchesCancelled(const std::vector<talp::Touch*>& /*touches*/, talp::Event* /*event*/) {}

protected:
    InputDelegate();

    bool _touchEnabled = false;
    talp::EventListener* _touchListener = nullptr;
    bool _accelerometerEnabled = false;
    talp::EventListener* _accelerometerListener = nullptr;
    bool _keypadEnabled = false;
    talp::EventListener* _keyboardListener = nullptr;
    int _touchPriority = -1;
    int _touchMode = kAllAtOnce;
};

} // namespace studio
