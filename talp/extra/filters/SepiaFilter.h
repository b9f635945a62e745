// Tones the picture sepia and makes it opaque, tinted by the sprite colour.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class SepiaFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static SepiaFilter* create();
    // Builds the program at once; the number plays no part.
    static SepiaFilter* create(float resolution);

    SepiaFilter();

    void setParameter();
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
