/*
 * Keeps a blur radius and passes it to the shader as u_radius.
 */
#include "talp/extra/filters/BlurBaseFilter.h"

#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

BlurBaseFilter::BlurBaseFilter() = default;

void BlurBaseFilter::setParameter(float radius)
{
    // Stored as given, without going through the parent's setParameter, before the program state
    // is built.
    _radius = radius;
    buildProgramState();
}

void BlurBaseFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program, true);
}

void BlurBaseFilter::setUniforms(GLProgram*)
{
    // Does nothing until a program state exists.
    if (_glProgramState) _glProgramState->setUniformFloat("u_radius", _radius);
}

} // namespace extension
} // namespace talp
