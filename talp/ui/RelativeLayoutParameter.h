// Placement in a relative layout: an alignment against the parent or against a
// sibling named by its relative name.
#pragma once

#include <string>

#include "talp/ui/LayoutParameter.h"

namespace talp {
namespace ui {

class RelativeLayoutManager;

class RelativeLayoutParameter : public LayoutParameter
{
public:
    RelativeLayoutParameter() { _layoutParameterType = 2; }
    enum class RelativeAlign : int32_t
    {
        NONE = 0,
        PARENT_TOP_LEFT,
        PARENT_TOP_CENTER_HORIZONTAL,
        PARENT_TOP_RIGHT,
        PARENT_LEFT_CENTER_VERTICAL,
        CENTER_IN_PARENT,
        PARENT_RIGHT_CENTER_VERTICAL,
        PARENT_LEFT_BOTTOM,
        PARENT_BOTTOM_CENTER_HORIZONTAL,
        PARENT_RIGHT_BOTTOM,
        LOCATION_ABOVE_LEFTALIGN,
        LOCATION_ABOVE_CENTER,
        LOCATION_ABOVE_RIGHTALIGN,
        LOCATION_LEFT_OF_TOPALIGN,
        LOCATION_LEFT_OF_CENTER,
        LOCATION_LEFT_OF_BOTTOMALIGN,
        LOCATION_RIGHT_OF_TOPALIGN,
        LOCATION_RIGHT_OF_CENTER,
        LOCATION_RIGHT_OF_BOTTOMALIGN,
        LOCATION_BELOW_LEFTALIGN,
        LOCATION_BELOW_CENTER,
        LOCATION_BELOW_RIGHTALIGN,
    };

    static RelativeLayoutParameter* create();

    void setAlign(int align) { _relativeAlign = align; }
    int getAlign() const { return _relativeAlign; }
    void setRelativeToWidgetName(const std::string& name) { _relativeWidgetName = name; }
    const std::string& getRelativeToWidgetName() const { return _relativeWidgetName; }
    void setRelativeName(const std::string& name) { _relativeLayoutName = name; }
    const std::string& getRelativeName() const { return _relativeLayoutName; }

    LayoutParameter* createCloneInstance() override;
    void copyProperties(const LayoutParameter* model) override;

protected:
    int32_t _relativeAlign = 0;
    std::string _relativeWidgetName;
    std::string _relativeLayoutName;
    // Set by the relative manager once the widget is placed in the current pass.
    bool _put = false;

    friend class RelativeLayoutManager;
};

} // namespace ui
} // namespace talp
