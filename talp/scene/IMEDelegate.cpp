/*
 * Registers an object with the shared IMEDispatcher from construction to destruction, and forwards
 * attach and detach requests to it, returning the dispatcher's own answer.
 */
#include "talp/scene/IMEDelegate.h"

#include "talp/scene/IMEDispatcher.h"

namespace talp {

IMEDelegate::IMEDelegate()
{
    IMEDispatcher::getInstance()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    IMEDispatcher::getInstance()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::getInstance()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::getInstance()->detachDelegateWithIME(this);
}

} // namespace talp
