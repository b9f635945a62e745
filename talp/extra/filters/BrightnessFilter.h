// Adds a brightness offset to every colour channel.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class BrightnessFilter : public SingleFloatParamFilter
{
public:
    static const char* SHADER_NAME;

    static BrightnessFilter* create();
    static BrightnessFilter* create(float param);

    BrightnessFilter();

    void setParameter(float param) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
