// Draws any number of particle systems that share one texture and blend function
// with a single batch command: each child holds a contiguous range of the atlas and
// writes its particles' quads there during its own update.
#pragma once

#include <string>

#include "talp/foundation/Types.h"
#include "talp/render/BatchCommand.h"
#include "talp/scene/Node.h"
// TextureProtocol is declared with the sprite.
#include "talp/scene/Sprite.h"

namespace talp {

class ParticleSystem;
class Texture2D;
class TextureAtlas;

class ParticleBatchNode : public Node, public TextureProtocol
{
public:
    static constexpr int DEFAULT_CAPACITY = 500;

    static ParticleBatchNode* createWithTexture(Texture2D* tex, int capacity = DEFAULT_CAPACITY);
    static ParticleBatchNode* create(const std::string& fileImage, int capacity = DEFAULT_CAPACITY);

    bool initWithTexture(Texture2D* tex, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Not retained.
    void setTextureAtlas(TextureAtlas* atlas) { _textureAtlas = atlas; }

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeChildAtIndex(int index, bool doCleanup);
    void removeAllChildrenWithCleanup(bool doCleanup) override;
    void reorderChild(Node* child, int zOrder) override;

    // Places a system's range of quads at the atlas index.
    void insertChild(ParticleSystem* system, int index);
    // Blanks one atlas quad, so a dead particle draws nothing.
    void disableParticle(int particleIndex);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::draw;
    using Node::visit;

protected:
    ParticleBatchNode() = default;
    ~ParticleBatchNode() override;

    void updateAllAtlasIndexes();
    void getCurrentIndex(int* oldIndex, int* newIndex, Node* child, int z);
    int searchNewPositionInChildrenForZ(int z);
    int addChildHelper(ParticleSystem* child, int z, int aTag, const std::string& name, bool setTag);
    void addChildByTagOrName(ParticleSystem* child, int zOrder, int tag, const std::string& name, bool setTag);

    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    BatchCommand _batchCommand;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ParticleBatchNode);
};

} // namespace talp
