// One indexed mesh drawn from GPU buffers with its own program state, texture,
// blend, face culling and depth test, lit by the running scene's lights.
// Consecutive meshes of one material share the texture, blend and buffer setup.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec4.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/RenderCommand.h"

#include <cstdint>

namespace talp {

class GLProgramState;

class MeshCommand : public RenderCommand
{
public:
    MeshCommand();
    ~MeshCommand() override;

    MeshCommand(const MeshCommand&) = delete;
    MeshCommand& operator=(const MeshCommand&) = delete;

    // Stores everything given; the material id is left as it is.
    void init(float globalZOrder, GLuint textureID, GLProgramState* glProgramState, const BlendFunc& blendType,
              GLuint vertexBuffer, GLuint indexBuffer, GLenum primitive, GLenum indexFormat, int64_t indexCount,
              const Mat4& mv);

    // XXH32 of texture, program-state address, buffers and blend factors.
    void computeMaterialId(GLuint textureID, GLProgramState* glProgramState, GLuint vertexBuffer, GLuint indexBuffer,
                           const BlendFunc& blend);

    void setCullFaceEnabled(bool enable) { _cullFaceEnabled = enable; }
    void setCullFace(GLenum cullFace) { _cullFace = cullFace; }
    void setDepthTestEnabled(bool enable) { _depthTestEnabled = enable; }
    void setDisplayColor(const Vec4& color) { _displayColor = color; }
    // The owner's skinning palette: three vec4 rows per joint, size in rows; not copied.
    void setMatrixPalette(const Vec4* palette) { _matrixPalette = reinterpret_cast<const float*>(palette); }
    void setMatrixPaletteSize(int size) { _matrixPaletteSize = size; }
    void setLightMask(unsigned int mask) { _lightMask = mask; }

    // A run of meshes with one material: shared setup, one draw per mesh, tear-down.
    void preBatchDraw();
    void batchDraw();
    void postBatchDraw();
    // The whole draw of one mesh on its own (the transparent pass).
    void execute();

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    GLProgramState* getGLProgramState() const { return _glProgramState; }
    BlendFunc getBlendType() const { return _blendType; }
    const Vec4& getDisplayColor() const { return _displayColor; }
    GLuint getVertexBuffer() const { return _vertexBuffer; }
    GLuint getIndexBuffer() const { return _indexBuffer; }
    GLenum getPrimitive() const { return _primitive; }
    GLenum getIndexFormat() const { return _indexFormat; }
    int64_t getIndexCount() const { return _indexCount; }
    bool isCullFaceEnabled() const { return _cullFaceEnabled; }
    GLenum getCullFace() const { return _cullFace; }
    bool isDepthTestEnabled() const { return _depthTestEnabled; }
    const Mat4& getModelView() const { return _mv; }
    unsigned int getLightMask() const { return _lightMask; }
    GLuint getVertexArray() const { return _vao; }

protected:
    void buildVAO();
    void releaseVAO();
    void applyRenderState();
    static void restoreRenderState();
    void setColorAndPalette();
    void setLightUniforms();
    void countDraw() const;

    GLuint _textureID = 0;
    GLProgramState* _glProgramState = nullptr;
    BlendFunc _blendType = BlendFunc::DISABLE;
    Vec4 _displayColor{1.0f, 1.0f, 1.0f, 1.0f};
    const float* _matrixPalette = nullptr;
    int _matrixPaletteSize = 0;
    uint32_t _materialID = 0;
    GLuint _vao = 0;
    // Set when the buffers or the state changed since the vertex array was recorded.
    bool _vaoStale = false;
    GLuint _vertexBuffer = 0;
    GLuint _indexBuffer = 0;
    GLenum _primitive = GL_TRIANGLES;
    GLenum _indexFormat = GL_UNSIGNED_SHORT;
    int64_t _indexCount = 0;
    bool _cullFaceEnabled = false;
    GLenum _cullFace = GL_BACK;
    bool _depthTestEnabled = false;
    Mat4 _mv;
    unsigned int _lightMask = 0xFFFFFFFFu;
};

} // namespace talp
