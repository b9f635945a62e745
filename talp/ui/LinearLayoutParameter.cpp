#include "talp/ui/LinearLayoutParameter.h"

#include <new>

namespace talp {
namespace ui {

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

} // namespace ui
} // namespace talp
