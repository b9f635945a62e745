// The drawable particle system: one textured, coloured, optionally rotated square per
// live particle, submitted as one quad command; batched, it writes into the atlas of
// its particle batch node instead.
#pragma once

#include <string>

#include "talp/effects/ParticleSystem.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Rect.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/QuadCommand.h"

namespace talp {

class EventCustom;
class SpriteFrame;

class ParticleSystemQuad : public ParticleSystem
{
public:
    TP_CREATE_FUNC(ParticleSystemQuad);
    static ParticleSystemQuad* create(const std::string& filename);
    static ParticleSystemQuad* create(ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    // Takes the frame's texture only; the whole texture is mapped.
    void setDisplayFrame(SpriteFrame* spriteFrame);
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    // Sets the buffers up again after the GL context was lost.
    void listenRendererRecreated(EventCustom* event);

    std::string getDescription() const override;
    void restoreOwnGLProgramState() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateQuadWithParticle(Particle* particle, const Vec2& newPosition) override;
    void postStep() override;
    void setBatchNode(ParticleBatchNode* batchNode) override;
    void setTotalParticles(int totalParticles) override;
    void setTexture(Texture2D* texture) override;
    bool initWithTotalParticles(int numberOfParticles) override;

    // The own quads (null while batched), one per pool slot.
    V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    GLushort* getIndices() const { return _indices; }
    GLuint getVertexBuffer() const { return _buffersVBO[0]; }
    GLuint getIndexBuffer() const { return _buffersVBO[1]; }

protected:
    ParticleSystemQuad() = default;
    ~ParticleSystemQuad() override;

    void initTexCoordsWithRect(const Rect& rect);
    void updateTexCoords();
    void setupVBOandVAO();
    void setupVBO();
    void setupBuffers();
    void deleteBuffers();
    bool allocMemory();
    void initIndices();

    V3F_C4B_T2F_Quad* _quads = nullptr;
    GLushort* _indices = nullptr;
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0};
    QuadCommand _quadCommand;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ParticleSystemQuad);
};

} // namespace talp
