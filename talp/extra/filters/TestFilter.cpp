#include "talp/extra/filters/TestFilter.h"

#include "talp/extra/filters/FilterShaders.h"
#include "talp/extra/filters/FilterSupport.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {
namespace extension {

const char* TestFilter::SHADER_NAME = "tpFilterShader_test";

TestFilter* TestFilter::create()
{
    auto* filter = new TestFilter();
    filter->autorelease();
    return filter;
}

TestFilter* TestFilter::create(float)
{
    return create();
}

TestFilter::TestFilter()
{
    _shaderName = SHADER_NAME;
}

void TestFilter::initSprite(FilteredSprite*)
{
    buildProgramState();
    // Without its two images bound the program samples nothing useful, so the
    // uniforms are written here as well.
    setUniforms(getProgram());
}

GLProgram* TestFilter::loadShader()
{
    // Linked, so that a sprite given this filter draws with a usable program.
    return GLProgram::createWithByteArrays(filter_shaders::positionTextureColorVert, filter_shaders::testFrag);
}

void TestFilter::setAttributes(GLProgram* program)
{
    bindPositionAndTexCoord(program, true);
}

void TestFilter::setUniforms(GLProgram*)
{
    if (!_glProgramState) return;
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache) return;
    Texture2D* mask = cache->addImage("mask10.png");
    Texture2D* dirt = cache->addImage("dirt.png");
    if (!mask || !dirt) return;
    mask->setAntiAliasTexParameters();
    dirt->setAntiAliasTexParameters();
    _glProgramState->setUniformTexture("u_texture1", dirt);
    _glProgramState->setUniformTexture("u_mask", mask);
}

} // namespace extension
} // namespace talp
