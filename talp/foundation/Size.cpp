#include "talp/foundation/Size.h"

namespace talp {

const Size Size::ZERO(0.0f, 0.0f);

} // namespace talp
