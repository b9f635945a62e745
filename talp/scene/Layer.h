// A full-window container node that can receive touches (one by one or all at
// once), keys and accelerometer samples through listeners bound to it, and
// hands them to the script engine when the layer belongs to a script.
#pragma once

#include <vector>

#include "talp/scene/EventKeyboard.h"
#include "talp/scene/Node.h"

namespace talp {

class Acceleration;
class Event;
class EventListener;
class Touch;

// Subclasses handle input by overriding the handler methods; which set of touch handlers is called
// depends on the touch mode. Input is off until it is enabled through the setters.
class Layer : public Node
{
public:
    // setTouchMode takes a plain int, and any value other than ALL_AT_ONCE is handled as
    // ONE_BY_ONE.
    enum TouchMode
    {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    static Layer* create();

    // Called in ONE_BY_ONE mode. The result goes back to the dispatcher as the answer whether this
    // layer takes the touch.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    // The list versions are called in ALL_AT_ONCE mode, the default.
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onAcceleration(Acceleration* acc, Event* event);

    virtual bool isTouchEnabled() const { return _touchEnabled; }
    virtual void setTouchEnabled(bool enabled);
    virtual void setTouchMode(int mode);
    virtual int getTouchMode() const { return _touchMode; }
    virtual void setSwallowsTouches(bool swallowsTouches);
    virtual bool isSwallowsTouches() const { return _swallowsTouches; }
    virtual bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    virtual void setAccelerometerEnabled(bool enabled);
    virtual void setAccelerometerInterval(double interval);
    virtual bool isKeyboardEnabled() const { return _keyboardEnabled; }
    virtual void setKeyboardEnabled(bool enabled);
    virtual void onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
    virtual void onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event);
    // The keypad pair is another name for the keyboard switch: both share one flag and one
    // listener.
    virtual bool isKeypadEnabled() const { return _keyboardEnabled; }
    virtual void setKeypadEnabled(bool enabled) { setKeyboardEnabled(enabled); }

    std::string getDescription() const override;
    bool init() override;

    EventListener* getTouchListener() const { return _touchListener; }

protected:
    // Protected, so outside code goes through create(), which also runs init().
    Layer();
    ~Layer() override = default;

    bool _touchEnabled = false;
    bool _accelerometerEnabled = false;
    bool _keyboardEnabled = false;
    // Null while the matching input is off. The layer neither retains nor releases these three; it
    // relies on the dispatcher to keep a registered listener alive.
    EventListener* _touchListener = nullptr;
    EventListener* _keyboardListener = nullptr;
    EventListener* _accelerationListener = nullptr;
    int _touchMode = ALL_AT_ONCE;
    // Takes effect in ONE_BY_ONE mode alone.
    bool _swallowsTouches = true;
};

} // namespace talp
