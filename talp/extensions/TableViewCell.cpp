#include "talp/extensions/TableViewCell.h"

#include <new>

namespace talp {
namespace extension {

} // namespace extension
} // namespace talp
