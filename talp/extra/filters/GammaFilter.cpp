/*
 * Feeds one exponent to the gamma fragment shader. setParameter limits the value and passes it to
 * the base class, and setUniforms copies the stored value to the program state.
 */
#include "talp/extra/filters/GammaFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* GammaFilter::SHADER_NAME = "tpFilterShader_gamma";

GammaFilter* GammaFilter::create()
{
    auto* filter = new GammaFilter();
    filter->autorelease();
    return filter;
}

GammaFilter* GammaFilter::create(float param)
{
    GammaFilter* filter = create();
    filter->setParameter(param);
    return filter;
}

GammaFilter::GammaFilter()
{
    _shaderName = SHADER_NAME;
    // An exponent of 1 leaves each channel as it is.
    _param = 1.f;
}

// Limits the exponent to 0 through 3 before the base class sees it: 5 becomes 3 and -1 becomes 0.
void GammaFilter::setParameter(float param)
{
    SingleFloatParamFilter::setParameter(clampFilterParam(param, 0.f, 3.f));
}

GLProgram* GammaFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::gammaFrag);
}

void GammaFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void GammaFilter::setUniforms(GLProgram*)
{
    // Without a state nothing is sent, but the value stays in the field for a later call.
    if (_glProgramState) _glProgramState->setUniformFloat("u_gamma", _param);
}

} // namespace extension
} // namespace talp
