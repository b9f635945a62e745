/*
 * Adds the vertical shader pair and a name to BlurBaseFilter, from which create(radius) takes its
 * setParameter.
 */
#include "talp/extra/filters/VBlurFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* VBlurFilter::SHADER_NAME = "tpFilterShader_vblur";

VBlurFilter* VBlurFilter::create()
{
    auto* filter = new VBlurFilter();
    // The filter is autoreleased, so a caller that wants to keep it must retain it.
    filter->autorelease();
    return filter;
}

VBlurFilter* VBlurFilter::create(float radius)
{
    VBlurFilter* filter = create();
    filter->setParameter(radius);
    return filter;
}

VBlurFilter::VBlurFilter()
{
    _shaderName = SHADER_NAME;
}

GLProgram* VBlurFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::vBlurVert, filter_shaders::blurFrag);
}

} // namespace extension
} // namespace talp
