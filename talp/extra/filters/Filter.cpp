/*
 * Holds the life cycle common to the filters: buildProgramState fetches or loads the program and
 * keeps one reference to its state, which the destructor gives back. Subclasses supply loadShader
 * and setUniforms.
 */
#include "talp/extra/filters/Filter.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/render/GLProgramState.h"

namespace talp {
namespace extension {

Filter::Filter() = default;

Filter::~Filter()
{
    if (_glProgramState) _glProgramState->release();
}

void Filter::initSprite(FilteredSprite*)
{
    setUniforms(nullptr);
}

void Filter::draw() {}

GLProgram* Filter::loadShader()
{
    return nullptr;
}

void Filter::setAttributes(GLProgram*) {}

void Filter::setUniforms(GLProgram*) {}

GLProgram* Filter::getProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

void Filter::buildProgramState()
{
    if (_glProgramState) return;
    GLProgramCache* cache = GLProgramCache::getInstance();
    GLProgram* program = _shaderName ? cache->getGLProgram(_shaderName) : nullptr;
    if (!program) {
        program = loadShader();
        // The state stays null after a failed load, so a later call tries again.
        if (!program) return;
        if (_shaderName) cache->addGLProgram(program, _shaderName);
    }
    _glProgramState = GLProgramState::getOrCreateWithGLProgram(program);
    // Pairs with the release in the destructor.
    if (_glProgramState) _glProgramState->retain();
}

} // namespace extension
} // namespace talp
