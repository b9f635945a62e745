/*
 * Ties a delegate's lifetime to the dispatcher's list and passes attach and detach requests on to
 * the dispatcher, which decides whether they succeed.
 */
#include "talp/platform/IMEDelegate.h"

#include "talp/platform/IMEDispatcher.h"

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
