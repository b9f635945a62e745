// Process-wide cache of one shared program state per program, for nodes that
// draw with a program without customising its uniforms.
#pragma once

#include "talp/foundation/Map.h"

namespace talp {

class GLProgram;
class GLProgramState;

class GLProgramStateCache
{
public:
    static GLProgramStateCache* getInstance();
    // Releases every state (and with them their programs).
    static void destroyInstance();

    // Not autoreleased: the cache holds the only reference.
    GLProgramState* getGLProgramState(GLProgram* program);
    void removeAllGLProgramState();

private:
    GLProgramStateCache() = default;
    ~GLProgramStateCache();

    Map<GLProgram*, GLProgramState*> _glProgramStates;
};

} // namespace talp
