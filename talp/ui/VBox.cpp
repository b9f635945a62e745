/*
 * Sets the vertical direction in init(), which initWithSize() runs before applying the size, so a
 * failed base setup makes create() return null.
 */
#include "talp/ui/VBox.h"

#include <new>

namespace talp {
namespace ui {

VBox* VBox::create(const Size& size)
{
    auto* box = new (std::nothrow) VBox();
    if (box && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool VBox::init()
{
    if (!Layout::init()) return false;
    setLayoutType(VERTICAL);
    return true;
}

bool VBox::initWithSize(const Size& size)
{
    if (!init()) return false;
    setContentSize(size);
    return true;
}

} // namespace ui
} // namespace talp
