// One target-action registration of a control for one event.
#pragma once

#include "talp/extensions/Control.h"

namespace talp {
namespace extension {

// The three fields are set by the constructor and have no setters, so another target, action or
// event needs a new object.
class Invocation : public Ref
{
public:
    static Invocation* create(Ref* target, Control::Handler action, Control::EventType controlEvent);
    Invocation(Ref* target, Control::Handler action, Control::EventType controlEvent);

    void invoke(Ref* sender);

    virtual Control::Handler getAction() const { return _action; }
    virtual Ref* getTarget() const { return _target; }
    virtual Control::EventType getControlEvent() const { return _controlEvent; }

private:
    Control::Handler _action;
    // Not retained here, so the target must stay alive for as long as invoke may be called.
    Ref* _target;
    Control::EventType _controlEvent;
};

} // namespace extension
} // namespace talp
