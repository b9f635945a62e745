/*
 * Hands out one shared GLProgramState per program, made on first request and kept in a map keyed
 * by the program's address. The state retains its program, so that address cannot be reused while
 * the entry exists.
 */
#include "talp/render/GLProgramStateCache.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"

#include <new>

namespace talp {

namespace {
GLProgramStateCache* s_instance = nullptr;
}

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (!s_instance) s_instance = new (std::nothrow) GLProgramStateCache();
    return s_instance;
}

void GLProgramStateCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

GLProgramStateCache::~GLProgramStateCache()
{
    _glProgramStates.clear();
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    if (!program) return nullptr;
    auto it = _glProgramStates.find(program);
    if (it != _glProgramStates.end()) return it->second;

    auto ret = new (std::nothrow) GLProgramState();
    if (!ret || !ret->init(program)) {
        delete ret;
        return nullptr;
    }
    _glProgramStates.insert(program, ret);
    // The map holds its own reference, so the one from new is dropped.
    ret->release();
    return ret;
}

void GLProgramStateCache::removeAllGLProgramState()
{
    _glProgramStates.clear();
}

} // namespace talp
