/*
 * Connects a typed callback to one manager's events. The event name is built from the manager's
 * address, so init and whoever sends the events must both use nameFor.
 */
#include "talp/extensions/EventListenerAssetsManagerEx.h"

#include "talp/extensions/EventAssetsManagerEx.h"

#include <cstdio>
#include <new>

namespace talp {
namespace extension {

// Two managers alive at once have different addresses and so different names.
std::string EventListenerAssetsManagerEx::nameFor(const AssetsManagerEx* manager)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "__tp_assets_manager_%p", static_cast<const void*>(manager));
    return buf;
}

EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::create(AssetsManagerEx* manager, const Callback& callback)
{
    auto* ret = new (std::nothrow) EventListenerAssetsManagerEx();
    if (ret && ret->init(manager, callback)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerAssetsManagerEx::init(const AssetsManagerEx* manager, const Callback& callback)
{
    _assetsManagerEx = const_cast<AssetsManagerEx*>(manager);
    _onAssetsManagerExEvent = callback;
    // The cast yields null for a custom event of another type sent under this name, and the
    // callback receives that null.
    auto wrapper = [this](EventCustom* event) {
        if (_onAssetsManagerExEvent) _onAssetsManagerExEvent(dynamic_cast<EventAssetsManagerEx*>(event));
    };
    return EventListenerCustom::init(nameFor(manager), wrapper);
}

bool EventListenerAssetsManagerEx::checkAvailable()
{
    return EventListenerCustom::checkAvailable() && _assetsManagerEx && _onAssetsManagerExEvent;
}

// Goes through create because the wrapper captures this: a copied wrapper would still call the
// original listener.
EventListenerAssetsManagerEx* EventListenerAssetsManagerEx::clone()
{
    return create(_assetsManagerEx, _onAssetsManagerExEvent);
}

EventListenerAssetsManagerEx::~EventListenerAssetsManagerEx() = default;

} // namespace extension
} // namespace talp
