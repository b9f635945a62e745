/*
 * Brightens or darkens a picture by a power of two, passing the stored parameter to the shader as
 * u_exposure. Instances share one cache key, so a program found in the cache is reused instead of
 * being compiled again.
 */
#include "talp/extra/filters/ExposureFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* ExposureFilter::SHADER_NAME = "tpFilterShader_exposure";

ExposureFilter* ExposureFilter::create()
{
    auto* filter = new ExposureFilter();
    filter->autorelease();
    return filter;
}

ExposureFilter* ExposureFilter::create(float param)
{
    ExposureFilter* filter = create();
    filter->setParameter(param);
    return filter;
}

ExposureFilter::ExposureFilter()
{
    _shaderName = SHADER_NAME;
    _param = 0.f;
}

void ExposureFilter::setParameter(float param)
{
    // A value of 12 is stored as 10, and NaN also ends at 10. The colour factor therefore stays
    // between 1/1024 and 1024.
    SingleFloatParamFilter::setParameter(clampFilterParam(param, -10.f, 10.f));
}

GLProgram* ExposureFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::exposureFrag);
}

void ExposureFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void ExposureFilter::setUniforms(GLProgram*)
{
    if (_glProgramState) _glProgramState->setUniformFloat("u_exposure", _param);
}

} // namespace extension
} // namespace talp
