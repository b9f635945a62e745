/*
 * Builds a layout whose type is set to horizontal on initialisation; the sized form applies its
 * size after init, because the base layout's init resets the size to zero.
 */
#include "talp/ui/HBox.h"

#include <new>

namespace talp {
namespace ui {

HBox* HBox::create(const Size& size)
{
    auto* box = new (std::nothrow) HBox();
    if (box && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool HBox::init()
{
    if (!Layout::init()) return false;
    setLayoutType(HORIZONTAL);
    return true;
}

bool HBox::initWithSize(const Size& size)
{
    if (!init()) return false;
    setContentSize(size);
    return true;
}

} // namespace ui
} // namespace talp
