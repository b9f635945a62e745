// Implemented by objects that map the callback names of a builder document to their own
// member functions.
#pragma once

#include "talp/extensions/Control.h"

namespace talp {
class Node;
}

namespace builder {

typedef void (talp::Ref::*SEL_MenuHandler)(talp::Ref* sender);
typedef void (talp::Ref::*SEL_CallFuncN)(talp::Node* sender);

class TPBSelectorResolver
{
public:
    virtual ~TPBSelectorResolver() = default;

    virtual SEL_MenuHandler onResolveMenuItemSelector(talp::Ref* target, const char* selectorName) = 0;
    virtual SEL_CallFuncN onResolveCallFuncSelector(talp::Ref*, const char*) { return nullptr; }
    virtual talp::extension::Control::Handler onResolveControlSelector(talp::Ref* target, const char* selectorName) = 0;
};

} // namespace builder
