// Places the widgets of a layout one after another, top to bottom, with
// their margins and gravities.
#pragma once

#include "talp/ui/LayoutManager.h"

namespace talp {
namespace ui {

class LinearVerticalLayoutManager : public LayoutManager
{
public:
    static LinearVerticalLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

protected:
    LinearVerticalLayoutManager() = default;
};

} // namespace ui
} // namespace talp
