// A layout fixed to lay its children out horizontally.
#pragma once

#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class HBox : public Layout
{
public:
    static HBox* create();
    static HBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
    HBox() = default;
};

} // namespace ui
} // namespace talp
