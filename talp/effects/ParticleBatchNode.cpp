/*
 * Gathers the quads of several particle systems in one texture atlas and draws them with one
 * command. The order of the children is the order of their blocks in the atlas, and a system's
 * atlas index is the sum of the particle counts before it. Adding, removing and reordering
 * therefore change the child list and the quads together and then number the systems again.
 * Drawing skips the children, so what appears is whatever the atlas holds at that moment.
 */
#include "talp/effects/ParticleBatchNode.h"

#include <vector>

#include "talp/effects/ParticleSystem.h"
#include "talp/foundation/Log.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

namespace talp {

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* tex, int capacity)
{
    auto* p = new (std::nothrow) ParticleBatchNode();
    if (!p) return nullptr;
    p->initWithTexture(tex, capacity);
    p->autorelease();
    return p;
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& fileImage, int capacity)
{
    auto* p = new (std::nothrow) ParticleBatchNode();
    if (!p) return nullptr;
    p->initWithFile(fileImage, capacity);
    p->autorelease();
    return p;
}

ParticleBatchNode::~ParticleBatchNode()
{
    if (_textureAtlas) _textureAtlas->release();
}

// Can run again on a live node: the atlas held so far is released before a new one takes its
// place. The blend function goes back to premultiplied alpha as well.
bool ParticleBatchNode::initWithTexture(Texture2D* tex, int capacity)
{
    if (_textureAtlas) _textureAtlas->release();
    _textureAtlas = new TextureAtlas();
    _textureAtlas->initWithTexture(tex, capacity);
    // The capacity counts quads, so as room for children it is a generous upper guess.
    if (capacity > 0) _children.reserve(capacity);
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor"));
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity)
{
    Texture2D* tex = Director::getInstance()->getTextureCache()->addImage(fileImage);
    return initWithTexture(tex, capacity);
}

// Null until one of the init methods has made an atlas.
Texture2D* ParticleBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture)
{
    if (!_textureAtlas) return;
    _textureAtlas->setTexture(texture);
    // Only the default premultiplied blend is swapped when the texture's alpha is not
    // premultiplied. A blend function chosen by the caller stays, and a null texture leaves it
    // alone too.
    if (texture && !texture->hasPremultipliedAlpha() && _blendFunc == BlendFunc::ALPHA_PREMULTIPLIED) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

void ParticleBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !isVisitableByVisitingCamera()) return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // Children are not visited: their quads are already in the atlas.
    Director* director = Director::getInstance();
    // The node's matrix is on the stack only while draw runs; the pop gives the nodes visited
    // later the matrix they had before.
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& /*transform*/, uint32_t /*flags*/)
{
    if (!_textureAtlas || _textureAtlas->getTotalQuads() == 0) return;
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, _modelViewTransform);
    // The renderer gets the address of a member, so the command is still there after this call
    // returns.
    renderer->addCommand(&_batchCommand);
}

// The cast gives null both for a null child and for a node of another type, so either is logged
// and refused.
void ParticleBatchNode::addChild(Node* child, int zOrder, int tag)
{
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (!system) {
        logError("ParticleBatchNode::addChild: only particle systems can be added");
        return;
    }
    addChildByTagOrName(system, zOrder, tag, "", true);
}

void ParticleBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    auto* system = dynamic_cast<ParticleSystem*>(child);
    if (!system) {
        logError("ParticleBatchNode::addChild: only particle systems can be added");
        return;
    }
    // The tag 0 is a filler: with setTag false, addChildHelper sets the name and leaves the tag
    // alone.
    addChildByTagOrName(system, zOrder, 0, name, false);
}

