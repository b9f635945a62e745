/*
 * Builds a layout whose type is set to relative during init, with an optional starting size.
 */
#include "talp/ui/RelativeBox.h"

#include <new>

namespace talp {
namespace ui {

RelativeBox* RelativeBox::create(const Size& size)
{
    auto* box = new (std::nothrow) RelativeBox();
    if (box && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    // A failed box was not autoreleased, so it is deleted here; deleting null does nothing.
    delete box;
    return nullptr;
}

bool RelativeBox::init()
{
    if (!Layout::init()) return false;
    setLayoutType(RELATIVE);
    return true;
}

bool RelativeBox::initWithSize(const Size& size)
{
    if (!init()) return false;
    setContentSize(size);
    return true;
}

} // namespace ui
} // namespace talp
