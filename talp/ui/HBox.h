// A layout fixed to lay its children out horizontally.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class HBox : public Layout
{
public:
    HBox() = default;
    TP_CREATE_FUNC(HBox);
    static HBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
};

} // namespace ui
} // namespace talp
