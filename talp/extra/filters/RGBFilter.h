// Scales the red, green and blue channels by separate factors.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class RGBFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static RGBFilter* create();
    static RGBFilter* create(float r, float g, float b);

    RGBFilter();

    void setParameter(float r, float g, float b);
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _r = 1.f;
    float _g = 1.f;
    float _b = 1.f;
};

} // namespace extension
} // namespace talp
