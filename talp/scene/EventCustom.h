// An event routed by its name to the custom listeners of that name.
#pragma once

#include <string>

#include "talp/scene/Event.h"

namespace talp {

class EventCustom : public Event
{
public:
    explicit EventCustom(const std::string& eventName);

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    const std::string& getEventName() const { return _eventName; }
    void setDataString(const std::string& data) { _dataString = data; }
    const std::string& getDataString() const { return _dataString; }

protected:
    void* _userData = nullptr;
    std::string _eventName;
    std::string _dataString;
};

} // namespace talp
