/*
 * Holds a haze distance and a slope and passes them to the haze shader as two uniforms.
 * setParameter limits and stores both, then builds the program state.
 */
#include "talp/extra/filters/HazeFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* HazeFilter::SHADER_NAME = "tpFilterShader_haze";

HazeFilter* HazeFilter::create()
{
    auto* filter = new HazeFilter();
    filter->autorelease();
    return filter;
}

HazeFilter* HazeFilter::create(float hazeDistance, float slope)
{
    HazeFilter* filter = create();
    filter->setParameter(hazeDistance, slope);
    return filter;
}

HazeFilter::HazeFilter()
{
    _shaderName = SHADER_NAME;
}

void HazeFilter::setParameter(float hazeDistance, float slope)
{
    // Each value is limited by itself, so 0.8 and -0.2 are stored as 0.5 and -0.2.
    _hazeDistance = clampFilterParam(hazeDistance, -0.5f, 0.5f);
    _slope = clampFilterParam(slope, -0.5f, 0.5f);
    // Comes after both assignments, so the build cannot pick up a new distance with an old slope.
    buildProgramState();
}

GLProgram* HazeFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::hazeFrag);
}

void HazeFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void HazeFilter::setUniforms(GLProgram*)
{
    // Without a state both values simply wait in their fields.
    if (!_glProgramState) return;
    _glProgramState->setUniformFloat("u_hazeDistance", _hazeDistance);
    _glProgramState->setUniformFloat("u_slope", _slope);
}

} // namespace extension
} // namespace talp
