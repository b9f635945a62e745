/*
 * Makes a node follow a bone by multiplying the bone's world matrix into the parent transform
 * before the ordinary visit, so the node's children move along too. With a null bone the parent
 * transform is passed on unchanged.
 */
#include "talp/3d/AttachNode.h"

#include "talp/3d/Skeleton3D.h"

#include <new>

namespace talp {

AttachNode* AttachNode::create(Bone3D* attachBone)
{
    auto* node = new (std::nothrow) AttachNode();
    if (!node) return nullptr;
    // Stored without taking a reference; the bone must outlive the node.
    node->_attachBone = attachBone;
    node->autorelease();
    return node;
}

Mat4 AttachNode::getWorldToNodeTransform() const
{
    static Mat4 scratch;
    scratch.setIdentity();
    const Mat4& bone = _attachBone ? _attachBone->getWorldMat() : Mat4::IDENTITY;
    if (_parent) {
        scratch = _parent->getWorldToNodeTransform() * bone * getNodeToParentTransform();
    } else {
        scratch = bone * getNodeToParentTransform();
    }
    return scratch;
}

void AttachNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t /*parentFlags*/)
{
    Mat4 transform = parentTransform;
    if (_attachBone) transform.multiply(_attachBone->getWorldMat());
    // The bone moves without telling its node: force the transforms every visit.
    Node::visit(renderer, transform, FLAGS_DIRTY_MASK);
}

} // namespace talp
