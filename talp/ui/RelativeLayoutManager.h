// Places the widgets of a layout against the parent or against named siblings;
// as many sweeps as widgets, so chains resolve in any child order and cycles
// are left where they are.
#pragma once

#include "talp/foundation/Vector.h"
#include "talp/ui/LayoutManager.h"

namespace talp {
namespace ui {

class RelativeLayoutParameter;
class Widget;

class RelativeLayoutManager : public LayoutManager
{
public:
    static RelativeLayoutManager* create();
    void doLayout(LayoutProtocol* layout) override;

protected:
    RelativeLayoutManager() = default;

    void collectWidgets(LayoutProtocol* layout);
    // False while the reference widget is not placed yet.
    bool computePosition(LayoutProtocol* layout);
    void applyMargins();
    Widget* findReference(RelativeLayoutParameter* parameter);

    int64_t _unplacedCount = 0;
    Vector<Widget*> _widgetChildren;
    Widget* _widget = nullptr;
    float _finalPositionX = 0.0f;
    float _finalPositionY = 0.0f;
    RelativeLayoutParameter* _relativeWidgetLP = nullptr;
};

} // namespace ui
} // namespace talp
