/*
 * Supplies the vertical counterpart of GaussianHBlurFilter, with the same division of work with
 * BlurBaseFilter. Chaining the two in a FilteredSpriteWithMulti blurs both ways with 9 + 9 = 18
 * samples a pixel, where a single square kernel would take 81.
 */
#include "talp/extra/filters/GaussianVBlurFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* GaussianVBlurFilter::SHADER_NAME = "tpFilterShader_gaussian_vblur";

GaussianVBlurFilter* GaussianVBlurFilter::create()
{
    auto* filter = new GaussianVBlurFilter();
    filter->autorelease();
    return filter;
}

GaussianVBlurFilter* GaussianVBlurFilter::create(float radius)
{
    GaussianVBlurFilter* filter = create();
    filter->setParameter(radius);
    return filter;
}

GaussianVBlurFilter::GaussianVBlurFilter()
{
    _shaderName = SHADER_NAME;
}

GLProgram* GaussianVBlurFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::gaussianVBlurFrag);
}

void GaussianVBlurFilter::initSprite(FilteredSprite* sprite)
{
    // Replaces the initial 800 before the base set-up runs, so the order of these two lines
    // matters.
    _resolution = 1024.f;
    BlurBaseFilter::initSprite(sprite);
}

void GaussianVBlurFilter::setUniforms(GLProgram* program)
{
    BlurBaseFilter::setUniforms(program);
    // Sent after the base uniforms, and skipped while there is no state to hold it.
    if (_glProgramState) _glProgramState->setUniformFloat("u_resolution", _resolution);
}

} // namespace extension
} // namespace talp
