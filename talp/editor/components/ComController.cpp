/*
 * Makes a component, registered under "ComController", that asks its owner for per-frame updates
 * on entering.
 */
#include "talp/editor/components/ComController.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/scene/Node.h"

namespace studio {

static talp::ObjectFactory::TypeInfo s_ComControllerType("ComController", &ComController::createInstance);

ComController::ComController()
{
    _name = "TPComController";
}

ComController::~ComController() = default;

talp::Ref* ComController::createInstance()
{
    return ComController::create();
}

bool ComController::init()
{
    return true;
}

void ComController::onEnter()
{
    // The component may be entered without an owner. Leaving does not unschedule, because onExit
    // is empty and the owner may have other uses for its update.
    if (_owner) _owner->scheduleUpdate();
}

void ComController::onExit() {}

void ComController::update(float /*delta*/) {}

bool ComController::isEnabled() const
{
    return _enabled;
}

void ComController::setEnabled(bool b)
{
    _enabled = b;
}

} // namespace studio
