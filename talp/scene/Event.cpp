#include "talp/scene/Event.h"

namespace talp {

Event::Event(Type type) : _type(type) {}

Event::~Event() = default;

} // namespace talp
