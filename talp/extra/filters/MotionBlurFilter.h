// Directional blur along an angle; the step follows the sprite's width.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class MotionBlurFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static MotionBlurFilter* create();
    static MotionBlurFilter* create(float blurSize, float blurAngle);

    MotionBlurFilter();

    // A negative size is taken as 0; the angle is in degrees.
    void setParameter(float blurSize, float blurAngle);
    void initSprite(FilteredSprite* sprite) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _blurSize = 1.f;
    float _blurAngle = 0.f;
    float _texelOffsetX = 0.f;
    float _texelOffsetY = 0.f;
};

} // namespace extension
} // namespace talp
