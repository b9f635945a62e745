/*
 * Supplies the shader, the parameter limits and the u_contrast uniform for a filter with one float
 * parameter.
 */
#include "talp/extra/filters/ContrastFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* ContrastFilter::SHADER_NAME = "tpFilterShader_contrast";

ContrastFilter* ContrastFilter::create()
{
    auto* filter = new ContrastFilter();
    filter->autorelease();
    return filter;
}

ContrastFilter* ContrastFilter::create(float param)
{
    // The plain create makes the filter with factor 1, and the setter then replaces it.
    ContrastFilter* filter = create();
    filter->setParameter(param);
    return filter;
}

ContrastFilter::ContrastFilter()
{
    _shaderName = SHADER_NAME;
    // A factor of 1 keeps each distance as it is, so this, not 0, is the neutral start.
    _param = 1.f;
}

void ContrastFilter::setParameter(float param)
{
    // The limits are 0 and 4, applied before the parent class receives the value.
    SingleFloatParamFilter::setParameter(clampFilterParam(param, 0.f, 4.f));
}

GLProgram* ContrastFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::contrastFrag);
}

void ContrastFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void ContrastFilter::setUniforms(GLProgram*)
{
    // The uniform is written only once a program state exists.
    if (_glProgramState) _glProgramState->setUniformFloat("u_contrast", _param);
}

} // namespace extension
} // namespace talp
