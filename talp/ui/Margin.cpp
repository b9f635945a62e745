#include "talp/ui/Margin.h"

namespace talp {
namespace ui {

const Margin Margin::ZERO = Margin(0, 0, 0, 0);

} // namespace ui
} // namespace talp
