// A custom-event listener that hears exactly one assets manager's events.
#pragma once

#include "talp/scene/EventListenerCustom.h"

#include <functional>

namespace talp {
namespace extension {

class AssetsManagerEx;
class EventAssetsManagerEx;

class EventListenerAssetsManagerEx : public EventListenerCustom
{
public:
    typedef std::function<void(EventAssetsManagerEx*)> Callback;

    static EventListenerAssetsManagerEx* create(AssetsManagerEx* manager, const Callback& callback);
    bool init(const AssetsManagerEx* manager, const Callback& callback);

    bool checkAvailable() override;
    EventListenerAssetsManagerEx* clone() override;

    ~EventListenerAssetsManagerEx() override;

    // The event name of a manager, shared by its events and its listeners.
    static std::string nameFor(const AssetsManagerEx* manager);

protected:
    EventListenerAssetsManagerEx() = default;

    Callback _onAssetsManagerExEvent;
    AssetsManagerEx* _assetsManagerEx = nullptr;
};

} // namespace extension
} // namespace talp
