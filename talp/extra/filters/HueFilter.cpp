/*
 * Turns an angle in degrees into the radians the hue shader is given. The conversion sits in
 * setParameter, so create with an angle goes through it too, and setUniforms sends the stored
 * value unchanged.
 */
#include "talp/extra/filters/HueFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include <cmath>

namespace talp {
namespace extension {

const char* HueFilter::SHADER_NAME = "tpFilterShader_hue";

HueFilter* HueFilter::create()
{
    auto* filter = new HueFilter();
    filter->autorelease();
    return filter;
}

HueFilter* HueFilter::create(float param)
{
    HueFilter* filter = create();
    filter->setParameter(param);
    return filter;
}

HueFilter::HueFilter()
{
    _shaderName = SHADER_NAME;
    // An angle of 0 means no rotation.
    _param = 0.f;
}

// For 450 the remainder is 90, stored as about 1.571; -450 gives -90 and about -1.571. Code that
// writes the field directly must use radians.
void HueFilter::setParameter(float param)
{
    // Degrees wrapped by the remainder of 360 (keeping the sign), then radians.
    SingleFloatParamFilter::setParameter(float(std::fmod(double(param), 360.0) * M_PI / 180.0));
}

GLProgram* HueFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::hueFrag);
}

void HueFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program);
}

void HueFilter::setUniforms(GLProgram*)
{
    if (_glProgramState) _glProgramState->setUniformFloat("u_hueAdjust", _param);
}

} // namespace extension
} // namespace talp
