/*
 * Finds, creates and clones the parameter that the linear managers read.
 */
#include "talp/ui/LinearLayoutParameter.h"

#include <new>

#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

LinearLayoutParameter* LinearLayoutParameter::ofNode(Node* node, Widget** widget)
{
    *widget = dynamic_cast<Widget*>(node);
    if (!*widget) return nullptr;
    // A widget with no parameter and one with another kind both end as null here, though *widget
    // is already set.
    return dynamic_cast<LinearLayoutParameter*>((*widget)->getLayoutParameter());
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
    // A model of another kind passes on its margin only, and the gravity stays.
    if (auto* linear = dynamic_cast<const LinearLayoutParameter*>(model)) _linearGravity = linear->_linearGravity;
}

} // namespace ui
} // namespace talp
