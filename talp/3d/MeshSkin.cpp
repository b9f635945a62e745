/*
 * Pairs named skeleton bones with their inverse bind poses and turns them into matrix rows for the
 * shaders. Index k means the same bone in the bone list, the pose list and the palette, and
 * create() fixes that order from the name list. The skin retains its skeleton until destruction.
 * The palette is allocated on first request and refilled on each one.
 */
#include "talp/3d/MeshSkin.h"

#include "talp/3d/Skeleton3D.h"
#include "talp/foundation/Log.h"

#include <new>

namespace talp {

MeshSkin* MeshSkin::create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                           const std::vector<Mat4>& invBindPose)
{
    if (!skeleton) return nullptr;
    if (boneNames.size() > size_t(kMaxBones) || invBindPose.size() < boneNames.size()) {
        return refuse("MeshSkin: %zu bones with %zu bind poses (at most %d bones, one pose each)", boneNames.size(),
                      invBindPose.size(), kMaxBones);
    }
    auto* skin = new (std::nothrow) MeshSkin();
    if (!skin) return nullptr;
    // The pool takes the skin before the bones are looked up, so a refusal halfway through the
    // loop needs no delete.
    skin->autorelease();
    skin->_skeleton = skeleton;
    skeleton->retain();
    for (const std::string& name : boneNames) {
        Bone3D* bone = skeleton->getBoneByName(name);
        // Blend index k names skin bone k: a gap would shift every later bone.
        if (!bone) {
            return refuse("MeshSkin: no bone \"%s\" in the skeleton", name.c_str());
        }
        skin->_skinBones.pushBack(bone);
    }
    skin->_invBindPoses.assign(invBindPose.begin(), invBindPose.begin() + ssize_t(boneNames.size()));
    return skin;
}

MeshSkin::~MeshSkin()
{
    removeAllBones();
    if (_skeleton) _skeleton->release();
}

Bone3D* MeshSkin::getBoneByIndex(unsigned int index) const
{
    if (index < static_cast<unsigned int>(_skinBones.size())) return _skinBones.at(ssize_t(index));
    return nullptr;
}

int MeshSkin::getBoneIndex(Bone3D* bone) const
{
    for (ssize_t i = 0; i < _skinBones.size(); ++i)
        if (_skinBones.at(i) == bone) return int(i);
    return -1;
}

const Mat4& MeshSkin::getInvBindPose(const Bone3D* bone) const
{
    // A static, so the reference returned for an unknown bone outlives the call.
    static const Mat4 identity;
    for (ssize_t i = 0; i < _skinBones.size(); ++i)
        if (_skinBones.at(i) == bone) return _invBindPoses[size_t(i)];
    return identity;
}

Vec4* MeshSkin::getMatrixPalette()
{
    // The extra element keeps the array non-empty when there are no bones. Its size then stays
    // fixed until removeAllBones() drops it.
    if (!_matrixPalette) _matrixPalette.reset(new Vec4[size_t(_skinBones.size() * 3) + 1]());
    static Mat4 t;
    for (ssize_t k = 0; k < _skinBones.size(); ++k) {
        // The inverse bind pose acts on a vertex first, then the bone's world matrix. Bone 2 fills
        // elements 6, 7 and 8.
        Mat4::multiply(_skinBones.at(k)->getWorldMat(), _invBindPoses[size_t(k)], &t);
        _matrixPalette[size_t(3 * k)].set(t.m[0], t.m[4], t.m[8], t.m[12]);
        _matrixPalette[size_t(3 * k + 1)].set(t.m[1], t.m[5], t.m[9], t.m[13]);
        _matrixPalette[size_t(3 * k + 2)].set(t.m[2], t.m[6], t.m[10], t.m[14]);
    }
    return _matrixPalette.get();
}

void MeshSkin::removeAllBones()
{
    _skinBones.clear();
    _invBindPoses.clear();
    _matrixPalette.reset();
}

} // namespace talp
