/*
 * Creates, clones and copies relative placement settings; copyProperties lets the base class copy
 * its share first.
 */
#include "talp/ui/RelativeLayoutParameter.h"

#include <new>

namespace talp {
namespace ui {

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    auto* p = new (std::nothrow) RelativeLayoutParameter();
    if (p) p->autorelease();
    return p;
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return RelativeLayoutParameter::create();
}

void RelativeLayoutParameter::copyProperties(const LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    // A model of another class fails the cast and gives only its base fields. _put is not copied,
    // since it belongs to a layout pass.
    if (auto* relative = dynamic_cast<const RelativeLayoutParameter*>(model)) {
        _relativeAlign = relative->_relativeAlign;
        _relativeLayoutName = relative->_relativeLayoutName;
        _relativeWidgetName = relative->_relativeWidgetName;
    }
}

} // namespace ui
} // namespace talp
