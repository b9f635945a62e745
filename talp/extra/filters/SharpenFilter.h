// Sharpens with a five-tap kernel; the tap distance follows the sprite's size
// when an amount is given.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class SharpenFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static SharpenFilter* create();
    static SharpenFilter* create(float sharpness, int amount);
    static SharpenFilter* create(float sharpness, float widthFactor, float heightFactor);

    SharpenFilter();

    void setParameter(float sharpness, int amount);
    void setParameter(float sharpness, float widthFactor, float heightFactor);
    void initSprite(FilteredSprite* sprite) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _sharpness = 0.f;
    float _widthFactor = 0.f;
    float _heightFactor = 0.f;
    int _amount = 0;
};

} // namespace extension
} // namespace talp
