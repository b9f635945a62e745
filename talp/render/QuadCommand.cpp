#include "talp/render/QuadCommand.h"

#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"

#include <xxhash.h>

namespace talp {

uint32_t computeMaterialID(GLProgramState* glProgramState, GLuint textureID, const BlendFunc& blendType)
{
    if (!glProgramState || glProgramState->getUniformCount() > 0) return 0;
    const int32_t key[4] = {static_cast<int32_t>(glProgramState->getGLProgram()->getProgram()),
                            static_cast<int32_t>(textureID), static_cast<int32_t>(blendType.src),
                            static_cast<int32_t>(blendType.dst)};
    return XXH32(key, sizeof(key), 0);
}

QuadCommand::QuadCommand()
{
    _type = Type::QUAD_COMMAND;
}

QuadCommand::~QuadCommand() = default;

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
                       V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv)
{
    _globalOrder = globalOrder;
    _quadsCount = quadCount;
    _quads = quads;
    _mv = mv;
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
        generateMaterialID();
    }
}

void QuadCommand::generateMaterialID()
{
    _materialID = computeMaterialID(_glProgramState, _textureID, _blendType);
}

void QuadCommand::useMaterial() const
{
    if (!_glProgramState) return;
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    _glProgramState->apply(_mv);
}

} // namespace talp
