/*
 * Feeds a sharpening shader its strength and the horizontal and vertical tap distances. The
 * distances are either given as factors or worked out from an amount once a sprite is known, which
 * is why setParameter only stores values and initSprite builds the program state. The setUniforms
 * override passes the three floats on, while _amount itself is not sent.
 */
#include "talp/extra/filters/SharpenFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/extra/filters/FilteredSprite.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* SharpenFilter::SHADER_NAME = "tpFilterShader_sharpen";

SharpenFilter* SharpenFilter::create()
{
    auto* filter = new SharpenFilter();
    filter->autorelease();
    return filter;
}

SharpenFilter* SharpenFilter::create(float sharpness, int amount)
{
    SharpenFilter* filter = create();
    filter->setParameter(sharpness, amount);
    return filter;
}

SharpenFilter* SharpenFilter::create(float sharpness, float widthFactor, float heightFactor)
{
    SharpenFilter* filter = create();
    filter->setParameter(sharpness, widthFactor, heightFactor);
    return filter;
}

SharpenFilter::SharpenFilter()
{
    _shaderName = SHADER_NAME;
}

void SharpenFilter::setParameter(float sharpness, int amount)
{
    _sharpness = sharpness;
    _amount = amount;
}

// _amount is left alone here, so these factors survive initSprite only while _amount is 0.
void SharpenFilter::setParameter(float sharpness, float widthFactor, float heightFactor)
{
    _sharpness = sharpness;
    _widthFactor = widthFactor;
    _heightFactor = heightFactor;
}

void SharpenFilter::initSprite(FilteredSprite* sprite)
{
    if (_amount != 0 && sprite) {
        const Size& size = sprite->getContentSize();
        // A zero-sized sprite would give infinite tap distances; keep the last factors.
        if (size.width > 0 && size.height > 0) {
            // An amount of 2 on a 100 by 50 sprite gives 0.02 and 0.04, the same two units along
            // each axis.
            _widthFactor = float(_amount) / size.width;
            _heightFactor = float(_amount) / size.height;
        }
    }
    // Built after the factors are settled, so the state is made with this sprite's values in
    // place.
    buildProgramState();
    Filter::initSprite(sprite);
}

GLProgram* SharpenFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::sharpenVert, filter_shaders::sharpenFrag);
}

void SharpenFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program, true);
}

void SharpenFilter::setUniforms(GLProgram*)
{
    if (!_glProgramState) return;
    _glProgramState->setUniformFloat("u_sharpness", _sharpness);
    _glProgramState->setUniformFloat("u_widthFactor", _widthFactor);
    _glProgramState->setUniformFloat("u_heightFactor", _heightFactor);
}

} // namespace extension
} // namespace talp
