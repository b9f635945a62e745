/*
 * Turns a blur length and an angle into a step between samples and passes it to the motion blur
 * shaders. The step depends on the sprite, so it is worked out in initSprite, which then builds
 * the program state.
 */
#include "talp/extra/filters/MotionBlurFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/extra/filters/FilteredSprite.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

#include <cmath>

namespace talp {
namespace extension {

const char* MotionBlurFilter::SHADER_NAME = "tpFilterShader_motion_blur";

MotionBlurFilter* MotionBlurFilter::create()
{
    auto* filter = new MotionBlurFilter();
    filter->autorelease();
    return filter;
}

MotionBlurFilter* MotionBlurFilter::create(float blurSize, float blurAngle)
{
    MotionBlurFilter* filter = create();
    filter->setParameter(blurSize, blurAngle);
    return filter;
}

MotionBlurFilter::MotionBlurFilter()
{
    _shaderName = SHADER_NAME;
}

// Only stores the values; they reach the shader with the next initSprite, because the width is not
// known here.
void MotionBlurFilter::setParameter(float blurSize, float blurAngle)
{
    _blurSize = blurSize < 0.f ? 0.f : blurSize;
    _blurAngle = blurAngle;
}

void MotionBlurFilter::initSprite(FilteredSprite* sprite)
{
    // For a size of 10, an angle of 60 and a width of 200, the step is 0.5 * 10 / 200 = 0.025
    // across and 0.866 * 10 / 200, about 0.043, along y.
    const double radians = double(_blurAngle) * M_PI / 180.0;
    const double width = sprite ? double(sprite->getContentSize().width) : 0.0;
    // Both components are over the width; a sprite without width keeps the last step.
    if (width > 0) {
        _texelOffsetX = float(std::cos(radians) * double(_blurSize) / width);
        _texelOffsetY = float(std::sin(radians) * double(_blurSize) / width);
    }
    // Must follow the step calculation, as setUniforms reads the two offsets.
    buildProgramState();
    Filter::initSprite(sprite);
}

GLProgram* MotionBlurFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::motionBlurVert, filter_shaders::motionBlurFrag);
}

void MotionBlurFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void MotionBlurFilter::setUniforms(GLProgram*)
{
    if (_glProgramState) _glProgramState->setUniformVec2("u_directionalTexelStep", Vec2(_texelOffsetX, _texelOffsetY));
}

} // namespace extension
} // namespace talp
