#include "talp/extensions/TableViewCell.h"

#include <new>

namespace talp {
namespace extension {

TableViewCell* TableViewCell::create()
{
    auto* ret = new (std::nothrow) TableViewCell();
    if (ret && ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

} // namespace extension
} // namespace talp
