/*
 * Supplies the shader, the parameter limits and the u_brightness uniform for a filter with one
 * float parameter.
 */
#include "talp/extra/filters/BrightnessFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* BrightnessFilter::SHADER_NAME = "tpFilterShader_brightness";

BrightnessFilter* BrightnessFilter::create()
{
    // The new filter is given to autorelease at once, so callers must not delete it.
    auto* filter = new BrightnessFilter();
    filter->autorelease();
    return filter;
}

BrightnessFilter* BrightnessFilter::create(float param)
{
    BrightnessFilter* filter = create();
    // Goes through the setter, so a value given at creation meets the same limits as a later one.
    filter->setParameter(param);
    return filter;
}

BrightnessFilter::BrightnessFilter()
{
    _shaderName = SHADER_NAME;
    // Set directly, without the setter's work; an offset of 0 adds nothing.
    _param = 0.f;
}

void BrightnessFilter::setParameter(float param)
{
    SingleFloatParamFilter::setParameter(clampFilterParam(param, -1.f, 1.f));
}

GLProgram* BrightnessFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::brightnessFrag);
}

void BrightnessFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void BrightnessFilter::setUniforms(GLProgram*)
{
    // Skipped while there is no program state.
    if (_glProgramState) _glProgramState->setUniformFloat("u_brightness", _param);
}

} // namespace extension
} // namespace talp
