// Mixes the picture towards a second image where a mask image has alpha
// ("dirt.png" and "mask10.png" from the texture cache).
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class TestFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static TestFilter* create();
    // The number plays no part.
    static TestFilter* create(float resolution);

    TestFilter();

    void initSprite(FilteredSprite* sprite) override;
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;
};

} // namespace extension
} // namespace talp
