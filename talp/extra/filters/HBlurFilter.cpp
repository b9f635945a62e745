/*
 * Supplies the shader pair for a horizontal blur and leaves the radius and the uniforms to
 * BlurBaseFilter.
 */
#include "talp/extra/filters/HBlurFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* HBlurFilter::SHADER_NAME = "tpFilterShader_hblur";

HBlurFilter* HBlurFilter::create()
{
    auto* filter = new HBlurFilter();
    filter->autorelease();
    return filter;
}

HBlurFilter* HBlurFilter::create(float radius)
{
    HBlurFilter* filter = create();
    filter->setParameter(radius);
    return filter;
}

HBlurFilter::HBlurFilter()
{
    _shaderName = SHADER_NAME;
}

// The two shaders belong together: a varying that the fragment shader reads must be declared by
// the vertex shader, or the program does not link.
GLProgram* HBlurFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::hBlurVert, filter_shaders::blurFrag);
}

} // namespace extension
} // namespace talp
