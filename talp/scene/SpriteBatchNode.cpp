/*
 * Draws a tree of sprites with one command by keeping their quads together in one texture atlas.
 * _descendants lists batched sprites of all depths, and a sprite's position there goes with its
 * atlas index and its quad's slot; adding, removing and swapping have to keep the three in step.
 * New sprites go to the end, and _reorderChildDirty leaves their final place to sortAllChildren. A
 * visit sorts first, then draw has the children refresh their quads before the command is queued,
 * so indices are settled when quads are written.
 */
#include "talp/scene/SpriteBatchNode.h"

#include <algorithm>

#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/scene/SpriteFrame.h"

namespace talp {

namespace {
// Adding one first lets an empty atlas grow: 0 gives 1 * 4 / 3 = 1, and 29 gives 30 * 4 / 3 = 40.
// Multiplying before the integer division keeps the extra third.
ssize_t grownCapacity(ssize_t capacity)
{
    return (capacity + 1) * 4 / 3;
}
} // namespace

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity)
{
    Texture2D* texture = spriteTextureCache()->addImage(fileImage);
    if (!texture) {
        logError("SpriteBatchNode: couldn't load image '%s'", fileImage.c_str());
        return nullptr;
    }
    return createWithTexture(texture, capacity);
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* batch = new SpriteBatchNode();
    if (batch->initWithTexture(texture, capacity)) {
        batch->autorelease();
        return batch;
    }
    // The failed batch isn't in the autorelease pool yet, so it is deleted directly.
    delete batch;
    return nullptr;
}

SpriteBatchNode* SpriteBatchNode::createWithExactCapacity(Texture2D* texture, ssize_t capacity)
{
    auto* batch = new SpriteBatchNode();
    if (batch->initWithExactCapacity(texture, capacity)) {
        batch->autorelease();
        return batch;
    }
    delete batch;
    return nullptr;
}

SpriteBatchNode::~SpriteBatchNode()
{
    TP_SAFE_RELEASE(_textureAtlas);
}

bool SpriteBatchNode::init()
{
    // An empty texture fills the place because the init below refuses null; another can be set
    // later through setTexture.
    auto* texture = new Texture2D();
    texture->autorelease();
    return initWithTexture(texture, 0);
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    // Zero or less means no preference here, whereas initWithExactCapacity keeps a zero and lets
    // the atlas grow at the first append.
    return initWithExactCapacity(texture, capacity <= 0 ? DEFAULT_CAPACITY : capacity);
}

bool SpriteBatchNode::initWithExactCapacity(Texture2D* texture, ssize_t capacity)
{
    if (!texture) return false;
    if (capacity < 0) capacity = 0;
    _blendFunc = texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Gives up the atlas of an earlier init and nulls the pointer, so the destructor finds no
    // stale one if the steps below fail.
    TP_SAFE_RELEASE_NULL(_textureAtlas);
    _textureAtlas = new TextureAtlas();
    if (!_textureAtlas->initWithTexture(texture, capacity)) {
        TP_SAFE_RELEASE_NULL(_textureAtlas);
        return false;
    }
    updateBlendFunc();
    if (capacity > 0) {
        _children.reserve(capacity);
        _descendants.reserve(static_cast<size_t>(capacity));
    }
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

// Reads the texture through the atlas, which must therefore exist. Blend function and opacity
// handling change together, as in Sprite.
void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = _textureAtlas->getTexture();
    if (texture && texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    if (textureAtlas == _textureAtlas) return;
    // This node holds one reference to its atlas, which the destructor gives back.
    TP_SAFE_RETAIN(textureAtlas);
    TP_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
}

std::string SpriteBatchNode::getDescription() const
{
    return StringUtils::format("<SpriteBatchNode | tag = %d>", _tag);
}

// This check is what allows the static_cast to Sprite in both addChild overloads.
bool SpriteBatchNode::acceptsChild(Node* child) const
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite) {
        return refuse("SpriteBatchNode: only sprites can be added");
    }
    return true;
}

// ---- adding and removing

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    // The tree takes the child first, then appendChild gives it and its descendants their slots. A
    // refused child enters neither.
    if (!child || !acceptsChild(child)) return;
    Node::addChild(child, zOrder, tag);
    appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!child || !acceptsChild(child)) return;
    Node::addChild(child, zOrder, name);
    appendChild(static_cast<Sprite*>(child));
}

bool SpriteBatchNode::increaseAtlasCapacity()
{
    const ssize_t quantity = grownCapacity(_textureAtlas->getCapacity());
    if (!_textureAtlas->resizeCapacity(quantity)) {
        logError("SpriteBatchNode: couldn't grow the atlas to %zd quads", quantity);
        return false;
    }
    return true;
}

