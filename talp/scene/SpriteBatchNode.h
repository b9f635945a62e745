// Draws every descendant sprite with one texture and one draw call: each sprite
// below it owns a quad slot of its texture atlas, kept in drawing order.
#pragma once

#include <string>
#include <vector>

#include "talp/render/BatchCommand.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

namespace talp {

class TextureAtlas;

class SpriteBatchNode : public Node, public TextureProtocol
{
public:
    static constexpr int DEFAULT_CAPACITY = 29;

    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    // The capacity as given: 0 makes an atlas that takes storage only as quads arrive, for an
    // owner that knows how many it holds (a label's page).
    static SpriteBatchNode* createWithExactCapacity(Texture2D* texture, ssize_t capacity);

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    bool init() override;
    bool initWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    void appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int tag);
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }
    // False when the atlas could not grow.
    bool increaseAtlasCapacity();
    ssize_t rebuildIndexInOrder(Sprite* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    ssize_t atlasIndexForChild(Sprite* sprite, int z);
    void removeChildAtIndex(ssize_t index, bool doCleanup);

    std::string getDescription() const override;
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    SpriteBatchNode() = default;
    ~SpriteBatchNode() override;

    bool initWithExactCapacity(Texture2D* texture, ssize_t capacity);

    void updateBlendFunc();
    void assignAtlasIndices(Sprite* sprite, ssize_t* index);
    void giveIndex(Sprite* sprite, ssize_t* index);
    void swapQuads(ssize_t oldIndex, ssize_t newIndex);
    // A sprite that must be a descendant and must use the atlas; false (logged) otherwise.
    bool acceptsChild(Node* child) const;

    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Draws the atlas in one call where the renderer reaches it in the order. Made at the first
    // draw of a filled atlas: a label is a batch node that draws its pages by commands of its
    // own, and kept in each of the labels of a UI file it took 112 bytes.
    std::unique_ptr<BatchCommand> _batchCommand;
    std::vector<Sprite*> _descendants;
};

} // namespace talp
