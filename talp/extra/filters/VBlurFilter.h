// Fifteen-tap Gaussian blur along y.
#pragma once

#include "talp/extra/filters/BlurBaseFilter.h"

namespace talp {
namespace extension {

class VBlurFilter : public BlurBaseFilter
{
public:
    static const char* SHADER_NAME;

    static VBlurFilter* create();
    static VBlurFilter* create(float radius);

    VBlurFilter();

    GLProgram* loadShader() override;
};

} // namespace extension
} // namespace talp