// Puts the sprite in the next slot and then does the same for its children, parent before child.
// These places are provisional: the raised flag makes the next sortAllChildren arrange them by z
// order.
void SpriteBatchNode::appendChild(Sprite* sprite)
{
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    // The quad may still hold local corners, and a dirty sprite gets them replaced with
    // batch-space ones at the next updateTransform.
    sprite->setDirty(true);
    // A sprite that finds no room is not written into the atlas: it stays in the
    // tree but draws nothing.
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity() && !increaseAtlasCapacity()) return;

    _descendants.push_back(sprite);
    // List and atlas grow together, so the last list position is also the quad's slot: with three
    // sprites present, the new one gets index 3.
    const ssize_t index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);

    for (Node* child : sprite->getChildren())
        appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    // Read before setBatchNode(nullptr) resets it to INDEX_NOT_INITIALIZED.
    const ssize_t atlasIndex = sprite->getAtlasIndex();
    auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (atlasIndex >= 0 && atlasIndex < _textureAtlas->getTotalQuads() && it != _descendants.end())
        _textureAtlas->removeQuadAtIndex(atlasIndex);
    sprite->setBatchNode(nullptr);
    if (it != _descendants.end()) {
        // Closes the gap in the numbering: with five sprites, taking out index 1 turns 2, 3 and 4
        // into 1, 2 and 3.
        for (auto next = it + 1; next != _descendants.end(); ++next)
            (*next)->setAtlasIndex((*next)->getAtlasIndex() - 1);
        _descendants.erase(it);
    }
    // Each child looks up its own place afresh, since the shift above has just changed it.
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child)) removeSpriteFromAtlas(childSprite);
    }
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite) return;
    // Done before Node lets go of the child, which may be destroyed there.
    removeSpriteFromAtlas(sprite);
    Node::removeChild(sprite, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup)
{
    if (index < 0 || index >= _children.size()) {
        logError("SpriteBatchNode::removeChildAtIndex: no child at %zd of %zd", index, _children.size());
        return;
    }
    removeChild(_children.at(index), doCleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // The list reaches all depths, so grandchildren are detached too. This has to run while the
    // tree still holds the sprites.
    for (Sprite* sprite : _descendants)
        sprite->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    _textureAtlas->removeAllQuads();
}

// ---- ordering

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    // An unchanged z order returns early and saves a sort.
    if (!child || zOrder == child->getLocalZOrder()) return;
    Node::reorderChild(child, zOrder);
}

// Sorts its own children, has each of them sort the lists below, then deals out indices from 0.
// The numbering relies on negative z orders standing at the front of each list, so the sorting
// must be finished first.
void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty) return;
    std::stable_sort(_children.begin(), _children.end(), Node::childLess);
    if (!_children.empty()) {
        for (Node* child : _children)
            child->sortAllChildren();
        ssize_t index = 0;
        for (Node* child : _children)
            assignAtlasIndices(static_cast<Sprite*>(child), &index);
    }
    _reorderChildDirty = false;
}

// Moves the sprite to slot *index and advances the counter. The old index is saved before it is
// overwritten, because swapQuads needs it to send the displaced sprite to the vacated slot; that
// sprite gets its final index later in the walk.
void SpriteBatchNode::giveIndex(Sprite* sprite, ssize_t* index)
{
    const ssize_t oldIndex = sprite->getAtlasIndex();
    sprite->setAtlasIndex(*index);
    sprite->setOrderOfArrival(0);
    if (oldIndex != *index) swapQuads(oldIndex, *index);
    ++*index;
}

// Numbers a subtree so that children with a negative z come before their parent and the others
// after it. Starting at 5 with children of z -1, 0 and 2, the first child gets 5, the parent 6 and
// the other two 7 and 8.
void SpriteBatchNode::assignAtlasIndices(Sprite* sprite, ssize_t* index)
{
    auto& children = sprite->getChildren();
    if (children.empty()) {
        giveIndex(sprite, index);
        return;
    }
    bool needsIndex = true;
    if (children.front()->getLocalZOrder() >= 0) {
        giveIndex(sprite, index);
        needsIndex = false;
    }
    for (Node* child : children) {
        // The first child that isn't negative marks the parent's turn.
        if (needsIndex && child->getLocalZOrder() >= 0) {
            giveIndex(sprite, index);
            needsIndex = false;
        }
        assignAtlasIndices(static_cast<Sprite*>(child), index);
    }
    // Still set when all the children are negative, so the parent comes last.
    if (needsIndex) giveIndex(sprite, index);
}

// Exchanges two quads and their list entries. When a sprite moves from 3 to 1, giveIndex has
// already given it index 1, and the sprite displaced from 1 gets 3 here. An index outside the
// list, such as -1, changes nothing.
void SpriteBatchNode::swapQuads(ssize_t oldIndex, ssize_t newIndex)
{
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= static_cast<ssize_t>(_descendants.size()) ||
        newIndex >= static_cast<ssize_t>(_descendants.size()))
        return;
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    // Must come before the list swap, while this position still holds the displaced sprite.
    _descendants[newIndex]->setAtlasIndex(oldIndex);
    std::swap(_descendants[oldIndex], _descendants[newIndex]);
}

