// Nine-tap blur along x; one radius unit is one resolution step of the texture.
#pragma once

#include "talp/extra/filters/BlurBaseFilter.h"

namespace talp {
namespace extension {

class GaussianHBlurFilter : public BlurBaseFilter
{
public:
    static const char* SHADER_NAME;

    static GaussianHBlurFilter* create();
    static GaussianHBlurFilter* create(float radius);

    GaussianHBlurFilter();

    GLProgram* loadShader() override;
    void initSprite(FilteredSprite* sprite) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _resolution = 800.f;
};

} // namespace extension
} // namespace talp
