// Darkens the picture towards the window's edges and tones it sepia.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class DropShadowFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static DropShadowFilter* create();
    // The number plays no part.
    static DropShadowFilter* create(float resolution);

    DropShadowFilter();

    void initSprite(FilteredSprite* sprite) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _textureWidth = 0.f;
    float _textureHeight = 0.f;
};

} // namespace extension
} // namespace talp
