// A layout fixed to lay its children out vertically.
#pragma once

#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class VBox : public Layout
{
public:
    static VBox* create();
    static VBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
    VBox() = default;
};

} // namespace ui
} // namespace talp
