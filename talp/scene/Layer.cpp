/*
 * Turns input events into virtual calls on a full-window node, and those into script events. Each
 * enable setter creates a listener whose lambdas call the handler methods and registers it with
 * the event dispatcher; disabling removes it again. A subclass can override the handlers to treat
 * input itself; most defaults pack their arguments into a record and pass it through sendToScript
 * when the layer's script type calls for it. The touch mode and swallow flag are read when the
 * touch listener is built, so changing either rebuilds it.
 */
#include "talp/scene/Layer.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/Device.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerAcceleration.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerTouch.h"

namespace talp {

namespace {

// Wraps the arguments in an event record on the stack, so the engine is given a pointer that is
// valid during the call only. Returns 0 without an engine, which onTouchBegan turns into false.
int sendToScript(int kind, ScriptCallRecord* args)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return 0;
    ScriptEventRecord record(kind, args);
    return engine->sendEvent(&record);
}

} // namespace

Layer::Layer()
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Vec2(0.5f, 0.5f));
}

Layer* Layer::create()
{
    auto* layer = new Layer();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    layer->release();
    return nullptr;
}

bool Layer::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    return StringUtils::format("<Layer | Tag = %d>", _tag);
}

void Layer::setTouchEnabled(bool enabled)
{
    // Returning on an unchanged value keeps a second call from registering another listener. It is
    // also why the mode setters switch off before they switch on.
    if (_touchEnabled == enabled) return;
    _touchEnabled = enabled;
    if (enabled) {
        if (_touchListener) return;
        if (_touchMode == ALL_AT_ONCE) {
            auto* listener = EventListenerTouchAllAtOnce::create();
            // The lambda holds a plain this pointer, so the listener must not fire once the layer
            // is gone. The handlers are virtual, so a subclass override is what gets called.
            listener->onTouchesBegan = [this](const std::vector<Touch*>& t, Event* e) { onTouchesBegan(t, e); };
            listener->onTouchesMoved = [this](const std::vector<Touch*>& t, Event* e) { onTouchesMoved(t, e); };
            listener->onTouchesEnded = [this](const std::vector<Touch*>& t, Event* e) { onTouchesEnded(t, e); };
            listener->onTouchesCancelled = [this](const std::vector<Touch*>& t, Event* e) { onTouchesCancelled(t, e); };
            _touchListener = listener;
        } else {
            auto* listener = EventListenerTouchOneByOne::create();
            // Only this kind of listener gets the swallow flag; in all-at-once mode the flag is
            // stored but has no effect.
            listener->setSwallowTouches(_swallowsTouches);
            listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
            listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
            listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
            listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
            _touchListener = listener;
        }
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else {
        _eventDispatcher->removeEventListener(_touchListener);
        // Cleared so that the next enabling builds a new listener instead of stopping at the check
        // above.
        _touchListener = nullptr;
    }
}

void Layer::setTouchMode(int mode)
{
    if (_touchMode == mode) return;
    _touchMode = mode;
    // A listener's kind is fixed when it is created, so an active one is removed and built anew.
    // When touch is off, the stored mode waits for the next enabling.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches) return;
    _swallowsTouches = swallowsTouches;
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (enabled == _accelerometerEnabled) return;
    _accelerometerEnabled = enabled;
    Device::setAccelerometerEnabled(enabled);
    // The old listener goes first in both directions, so at most one is registered at a time.
    if (_accelerationListener) _eventDispatcher->removeEventListener(_accelerationListener);
    _accelerationListener = nullptr;
    if (enabled) {
        _accelerationListener =
            EventListenerAcceleration::create([this](Acceleration* acc, Event* e) { onAcceleration(acc, e); });
        _eventDispatcher->addEventListenerWithSceneGraphPriority(_accelerationListener, this);
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // The interval is passed on and not stored: a call made before the accelerometer is enabled,
    // or while the layer is not running, has no effect and must be repeated later.
    if (_accelerometerEnabled && _running) Device::setAccelerometerInterval(static_cast<float>(interval));
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (enabled == _keyboardEnabled) return;
    _keyboardEnabled = enabled;
    if (_keyboardListener) _eventDispatcher->removeEventListener(_keyboardListener);
    _keyboardListener = nullptr;
    if (enabled) {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode k, Event* e) { onKeyPressed(k, e); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode k, Event* e) { onKeyReleased(k, e); };
        _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
        _keyboardListener = listener;
    }
}

bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    // Without a Lua script the touch is claimed; with one, a nonzero script result claims it.
    if (_scriptType != kScriptTypeLua) return true;
    TouchScriptArgs args(kTouchBegan, this, touch, event);
    return sendToScript(kTouchEvent, &args) != 0;
}

void Layer::onTouchMoved(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    TouchScriptArgs args(kTouchMoved, this, touch, event);
    sendToScript(kTouchEvent, &args);
}

void Layer::onTouchEnded(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    TouchScriptArgs args(kTouchEnded, this, touch, event);
    sendToScript(kTouchEvent, &args);
}

void Layer::onTouchCancelled(Touch* touch, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    TouchScriptArgs args(kTouchCancelled, this, touch, event);
    sendToScript(kTouchEvent, &args);
}

void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    // Shares the phase codes with single touches; kTouchesEvent is what tells the engine that a
    // list follows.
    TouchesScriptArgs args(kTouchBegan, this, &touches, event);
    sendToScript(kTouchesEvent, &args);
}

void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    TouchesScriptArgs args(kTouchMoved, this, &touches, event);
    sendToScript(kTouchesEvent, &args);
}

void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    TouchesScriptArgs args(kTouchEnded, this, &touches, event);
    sendToScript(kTouchesEvent, &args);
}

void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event)
{
    if (_scriptType != kScriptTypeLua) return;
    TouchesScriptArgs args(kTouchCancelled, this, &touches, event);
    sendToScript(kTouchesEvent, &args);
}

void Layer::onAcceleration(Acceleration* acc, Event* /*event*/)
{
    // Unlike the touch handlers, this passes samples on for any script type, not just Lua.
    if (_scriptType == kScriptTypeNone) return;
    ObjectScriptArgs args(this, acc);
    sendToScript(kAccelerometerEvent, &args);
}

// Key presses are not sent to scripts; onKeyReleased reports the key when it goes up.
void Layer::onKeyPressed(EventKeyboard::KeyCode /*keyCode*/, Event* /*event*/) {}

void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event* /*event*/)
{
    if (_scriptType == kScriptTypeNone) return;
    KeyScriptArgs args(static_cast<int>(keyCode), this);
    sendToScript(kKeypadEvent, &args);
}

} // namespace talp
