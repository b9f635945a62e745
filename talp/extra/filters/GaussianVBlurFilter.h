// Nine-tap blur along y; one radius unit is one resolution step of the texture.
#pragma once

#include "talp/extra/filters/BlurBaseFilter.h"

namespace talp {
namespace extension {

class GaussianVBlurFilter : public BlurBaseFilter
{
public:
    static const char* SHADER_NAME;

    static GaussianVBlurFilter* create();
    static GaussianVBlurFilter* create(float radius);

    GaussianVBlurFilter();

    GLProgram* loadShader() override;
    void initSprite(FilteredSprite* sprite) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _resolution = 800.f;
};

} // namespace extension
} // namespace talp
