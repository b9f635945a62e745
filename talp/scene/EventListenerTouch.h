// Touch listeners: one by one (claims single touches, may swallow them) and all at once.
#pragma once

#include <functional>
#include <vector>

#include "talp/foundation/Macros.h"
#include "talp/scene/EventListener.h"

namespace talp {

class Touch;

class EventListenerTouchOneByOne : public EventListener
{
public:
    static const std::string LISTENER_ID;

    TP_CREATE_FUNC(EventListenerTouchOneByOne);
    ~EventListenerTouchOneByOne() override;

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    EventListenerTouchOneByOne* clone() override;
    bool checkAvailable() override;

    // The only one of the four with a result, and the only one that checkAvailable demands; the
    // others may stay empty.
    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;

    bool init();

private:
    EventListenerTouchOneByOne();

    // Plain pointers: this class neither retains nor releases the touches it lists.
    std::vector<Touch*> _claimedTouches;
    bool _needSwallow = false;

    // The base class names the same friend, but friendship is not inherited, so the dispatcher
    // needs this line to reach _claimedTouches, which has no accessor.
    friend class EventDispatcher;
};

class EventListenerTouchAllAtOnce : public EventListener
{
public:
    static const std::string LISTENER_ID;

    TP_CREATE_FUNC(EventListenerTouchAllAtOnce);
    ~EventListenerTouchAllAtOnce() override;

    EventListenerTouchAllAtOnce* clone() override;
    bool checkAvailable() override;

    // The list comes by reference, so a handler that needs it after returning must copy it.
    typedef std::function<void(const std::vector<Touch*>&, Event*)> TouchesCallback;
    TouchesCallback onTouchesBegan;
    TouchesCallback onTouchesMoved;
    TouchesCallback onTouchesEnded;
    TouchesCallback onTouchesCancelled;

    bool init();

private:
    EventListenerTouchAllAtOnce();
};

} // namespace talp
