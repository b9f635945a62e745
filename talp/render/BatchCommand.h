// Draws every quad of a texture atlas in one call, with one program, texture
// and blend; the renderer executes it where it falls in the order.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/RenderCommand.h"

namespace talp {

class GLProgram;
class TextureAtlas;

class BatchCommand : public RenderCommand
{
public:
    BatchCommand();
    ~BatchCommand() override;

    void init(float globalOrder, GLProgram* shader, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);
    void execute();

    GLuint getTextureID() const { return _textureID; }
    GLProgram* getProgram() const { return _shader; }
    BlendFunc getBlendType() const { return _blendType; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    const Mat4& getModelView() const { return _mv; }

protected:
    GLuint _textureID = 0;
    GLProgram* _shader = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    TextureAtlas* _textureAtlas = nullptr;
    Mat4 _mv;
};

} // namespace talp