// ---- index maintenance for code that places sprites itself

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    // Quads are contiguous: an index past the last one would leave a gap of unset quads
    // (and grow the atlas without bound for a wild index).
    if (!sprite || !_textureAtlas || index < 0 || index > _textureAtlas->getTotalQuads()) {
        logError("SpriteBatchNode::insertQuadFromSprite: index %zd outside 0..%zd", index,
                 _textureAtlas ? _textureAtlas->getTotalQuads() : ssize_t(0));
        return;
    }
    // An insertion adds a quad, so a full atlas has to grow even for a low index. If growing
    // fails, the sprite is left untouched.
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads()) {
        if (!increaseAtlasCapacity()) return;
    }
    // Neither the tree nor _descendants changes here; addSpriteWithoutQuad does that half of the
    // work.
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);
    // updateTransform skips a clean sprite, so the flag is raised to have the batch-space corners
    // written to the new slot at once.
    sprite->setDirty(true);
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int tag)
{
    // The z given serves both as atlas index and as z order.
    child->setAtlasIndex(z);
    auto it =
        std::find_if(_descendants.begin(), _descendants.end(), [z](Sprite* s) { return s->getAtlasIndex() >= z; });
    // Goes in before the first entry whose index is z or more, which keeps the list ordered by
    // index: among 0, 2 and 5, a z of 2 lands before the 2.
    _descendants.insert(it, child);
    // The qualified call passes by this class's addChild, which would append a quad.
    Node::addChild(child, z, tag);
    // Lowered so that the next sortAllChildren doesn't renumber the chosen indices.
    _reorderChildDirty = false;
    return this;
}

// Numbers a subtree from index and returns the next free number: from 0, a parent with children of
// z -1 and 1 gets 1, the children 0 and 2, and the result is 3. The batch node itself may be
// passed as parent and takes no number, having no quad. Quads aren't moved.
ssize_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, ssize_t index)
{
    for (Node* child : parent->getChildren()) {
        if (child->getLocalZOrder() < 0) index = rebuildIndexInOrder(static_cast<Sprite*>(child), index);
    }
    if (static_cast<Node*>(parent) != static_cast<Node*>(this)) {
        parent->setAtlasIndex(index);
        ++index;
    }
    for (Node* child : parent->getChildren()) {
        if (child->getLocalZOrder() >= 0) index = rebuildIndexInOrder(static_cast<Sprite*>(child), index);
    }
    return index;
}

// Follows the last child at each level down to a leaf and gives its index; a sprite without
// children gives its own.
ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    while (!sprite->getChildren().empty())
        sprite = static_cast<Sprite*>(sprite->getChildren().back());
    return sprite->getAtlasIndex();
}

ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    while (!sprite->getChildren().empty())
        sprite = static_cast<Sprite*>(sprite->getChildren().front());
    return sprite->getAtlasIndex();
}

// Works out a slot from the neighbours. A first child with negative z takes its parent's index,
// otherwise the one after: for a parent at 4, that is 4 or 5. A later child goes behind the
// previous sibling's subtree when both are on the same side of the parent; the first non-negative
// child after negative ones goes right behind the parent.
ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    Node* parent = sprite->getParent();
    if (!parent) return 0;
    auto& siblings = parent->getChildren();
    const ssize_t p = siblings.getIndex(sprite);
    Sprite* previous = p > 0 ? static_cast<Sprite*>(siblings.at(p - 1)) : nullptr;
    if (parent == static_cast<Node*>(this)) return p <= 0 ? 0 : highestAtlasIndexInChild(previous) + 1;
    auto* parentSprite = static_cast<Sprite*>(parent);
    if (p <= 0) return z < 0 ? parentSprite->getAtlasIndex() : parentSprite->getAtlasIndex() + 1;
    if ((previous->getLocalZOrder() < 0) == (z < 0)) return highestAtlasIndexInChild(previous) + 1;
    return parentSprite->getAtlasIndex() + 1;
}

// ---- drawing

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !isVisitableByVisitingCamera()) return;
    // Comes before draw, so that quads are refreshed in their final slots. The children aren't
    // visited one by one, since one command covers them.
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (_textureAtlas->getTotalQuads() == 0) return;
    // Dirty sprites write their new corners into the atlas here, ahead of the command that draws
    // it.
    for (Node* child : _children)
        child->updateTransform();
    // Made at the first draw that has quads and then reused, so later frames allocate nothing for
    // it.
    if (!_batchCommand) _batchCommand.reset(new BatchCommand());
    _batchCommand->init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform);
    renderer->addCommand(_batchCommand.get());
}

} // namespace talp
