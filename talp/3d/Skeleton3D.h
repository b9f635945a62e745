// A model's bone hierarchy: bones blend the values animations write into them
// and compute their matrices relative to the model once per draw.
#pragma once

#include "talp/3d/Bundle3DData.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Quaternion.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"

#include <string>
#include <vector>

namespace talp {

// One joint of the tree. Its matrices are cached and refreshed through getWorldMat(), which relies
// on _worldDirty being set whenever this bone or an ancestor may have changed.
class Bone3D : public Ref
{
public:
    // The values of one writer, told apart by tag. Scale starts at one, so a writer that gives
    // only a rotation does not shrink the bone.
    struct BoneBlendState
    {
        Vec3 localTranslate;
        Quaternion localRot;
        Vec3 localScale{1.0f, 1.0f, 1.0f};
        float weight = 1.0f;
        void* tag = nullptr;
    };

    static Bone3D* create(const std::string& id);

    // One writer's values (each part may be null) for the next local update.
    void setAnimationValue(float* trans, float* rot, float* scale, void* tag = nullptr, float weight = 1.0f);
    void clearBoneBlendState() { _blendStates.clear(); }
    void resetPose();
    void setWorldMatDirty(bool dirty = true);
    void updateWorldMat();
    const Mat4& getWorldMat();
    const std::string& getName() const { return _name; }
    Bone3D* getParentBone() const { return _parent; }
    ssize_t getChildBoneCount() const { return _children.size(); }
    // The index is not checked here, so keep it within 0 .. getChildBoneCount() - 1.
    Bone3D* getChildBoneByIndex(int index) const { return _children.at(index); }
    void addChildBone(Bone3D* bone);
    void removeAllChildBone() { _children.clear(); }
    // Reflects the last update; values written since then are not in it yet.
    const Mat4& getLocalMat() const { return _local; }
    const Mat4& getOriginPose() const { return _originPose; }

protected:
    friend class Skeleton3D;

    explicit Bone3D(const std::string& id) : _name(id) {}
    void updateLocalMat();

    std::string _name;
    // The node's transform from the loaded record, which resetPose() copies back into _local.
    Mat4 _originPose;
    // Not retained: the parent already holds its children, and a counted link back would form a
    // cycle.
    Bone3D* _parent = nullptr;
    Vector<Bone3D*> _children;
    bool _worldDirty = true;
    Mat4 _world;
    Mat4 _local;
    std::vector<BoneBlendState> _blendStates;
};

// Owns the bones of one model instance, so two sprites built from the same records can be posed
// apart.
class Skeleton3D : public Ref
{
public:
    static Skeleton3D* create(const std::vector<NodeData*>& skeletondata);

    ssize_t getBoneCount() const { return _bones.size(); }
    Bone3D* getBoneByIndex(unsigned int index) const;
    Bone3D* getBoneByName(const std::string& id) const;
    ssize_t getRootCount() const { return _rootBones.size(); }
    // Null outside 0 .. count-1.
    Bone3D* getRootBone(int index) const;
    // Position in _bones, or -1 for a bone that is not in this skeleton.
    int getBoneIndex(Bone3D* bone) const;
    void updateBoneMatrix();

protected:
    Skeleton3D() = default;
    ~Skeleton3D() override;

    Bone3D* createBoneTree(const NodeData* nodedata, int depth);

    // Holds the bones of all trees, children ahead of their parents; _rootBones repeats just the
    // tops, where updates begin.
    Vector<Bone3D*> _bones;
    Vector<Bone3D*> _rootBones;
};

} // namespace talp
