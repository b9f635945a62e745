/*
 * Draws a vignette with a sepia tone whose centre and extent follow a fixed window size instead of
 * the sprite. initSprite sets that size, builds the program state and then lets the base class
 * call setUniforms, which sends the size to the shader.
 */
#include "talp/extra/filters/DropShadowFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

const char* DropShadowFilter::SHADER_NAME = "tpFilterShader_drop_shadow";

DropShadowFilter* DropShadowFilter::create()
{
    auto* filter = new DropShadowFilter();
    filter->autorelease();
    return filter;
}

DropShadowFilter* DropShadowFilter::create(float)
{
    return create();
}

DropShadowFilter::DropShadowFilter()
{
    _shaderName = SHADER_NAME;
}

void DropShadowFilter::initSprite(FilteredSprite* sprite)
{
    // The vignette is laid over a fixed 480 x 320 window, whatever the sprite.
    _textureWidth = 480.f;
    _textureHeight = 320.f;
    // The size and the state must both be in place before the base call, because setUniforms reads
    // the size and sends nothing without a state.
    buildProgramState();
    Filter::initSprite(sprite);
}

GLProgram* DropShadowFilter::loadShader()
{
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::dropShadowFrag);
}

void DropShadowFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program, true);
}

void DropShadowFilter::setUniforms(GLProgram*)
{
    if (_glProgramState) _glProgramState->setUniformVec2("u_resolution", Vec2(_textureWidth, _textureHeight));
}

} // namespace extension
} // namespace talp
