// What the UI file reader asks of a widget reader: apply one widget's options from a JSON UI
// file or from an old binary UI file.
#pragma once

#include <rapidjson/document.h>

namespace talp {
namespace ui {
class Widget;
}
} // namespace talp

namespace studio {

class StudioLoader;
struct stExpStudioNode;

class WidgetReaderProtocol
{
public:
    virtual ~WidgetReaderProtocol() = default;

    virtual void setPropsFromJsonDictionary(talp::ui::Widget* widget, const rapidjson::Value& options) = 0;
    virtual void setPropsFromBinary(talp::ui::Widget* widget, StudioLoader* loader, stExpStudioNode* options) = 0;
};

} // namespace studio
