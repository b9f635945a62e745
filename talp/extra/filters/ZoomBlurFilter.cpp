/*
 * Runs a radial blur in the fragment shader from a strength and a centre point. The setParameter
 * method stores all three numbers and builds the program state, and setUniforms packs the centre
 * into one vector for the shader. A filter from the plain create keeps the field defaults, a size
 * of 1 and a centre of 0.5, 0.5.
 */
#include "talp/extra/filters/ZoomBlurFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* ZoomBlurFilter::SHADER_NAME = "tpFilterShader_zoom_blur";

ZoomBlurFilter* ZoomBlurFilter::create()
{
    auto* filter = new ZoomBlurFilter();
    filter->autorelease();
    return filter;
}

ZoomBlurFilter* ZoomBlurFilter::create(float blurSize, float centerX, float centerY)
{
    ZoomBlurFilter* filter = create();
    filter->setParameter(blurSize, centerX, centerY);
    return filter;
}

ZoomBlurFilter::ZoomBlurFilter()
{
    _shaderName = SHADER_NAME;
}

void ZoomBlurFilter::setParameter(float blurSize, float centerX, float centerY)
{
    // Stored before the build, so the state is built with the new numbers in place.
    _blurSize = blurSize;
    _centerX = centerX;
    _centerY = centerY;
    buildProgramState();
}

GLProgram* ZoomBlurFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::zoomBlurFrag);
}

void ZoomBlurFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void ZoomBlurFilter::setUniforms(GLProgram*)
{
    if (!_glProgramState) return;
    _glProgramState->setUniformFloat("u_blurSize", _blurSize);
    _glProgramState->setUniformVec2("u_blurCenter", Vec2(_centerX, _centerY));
}

} // namespace extension
} // namespace talp
