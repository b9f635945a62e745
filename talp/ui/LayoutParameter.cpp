#include "talp/ui/LayoutParameter.h"

#include <new>

#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/RelativeLayoutParameter.h"

namespace talp {
namespace ui {

const Margin Margin::ZERO = Margin(0, 0, 0, 0);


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

LinearLayoutParameter* LinearLayoutParameter::create()
{
    auto* p = new (std::nothrow) LinearLayoutParameter();
    if (p) p->autorelease();
    return p;
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return LinearLayoutParameter::create();
}

void LinearLayoutParameter::copyProperties(const LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* linear = dynamic_cast<const LinearLayoutParameter*>(model)) _linearGravity = linear->_linearGravity;
}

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
    if (auto* relative = dynamic_cast<const RelativeLayoutParameter*>(model)) {
        _relativeAlign = relative->_relativeAlign;
        _relativeLayoutName = relative->_relativeLayoutName;
        _relativeWidgetName = relative->_relativeWidgetName;
    }
}

} // namespace ui
} // namespace talp
