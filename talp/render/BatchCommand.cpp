/*
 * Keeps what one draw of a texture atlas needs from init() until execute(), which sets that state
 * and draws the quads.
 */
#include "talp/render/BatchCommand.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"

namespace talp {

BatchCommand::BatchCommand()
{
    _type = Type::BATCH_COMMAND;
}

BatchCommand::~BatchCommand() = default;

void BatchCommand::init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& modelViewTransform)
{
    // Program and atlas are borrowed and must live until execute(). The texture name is read now,
    // so a texture changed later needs another init().
    _globalOrder = globalOrder;
    _shader = shader;
    _blendType = blendType;
    _textureAtlas = textureAtlas;
    Texture2D* texture = textureAtlas ? textureAtlas->getTexture() : nullptr;
    _textureID = texture ? texture->getName() : 0;
    _mv = modelViewTransform;
}

void BatchCommand::execute()
{
    // Without a program or an atlas there is nothing sound to draw with.
    if (!_shader || !_textureAtlas) return;
    // GL sets uniforms on the program in use, so this comes first.
    _shader->use();
    _shader->setUniformsForBuiltins(_mv);
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    _textureAtlas->drawAllQuads();
}

} // namespace talp
