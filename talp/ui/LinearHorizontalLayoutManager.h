// Places the widgets of a layout one after another, left to right, with
// their margins and gravities.
#pragma once

#include "talp/ui/LayoutManager.h"

namespace talp {
namespace ui {

class LinearHorizontalLayoutManager : public LayoutManager
{
public:
    static LinearHorizontalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

protected:
    LinearHorizontalLayoutManager() = default;
};

} // namespace ui
} // namespace talp
