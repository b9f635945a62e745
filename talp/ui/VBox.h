// A layout fixed to lay its children out vertically.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class VBox : public Layout
{
public:
    VBox() = default;
    TP_CREATE_FUNC(VBox);
    static VBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
};

} // namespace ui
} // namespace talp
