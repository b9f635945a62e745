// One image effect drawn by a fragment shader: the root of the filter family.
// A filtered sprite installs the filter's program state as its own.
#pragma once

#include "talp/foundation/Ref.h"

namespace talp {

class GLProgram;
class GLProgramState;

namespace extension {

class FilteredSprite;

class Filter : public Ref
{
public:
    Filter();
    ~Filter() override;

    // Prepares the filter for drawing the sprite; the base writes the uniforms.
    virtual void initSprite(FilteredSprite* sprite);
    virtual void draw();
    virtual GLProgram* loadShader();
    virtual void setAttributes(GLProgram* program);
    virtual void setUniforms(GLProgram* program);

    GLProgramState* getGLProgramState() const { return _glProgramState; }
    GLProgram* getProgram() const;

    // Builds the program state once, taking the program from the program cache
    // under the shader name when it is there and storing it there otherwise.
    void buildProgramState();

protected:
    // Program cache key; null keeps the program out of the cache.
    const char* _shaderName = nullptr;
    GLProgramState* _glProgramState = nullptr;
};

} // namespace extension
} // namespace talp
