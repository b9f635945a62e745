// Fifteen-tap Gaussian blur along x.
#pragma once

#include "talp/extra/filters/BlurBaseFilter.h"

namespace talp {
namespace extension {

class HBlurFilter : public BlurBaseFilter
{
public:
    static const char* SHADER_NAME;

    static HBlurFilter* create();
    static HBlurFilter* create(float radius);

    HBlurFilter();

    GLProgram* loadShader() override;
};

} // namespace extension
} // namespace talp
