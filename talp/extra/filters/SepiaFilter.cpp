/*
 * Draws with a fixed sepia shader that takes no settings, so setParameter stores nothing and
 * serves only to build the program state.
 */
#include "talp/extra/filters/SepiaFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"

namespace talp {
namespace extension {

const char* SepiaFilter::SHADER_NAME = "tpFilterShader_sepia";

// Returns without calling setParameter, so the program state is not built here, whereas
// create(float) builds it before returning.
SepiaFilter* SepiaFilter::create()
{
    auto* filter = new SepiaFilter();
    filter->autorelease();
    return filter;
}

SepiaFilter* SepiaFilter::create(float)
{
    SepiaFilter* filter = create();
    filter->setParameter();
    return filter;
}

SepiaFilter::SepiaFilter()
{
    _shaderName = SHADER_NAME;
}

void SepiaFilter::setParameter()
{
    buildProgramState();
}

GLProgram* SepiaFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::sepiaFrag);
}

void SepiaFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program, true);
}

void SepiaFilter::setUniforms(GLProgram*) {}

} // namespace extension
} // namespace talp
