#include "talp/scene/EventAcceleration.h"

namespace talp {

EventAcceleration::EventAcceleration(const Acceleration& acc) : Event(Type::ACCELERATION), _acc(acc) {}

} // namespace talp