// Shared by both addChild overloads. The refusals come before any change, so a rejected child
// leaves the list and the blend function as they were.
void ParticleBatchNode::addChildByTagOrName(ParticleSystem* child, int zOrder, int tag, const std::string& name,
                                            bool setTag)
{
    if (child->getParent()) {
        logError("ParticleBatchNode::addChild: child already has a parent");
        return;
    }
    if (isSelfOrAncestor(child)) {
        logError("ParticleBatchNode::addChild: a node cannot be added to itself or to one of its descendants");
        return;
    }
    if (!_textureAtlas) return;
    // Grow first, so that a system that cannot fit is refused before anything changes.
    const ssize_t needed = _textureAtlas->getTotalQuads() + child->getTotalParticles();
    // Counts in quads, one for each particle: with 450 in use and a capacity of 500, a system of
    // 100 needs 550 and makes the atlas grow.
    if (needed > _textureAtlas->getCapacity() && !_textureAtlas->resizeCapacity(needed)) {
        logError("ParticleBatchNode::addChild: the atlas cannot hold %ld quads", static_cast<long>(needed));
        return;
    }

    // The first system decides the blend for the whole batch. The test must come before
    // addChildHelper, after which the list is no longer empty.
    if (_children.empty()) setBlendFunc(child->getBlendFunc());

    const int pos = addChildHelper(child, zOrder, tag, name, setTag);
    int atlasIndex = 0;
    // The block begins where the previous sibling's ends: a sibling at index 100 with 50 particles
    // gives 150. The first child starts at 0.
    if (pos != 0) {
        auto* previous = static_cast<ParticleSystem*>(_children.at(pos - 1));
        atlasIndex = previous->getAtlasIndex() + previous->getTotalParticles();
    }
    insertChild(child, atlasIndex);
    child->setBatchNode(this);
}

