/*
 * Creates autoreleased parameters and clones them in two virtual steps, createCloneInstance() and
 * then copyProperties(), so that a subclass can keep its own type and fields.
 */
#include "talp/ui/LayoutParameter.h"

#include <new>

namespace talp {
namespace ui {

LayoutParameter* LayoutParameter::create()
{
    auto* p = new (std::nothrow) LayoutParameter();
    if (p) p->autorelease();
    return p;
}

LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* p = createCloneInstance();
    if (p) p->copyProperties(this);
    return p;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return LayoutParameter::create();
}

void LayoutParameter::copyProperties(const LayoutParameter* model)
{
    if (model) _margin = model->_margin;
}

} // namespace ui
} // namespace talp
