// Places the children of a layout by their layout parameters; made for one pass.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {
namespace ui {

class LayoutProtocol;

class LayoutManager : public Ref
{
public:
    ~LayoutManager() override = default;
    virtual void doLayout(LayoutProtocol* layout) = 0;

protected:
    LayoutManager() = default;
};

} // namespace ui
} // namespace talp
