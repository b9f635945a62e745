// Ties a mesh to the bones that deform it and builds the matrix palette the
// skinning shaders read: three rows per bone, translation in w.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Vec4.h"
#include "talp/foundation/Vector.h"

#include <memory>
#include <string>
#include <vector>

namespace talp {

class Bone3D;
class Skeleton3D;

class MeshSkin : public Ref
{
public:
    // The skinning shaders have room for this many bones.
    static constexpr int kMaxBones = 60;

    // Null when a bone is missing from the skeleton, when there are more bones
    // than the palette holds, or when the poses do not pair up with the bones.
    static MeshSkin* create(Skeleton3D* skeleton, const std::vector<std::string>& boneNames,
                            const std::vector<Mat4>& invBindPose);

    ssize_t getSkinBoneCount() const { return _skinBones.size(); }
    Bone3D* getBoneByIndex(unsigned int index) const;
    int getBoneIndex(Bone3D* bone) const;
    const Mat4& getInvBindPose(const Bone3D* bone) const;
    Vec4* getMatrixPalette();
    ssize_t getMatrixPaletteSize() const { return _skinBones.size() * 3; }
    void removeAllBones();
    Skeleton3D* getSkeleton() const { return _skeleton; }

protected:
    MeshSkin() = default;
    ~MeshSkin() override;

    Vector<Bone3D*> _skinBones;
    std::vector<Mat4> _invBindPoses;
    Skeleton3D* _skeleton = nullptr;
    std::unique_ptr<Vec4[]> _matrixPalette;
};

} // namespace talp
