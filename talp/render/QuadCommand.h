// A run of textured quads that the renderer copies into its shared vertex
// buffer and draws together with neighbours of the same material.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/RenderCommand.h"

#include <sys/types.h>

namespace talp {

class GLProgramState;

class QuadCommand : public RenderCommand
{
public:
    QuadCommand();
    ~QuadCommand() override;

    // The material id is recomputed only when texture, blend or state changed.
    void init(float globalOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& mv);

    // Binds the texture, sets the blend function and applies the program state.
    void useMaterial() const;

    // Every vertex the renderer copies takes this colour instead of its own: a label whose
    // text colour its program reads from the vertices. Kept across init until cleared.
    void setVertexColor(const Color4B& color)
    {
        _vertexColor = color;
        _hasVertexColor = true;
    }
    void clearVertexColor() { _hasVertexColor = false; }
    bool hasVertexColor() const { return _hasVertexColor; }
    const Color4B& getVertexColor() const { return _vertexColor; }

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    ssize_t getQuadCount() const { return _quadsCount; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Mat4& getModelView() const { return _mv; }

protected:
    void generateMaterialID();

    uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    V3F_C4B_T2F_Quad* _quads = nullptr;
    ssize_t _quadsCount = 0;
    Mat4 _mv;
    Color4B _vertexColor;
    bool _hasVertexColor = false;
};

// XXH32 (seed 0) of program name, texture and blend factors; 0 (never batched)
// when the state carries uniform values or there is no state.
uint32_t computeMaterialID(GLProgramState* glProgramState, GLuint textureID, const BlendFunc& blendType);

} // namespace talp
