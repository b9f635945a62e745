// Lifts a haze that grows with the distance down the picture.
#pragma once

#include "talp/extra/filters/Filter.h"

namespace talp {
namespace extension {

class HazeFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static HazeFilter* create();
    static HazeFilter* create(float hazeDistance, float slope);

    HazeFilter();

    // Both values are kept within [-0.5, 0.5].
    void setParameter(float hazeDistance, float slope);
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    float _hazeDistance = 0.f;
    float _slope = 0.f;
};

} // namespace extension
} // namespace talp
