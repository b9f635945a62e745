// Rotates the hue in YIQ space; the parameter is given in degrees and kept in radians.
#pragma once

#include "talp/extra/filters/SingleFloatParamFilter.h"

namespace talp {
namespace extension {

class HueFilter : public SingleFloatParamFilter
{
public:
    static const char* SHADER_NAME;

    static HueFilter* create();
    static HueFilter* create(float param);

    HueFilter();

    void setParameter(float param) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
