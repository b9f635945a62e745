#include "talp/render/PrimitiveCommand.h"

#include "talp/render/GLProgramState.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Primitive.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"

namespace talp {

PrimitiveCommand::PrimitiveCommand()
{
    _type = Type::PRIMITIVE_COMMAND;
}

PrimitiveCommand::~PrimitiveCommand() = default;

void PrimitiveCommand::init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, BlendFunc blendType,
                            Primitive* primitive, const Mat4& mv)
{
    _globalOrder = globalOrder;
    _primitive = primitive;
    _mv = mv;
    if (_textureID != textureID || _blendType.src != blendType.src || _blendType.dst != blendType.dst ||
        _glProgramState != glProgramState) {
        _textureID = textureID;
        _blendType = blendType;
        _glProgramState = glProgramState;
    }
}

void PrimitiveCommand::execute() const
{
    if (!_glProgramState || !_primitive) return;
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    _glProgramState->apply(_mv);
    _primitive->draw();
    if (Renderer* renderer = RenderHost::get()->getRenderer()) {
        renderer->addBatchCount(1);
        renderer->addVertexCount(_primitive->getCount());
    }
}

} // namespace talp
