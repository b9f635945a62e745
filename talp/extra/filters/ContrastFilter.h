// Scales the colour channels' distance from mid-grey.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class ContrastFilter : public SingleFloatParamFilter
{
public:
    static const char* SHADER_NAME;

    static ContrastFilter* create();
    static ContrastFilter* create(float param);

    ContrastFilter();

    void setParameter(float param) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
