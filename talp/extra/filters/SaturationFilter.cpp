/*
 * Carries a saturation factor from create or setParameter through a clamp into _param, where the
 * base class builds the program state and setUniforms reads it for the shader.
 */
#include "talp/extra/filters/SaturationFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* SaturationFilter::SHADER_NAME = "tpFilterShader_saturation";

SaturationFilter* SaturationFilter::create()
{
    auto* filter = new SaturationFilter();
    filter->autorelease();
    return filter;
}

SaturationFilter* SaturationFilter::create(float param)
{
    SaturationFilter* filter = create();
    filter->setParameter(param);
    return filter;
}

SaturationFilter::SaturationFilter()
{
    _shaderName = SHADER_NAME;
    // The base starts _param at 0; 1 is the middle of the range that setParameter keeps.
    _param = 1.f;
}

void SaturationFilter::setParameter(float param)
{
    // The limits are 0 and 2, so 3.5 is stored as 2 and -1 as 0.
    SingleFloatParamFilter::setParameter(clampFilterParam(param, 0.f, 2.f));
}

GLProgram* SaturationFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::saturationFrag);
}

void SaturationFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void SaturationFilter::setUniforms(GLProgram*)
{
    if (_glProgramState) _glProgramState->setUniformFloat("u_saturation", _param);
}

} // namespace extension
} // namespace talp
