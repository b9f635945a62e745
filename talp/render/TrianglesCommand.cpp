/*
 * Holds what one indexed draw needs and reduces its texture, blend function and program state to a
 * material ID by which draws can be matched. init fills the command and may be called again to
 * reuse it; useMaterial then sets the GL state.
 */
#include "talp/render/TrianglesCommand.h"

#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/QuadCommand.h"

namespace talp {

TrianglesCommand::TrianglesCommand()
{
    _type = Type::TRIANGLES_COMMAND;
}

TrianglesCommand::~TrianglesCommand() = default;

void TrianglesCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState,
                            const BlendFunc& blendType, const Triangles& triangles, const Mat4& mv)
{
    _globalOrder = globalOrder;
    // Copies the pointers, not the arrays, which must outlive the command's use.
    _triangles = triangles;
    // An index count of 8 becomes 6.
    if (_triangles.indexCount % 3 != 0) _triangles.indexCount -= _triangles.indexCount % 3;
    _mv = mv;
    // The ID is recomputed only when one of its inputs changes.
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        _materialID = computeMaterialID(_glProgramState, _textureID, _blendType);
    }
}

void TrianglesCommand::useMaterial() const
{
    if (!_glProgramState) return;
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    _glProgramState->apply(_mv);
}

} // namespace talp
