// Turns the picture grey by a weighted sum of its channels, tinted by the sprite colour.
#pragma once

#include "talp/extra/filters/Filter.h"
#include "talp/foundation/Vec4.h"

namespace talp {
namespace extension {

class GrayFilter : public Filter
{
public:
    static const char* SHADER_NAME;

    static GrayFilter* create();
    static GrayFilter* create(const Vec4& param);
    static GrayFilter* create(float r, float g, float b, float a = 0.f);

    GrayFilter();

    void setParameter(const Vec4& param);
    void setParameter(float r, float g, float b, float a = 0.f);
    GLProgram* loadShader() override;
    void setAttributes(GLProgram* program) override;
    void setUniforms(GLProgram* program) override;

protected:
    Vec4 _param{0.299f, 0.587f, 0.114f, 0.f};
};

} // namespace extension
} // namespace talp
