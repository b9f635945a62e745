// Mixes the colour from its grey luminance by a saturation factor.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class SaturationFilter : public SingleFloatParamFilter
{
public:
    static const char* SHADER_NAME;

    static SaturationFilter* create();
    static SaturationFilter* create(float param);

    SaturationFilter();

    void setParameter(float param) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
