#include "talp/scene/EventCustom.h"

namespace talp {

EventCustom::EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}

} // namespace talp
