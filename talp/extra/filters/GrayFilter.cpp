/*
 * Passes four weights to the grey shader. The program state is built on creation and again after
 * every parameter change. The default colour weights add up to 0.299 + 0.587 + 0.114 = 1, so white
 * keeps its brightness, while pure green becomes a grey of 0.587.
 */
#include "talp/extra/filters/GrayFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* GrayFilter::SHADER_NAME = "tpFilterShader_gray";

GrayFilter* GrayFilter::create()
{
    auto* filter = new GrayFilter();
    filter->autorelease();
    // Built here so that a filter made without parameters has a state for its default weights.
    filter->buildProgramState();
    return filter;
}

GrayFilter* GrayFilter::create(const Vec4& param)
{
    GrayFilter* filter = create();
    filter->setParameter(param);
    return filter;
}

GrayFilter* GrayFilter::create(float r, float g, float b, float a)
{
    return create(Vec4(r, g, b, a));
}

GrayFilter::GrayFilter()
{
    _shaderName = SHADER_NAME;
}

void GrayFilter::setParameter(const Vec4& param)
{
    // Stored before the build, because setUniforms reads the weights from this field.
    _param = param;
    buildProgramState();
}

void GrayFilter::setParameter(float r, float g, float b, float a)
{
    setParameter(Vec4(r, g, b, a));
}

GLProgram* GrayFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::grayFrag);
}

void GrayFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program, true);
}

void GrayFilter::setUniforms(GLProgram*)
{
    if (_glProgramState) _glProgramState->setUniformVec4("u_grayParam", _param);
}

} // namespace extension
} // namespace talp
