/*
 * Passes three separate adjustments for red, green and blue to the colour shader. setParameter
 * stores them and builds the program state, and setUniforms sends each under its own name.
 */
#include "talp/extra/filters/RGBFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* RGBFilter::SHADER_NAME = "tpFilterShader_rgb";

RGBFilter* RGBFilter::create()
{
    auto* filter = new RGBFilter();
    filter->autorelease();
    return filter;
}

RGBFilter* RGBFilter::create(float r, float g, float b)
{
    RGBFilter* filter = create();
    filter->setParameter(r, g, b);
    return filter;
}

RGBFilter::RGBFilter()
{
    _shaderName = SHADER_NAME;
}

// The values are stored as given, without the limits that GammaFilter and HazeFilter apply, so a
// caller who needs a range has to keep to it.
void RGBFilter::setParameter(float r, float g, float b)
{
    _r = r;
    _g = g;
    _b = b;
    // One build after all three assignments, so the channels change together.
    buildProgramState();
}

GLProgram* RGBFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::rgbFrag);
}

void RGBFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void RGBFilter::setUniforms(GLProgram*)
{
    // With no state yet the values stay in the fields until uniforms are next set.
    if (!_glProgramState) return;
    _glProgramState->setUniformFloat("u_redAdj", _r);
    _glProgramState->setUniformFloat("u_greenAdj", _g);
    _glProgramState->setUniformFloat("u_blueAdj", _b);
}

} // namespace extension
} // namespace talp
