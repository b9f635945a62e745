// A layout fixed to lay its children out horizontally.
#pragma once

#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class HBox : public Layout
{
public:
    HBox() = default;
    static HBox* create();
    static HBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
};

} // namespace ui
} // namespace talp
