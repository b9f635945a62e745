// Raises every colour channel to a gamma power.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class GammaFilter : public SingleFloatParamFilter
{
public:
    static const char* SHADER_NAME;

    static GammaFilter* create();
    static GammaFilter* create(float param);

    GammaFilter();

    void setParameter(float param) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
