// Multiplies the colour channels by two to the power of the exposure.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class ExposureFilter : public SingleFloatParamFilter
{
public:
    static const char* SHADER_NAME;

    static ExposureFilter* create();
    static ExposureFilter* create(float param);

    ExposureFilter();

    void setParameter(float param) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
