// A layout fixed to lay its children out against each other.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

class RelativeBox : public Layout
{
public:
    RelativeBox() = default;
    TP_CREATE_FUNC(RelativeBox);
    static RelativeBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);

protected:
};

} // namespace ui
} // namespace talp
