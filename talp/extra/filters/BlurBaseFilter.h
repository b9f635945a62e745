// Root of the one-axis blurs; the blur radius is in texture-coordinate units.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class BlurBaseFilter : public SingleFloatParamFilter
{
public:
    BlurBaseFilter();

    void setParameter(float radius) override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _radius = 0.1f;
};

} // namespace extension
} // namespace talp
