/*
 * Supplies the horizontal shader and its resolution uniform, while the radius and the rest of the
 * set-up come from BlurBaseFilter. At a resolution of 1024, a radius of 4 spans 4 / 1024, about
 * 0.004 of the texture's width.
 */
#include "talp/extra/filters/GaussianHBlurFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* GaussianHBlurFilter::SHADER_NAME = "tpFilterShader_gaussian_hblur";

GaussianHBlurFilter* GaussianHBlurFilter::create()
{
    auto* filter = new GaussianHBlurFilter();
    filter->autorelease();
    return filter;
}

GaussianHBlurFilter* GaussianHBlurFilter::create(float radius)
{
    GaussianHBlurFilter* filter = create();
    filter->setParameter(radius);
    return filter;
}

GaussianHBlurFilter::GaussianHBlurFilter()
{
    _shaderName = SHADER_NAME;
}

GLProgram* GaussianHBlurFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::gaussianHBlurFrag);
}

void GaussianHBlurFilter::initSprite(FilteredSprite* sprite)
{
    // Assigned ahead of the base call, so uniforms sent during it carry 1024 and not the field's
    // initial 800.
    _resolution = 1024.f;
    BlurBaseFilter::initSprite(sprite);
}

void GaussianHBlurFilter::setUniforms(GLProgram* program)
{
    // This class adds only the resolution; leaving out the base call would drop whatever the base
    // sends.
    BlurBaseFilter::setUniforms(program);
    if (_glProgramState) _glProgramState->setUniformFloat("u_resolution", _resolution);
}

} // namespace extension
} // namespace talp
