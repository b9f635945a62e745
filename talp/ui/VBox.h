// A layout fixed to lay its children out vertically.
#pragma once

#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class VBox : public Layout
{
public:
    VBox() = default;
    static VBox* create();
    static VBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
};

} // namespace ui
} // namespace talp
