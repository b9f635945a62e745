// Radial blur that smears the picture towards and away from a centre.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class ZoomBlurFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static ZoomBlurFilter* create();
    static ZoomBlurFilter* create(float blurSize, float centerX, float centerY);

    ZoomBlurFilter();

    void setParameter(float blurSize, float centerX, float centerY);
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _blurSize = 1.f;
    float _centerX = 0.5f;
    float _centerY = 0.5f;
};

} // namespace extension
} // namespace talp