// Does the work of adding a child without Node::addChild, because the caller needs the position in
// the list to place the quads.
int ParticleBatchNode::addChildHelper(ParticleSystem* child, int z, int aTag, const std::string& name, bool setTag)
{
    _children.reserve(4);
    const int pos = searchNewPositionInChildrenForZ(z);
    _children.insert(pos, child);
    if (setTag) {
        child->setTag(aTag);
    } else {
        child->setName(name);
    }
    child->setLocalZOrder(z);
    child->setParent(this);
    // Keeps a sort by the node's own rule in the order the atlas has.
    child->setOrderOfArrival(Node::nextOrderOfArrival());
    // A child that joins a running node must be started here, since Node::addChild is not
    // involved.
    if (_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
    return pos;
}

// Finds the first child with a greater z, so a newcomer goes behind those of equal z. With z
// values 0, 1, 1, 3, a new child of z 1 gets position 3.
int ParticleBatchNode::searchNewPositionInChildrenForZ(int z)
{
    const ssize_t count = _children.size();
    for (ssize_t i = 0; i < count; ++i) {
        if (_children.at(i)->getLocalZOrder() > z) return static_cast<int>(i);
    }
    return static_cast<int>(count);
}

void ParticleBatchNode::insertChild(ParticleSystem* system, int index)
{
    if (!_textureAtlas || !system) return;
    // The system's quads go in as one block: past the last quad would leave unset quads.
    if (index < 0 || index > _textureAtlas->getTotalQuads()) {
        logError("ParticleBatchNode::insertChild: index %d outside 0..%ld", index,
                 static_cast<long>(_textureAtlas->getTotalQuads()));
        return;
    }
    system->setAtlasIndex(index);
    const int total = system->getTotalParticles();
    const ssize_t needed = _textureAtlas->getTotalQuads() + total;
    // A direct caller may need this growth; addChildByTagOrName has made the room before it calls.
    if (needed > _textureAtlas->getCapacity()) {
        if (!_textureAtlas->resizeCapacity(needed)) {
            logError("ParticleBatchNode::insertChild: the atlas cannot hold %ld quads", static_cast<long>(needed));
            return;
        }
        _textureAtlas->clearQuadRange(_textureAtlas->getCapacity() - total, total);
    }
    if (index + total != _textureAtlas->getTotalQuads()) _textureAtlas->shiftQuadsFrom(index, index + total);
    _textureAtlas->addToTotalQuads(total);
    // Systems behind the new block now start later by its size, so their stored indexes are worked
    // out again.
    updateAllAtlasIndexes();
}

// Restores the rule that blocks lie end to end in child order: systems of 100, 50 and 30 particles
// get 0, 100 and 150. It sets numbers only, so the caller has to move the quads to match.
void ParticleBatchNode::updateAllAtlasIndexes()
{
    int index = 0;
    for (Node* child : _children) {
        auto* system = static_cast<ParticleSystem*>(child);
        system->setAtlasIndex(index);
        index += system->getTotalParticles();
    }
}

// The order matters: the quads go while the child's index and count still describe its block, the
// link to the batch is cut while the child surely exists, and the renumbering waits until the
// child has left the list.
void ParticleBatchNode::removeChild(Node* aChild, bool cleanup)
{
    if (!aChild || _children.getIndex(aChild) == -1) return;
    auto* child = static_cast<ParticleSystem*>(aChild);
    if (_textureAtlas) {
        _textureAtlas->removeQuadsAtIndex(child->getAtlasIndex(), child->getTotalParticles());
        // Blanks the slots freed at the end: taking 50 quads out of 150 leaves 100 in use and
        // clears 100 to 149.
        _textureAtlas->clearQuadRange(_textureAtlas->getTotalQuads(), child->getTotalParticles());
    }
    child->setBatchNode(nullptr);
    Node::removeChild(child, cleanup);
    updateAllAtlasIndexes();
}

void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup)
{
    if (index < 0 || index >= _children.size()) return;
    removeChild(_children.at(index), doCleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup)
{
    // The links are cut first, because the base call may destroy the systems.
    for (Node* child : _children)
        static_cast<ParticleSystem*>(child)->setBatchNode(nullptr);
    Node::removeAllChildrenWithCleanup(doCleanup);
    if (_textureAtlas) _textureAtlas->removeAllQuads();
}

// Finds where the child is and where it belongs once taken out of the list. For A, B, C with z 0,
// 1, 2, moving A to z 1 finds C at 2 as the first greater one, and the step back for A's own
// departure gives 1: B, A, C.
void ParticleBatchNode::getCurrentIndex(int* oldIndex, int* newIndex, Node* child, int z)
{
    bool foundCurrentIdx = false;
    bool foundNewIdx = false;
    int minusOne = 0;
    const int count = static_cast<int>(_children.size());
    for (int i = 0; i < count; ++i) {
        Node* node = _children.at(i);
        if (node->getLocalZOrder() > z && !foundNewIdx) {
            *newIndex = i;
            foundNewIdx = true;
            if (foundCurrentIdx) break;
        }
        if (child == node) {
            *oldIndex = i;
            foundCurrentIdx = true;
            // The child leaves from in front of the new place.
            if (!foundNewIdx) minusOne = -1;
            if (foundNewIdx) break;
        }
    }
    // No child has a greater z, so the place is the end of the list.
    if (!foundNewIdx) *newIndex = count;
    *newIndex += minusOne;
}

void ParticleBatchNode::reorderChild(Node* aChild, int zOrder)
{
    if (!aChild || _children.getIndex(aChild) == -1) return;
    auto* child = static_cast<ParticleSystem*>(aChild);
    if (zOrder == child->getLocalZOrder()) return;

    if (!_children.empty()) {
        int oldIndex = 0;
        int newIndex = 0;
        getCurrentIndex(&oldIndex, &newIndex, child, zOrder);
        // If the place stays the same, neither list nor atlas is touched and only the z value
        // changes below.
        if (oldIndex != newIndex) {
            // Moved in place: the list keeps its reference throughout.
            auto& list = const_cast<std::vector<Node*>&>(_children.data());
            // newIndex already allows for the gap this erase leaves, so it can be used unchanged
            // in the insert.
            list.erase(list.begin() + oldIndex);
            list.insert(list.begin() + newIndex, child);
            child->setOrderOfArrival(Node::nextOrderOfArrival());

            // Read before the renumbering overwrites it, since the quads still lie at the old
            // place. Moving the first of 100, 50 and 30 particles to the end takes its block from
            // 0 to 80.
            const int oldAtlasIndex = child->getAtlasIndex();
            updateAllAtlasIndexes();
            const int newAtlasIndex = child->getAtlasIndex();
            if (_textureAtlas) {
                _textureAtlas->moveQuadsFromIndex(oldAtlasIndex, child->getTotalParticles(), newAtlasIndex);
            }
            child->updateWithNoTime();
        }
    }
    child->setLocalZOrder(zOrder);
}

// Takes an index into the whole atlas, not into one system, and accepts it up to the capacity.
// With all four corners on one point the quad has no area; its colours and texture coordinates
// stay.
void ParticleBatchNode::disableParticle(int particleIndex)
{
    if (!_textureAtlas || particleIndex < 0 || particleIndex >= _textureAtlas->getCapacity()) return;
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    if (!quads) return;
    V3F_C4B_T2F_Quad* quad = &quads[particleIndex];
    quad->br.vertices.x = quad->br.vertices.y = 0.0f;
    quad->tr.vertices.x = quad->tr.vertices.y = 0.0f;
    quad->tl.vertices.x = quad->tl.vertices.y = 0.0f;
    quad->bl.vertices.x = quad->bl.vertices.y = 0.0f;
}

} // namespace talp
