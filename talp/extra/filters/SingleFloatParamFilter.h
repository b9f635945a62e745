// Root of the filters that take one float parameter.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class SingleFloatParamFilter : public Filter
{
public:
    SingleFloatParamFilter();

    // Stores the value and builds the program; subclasses clamp or convert first.
    virtual void setParameter(float value);

protected:
    float _param = 0.f;
};

} // namespace extension
} // namespace talp
