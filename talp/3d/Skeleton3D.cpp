/*
 * Builds a tree of bones from node records and turns animation values into matrices. Writers leave
 * blend states on a bone through setAnimationValue(); updateBoneMatrix() then marks the trees
 * dirty and walks them, and each dirty bone folds its states into _local and multiplies by its
 * parent's world matrix. The states are used up by that step, so values must be written before the
 * update that should show them. The skeleton's two vectors hold the bones, while the link from
 * child to parent is a plain pointer.
 */
#include "talp/3d/Skeleton3D.h"

#include <new>

namespace talp {

namespace {
// Bone trees come from node trees the loaders already bound; this is a second fence.
constexpr int kMaxBoneDepth = 256;
} // namespace

Bone3D* Bone3D::create(const std::string& id)
{
    auto* bone = new (std::nothrow) Bone3D(id);
    if (bone) bone->autorelease();
    return bone;
}

// States are keyed by tag: a second write with the same tag overwrites the first, and a new tag
// adds a state to be blended. On an existing state, a null part keeps the value written earlier.
// Writers that leave the tag null share one state.
void Bone3D::setAnimationValue(float* trans, float* rot, float* scale, void* tag, float weight)
{
    for (BoneBlendState& state : _blendStates) {
        if (state.tag != tag) continue;
        if (trans) state.localTranslate.set(trans);
        if (rot) state.localRot.set(rot);
        if (scale) state.localScale.set(scale);
        state.weight = weight;
        return;
    }
    BoneBlendState state;
    if (trans) state.localTranslate.set(trans);
    if (rot) state.localRot.set(rot);
    if (scale) state.localScale.set(scale);
    state.weight = weight;
    state.tag = tag;
    _blendStates.push_back(state);
}

void Bone3D::resetPose()
{
    // Only _local changes here, so the world matrix follows at the next dirty update. States still
    // waiting would replace this pose then.
    _local = _originPose;
    for (Bone3D* child : _children)
        child->resetPose();
}

void Bone3D::setWorldMatDirty(bool dirty)
{
    _worldDirty = dirty;
    for (Bone3D* child : _children)
        child->setWorldMatDirty(dirty);
}

void Bone3D::updateWorldMat()
{
    getWorldMat();
    for (Bone3D* child : _children)
        child->updateWorldMat();
}

// Recursion climbs to the nearest ancestor that is not dirty, so a bone can be asked for its
// matrix before its parent has been visited.
const Mat4& Bone3D::getWorldMat()
{
    if (_worldDirty) {
        updateLocalMat();
        if (_parent) {
            _world = _parent->getWorldMat() * _local;
        } else {
            _world = _local;
        }
        _worldDirty = false;
    }
    return _world;
}

void Bone3D::addChildBone(Bone3D* bone)
{
    // Only the child list is changed; createBoneTree() sets the child's _parent itself.
    if (_children.contains(bone)) return;
    _children.pushBack(bone);
}

void Bone3D::updateLocalMat()
{
    // With no new values the last _local stays, so a bone holds its pose when nothing animates it.
    if (_blendStates.empty()) return;
    Vec3 translate, scale;
    // Starts from all zeros, not identity, because the blend below adds to it.
    Quaternion quat(0.0f, 0.0f, 0.0f, 0.0f);
    float total = 0.0f;
    for (const BoneBlendState& s : _blendStates)
        total += s.weight;
    if (total != 0.0f) {
        // A lone state is taken whole: a single weight of 0.3 still gives the full pose.
        if (_blendStates.size() == 1) {
            const BoneBlendState& s = _blendStates[0];
            translate = s.localTranslate;
            scale = s.localScale;
            quat = s.localRot;
        } else {
            const Quaternion& first = _blendStates[0].localRot;
            for (const BoneBlendState& s : _blendStates) {
                // Weights are shared out by their sum: 1 and 3 become 0.25 and 0.75.
                float w = (1.0f / total) * s.weight;
                translate += s.localTranslate * w;
                scale += s.localScale * w;
                if (!quat.isZero()) {
                    const float dot = first.x * quat.x + first.y * quat.y + first.z * quat.z + first.w * quat.w;
                    if (dot < 0.0f) w = -w;
                }
                quat = Quaternion(quat.x + s.localRot.x * w, quat.y + s.localRot.y * w, quat.z + s.localRot.z * w,
                                  quat.w + s.localRot.w * w);
            }
            quat.normalize();
        }
    }
    Mat4::createTranslation(translate, &_local);
    _local.rotate(quat);
    _local.scale(scale);
    _blendStates.clear();
}

Skeleton3D* Skeleton3D::create(const std::vector<NodeData*>& skeletondata)
{
    auto* skeleton = new (std::nothrow) Skeleton3D();
    if (!skeleton) return nullptr;
    for (const NodeData* root : skeletondata) {
        if (!root) continue;
        Bone3D* bone = skeleton->createBoneTree(root, 0);
        if (!bone) continue;
        // Must wait until the tree is complete, as it copies the _originPose that createBoneTree()
        // stores in each bone.
        bone->resetPose();
        skeleton->_rootBones.pushBack(bone);
    }
    skeleton->autorelease();
    return skeleton;
}

Skeleton3D::~Skeleton3D()
{
    _rootBones.clear();
    _bones.clear();
}

// Bones are appended after their children, so a root with children A and B yields the indices A =
// 0, B = 1, root = 2. A branch beyond the depth limit is left out while the rest of the tree is
// kept.
Bone3D* Skeleton3D::createBoneTree(const NodeData* nodedata, int depth)
{
    if (depth > kMaxBoneDepth) return nullptr;
    Bone3D* bone = Bone3D::create(nodedata->id);
    if (!bone) return nullptr;
    for (const NodeData* childData : nodedata->children) {
        if (!childData) continue;
        Bone3D* child = createBoneTree(childData, depth + 1);
        if (!child) continue;
        bone->addChildBone(child);
        child->_parent = bone;
    }
    _bones.pushBack(bone);
    bone->_originPose = nodedata->transform;
    return bone;
}

Bone3D* Skeleton3D::getBoneByIndex(unsigned int index) const
{
    if (index < static_cast<unsigned int>(_bones.size())) return _bones.at(ssize_t(index));
    return nullptr;
}

Bone3D* Skeleton3D::getBoneByName(const std::string& id) const
{
    for (Bone3D* bone : _bones)
        if (bone->getName() == id) return bone;
    return nullptr;
}

Bone3D* Skeleton3D::getRootBone(int index) const
{
    if (index < 0 || index >= _rootBones.size()) return nullptr;
    return _rootBones.at(index);
}

int Skeleton3D::getBoneIndex(Bone3D* bone) const
{
    for (ssize_t i = 0; i < _bones.size(); ++i)
        if (_bones.at(i) == bone) return int(i);
    return -1;
}

void Skeleton3D::updateBoneMatrix()
{
    for (Bone3D* root : _rootBones) {
        // Marking the whole tree first makes every bone recompute, even where only an ancestor
        // moved.
        root->setWorldMatDirty(true);
        root->updateWorldMat();
    }
}

} // namespace talp
