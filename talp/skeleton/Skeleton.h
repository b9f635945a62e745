// A posed skeleton: bones with local and world transforms, slots showing
// attachments, made from shared skeleton data.
#pragma once

#include "talp/skeleton/SkeletonData.h"

#include <string>
#include <utility>
#include <vector>

namespace spine {

class Skeleton;

class Bone
{
public:
    Bone(const BoneData& data, Skeleton& skeleton, Bone* parent, int index)
        : data(data), skeleton(skeleton), parent(parent), index(index)
    {
        setToSetupPose();
    }
    void setToSetupPose();
    // From the local pose; constraints then change the applied rotation only.
    void updateWorldTransform();
    void updateWorldFromApplied();

    const BoneData& data;
    Skeleton& skeleton;
    Bone* parent;
    int index;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // The rotation the world transform was made with: the local one, or what an IK
    // constraint set. Kept apart so a constraint never feeds into the next frame's pose.
    float appliedRotation = 0;
    // World transform: x' = a * x + b * y + worldX, y' = c * x + d * y + worldY.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float worldSignX = 1, worldSignY = 1;
};

class Slot
{
public:
    Slot(const SlotData& data, Bone& bone, int index) : data(data), bone(bone), index(index) {}
    void setToSetupPose(const Skeleton& skeleton);
    // A new attachment drops the deform offsets of the old one.
    void setAttachment(Attachment* a);

    const SlotData& data;
    Bone& bone;
    int index;
    Color color;
    Attachment* attachment = nullptr;
    std::vector<float> deform; // offsets for the mesh shown, empty when undeformed
};

struct IkConstraint
{
    const IkConstraintData* data;
    float mix;
    int bendDirection;
};

struct TransformConstraint
{
    const TransformConstraintData* data;
    float rotateMix, translateMix, scaleMix, shearMix;
};

class Skeleton
{
public:
    explicit Skeleton(const SkeletonData& data);

    // Bones in order, then the constraints in their order, each followed by the
    // bones below the ones it moved.
    void updateWorldTransform();
    void setToSetupPose();
    // Bones and constraint mixes.
    void setBonesToSetupPose();
    void setSlotsToSetupPose();

    Bone* findBone(const std::string& name);
    Slot* findSlot(const std::string& name);
    // False when the skeleton has no skin of that name; the empty name leaves the
    // default skin alone.
    bool setSkin(const std::string& name);
    Attachment* getAttachment(int slot, const std::string& name) const;
    // False when the slot or the attachment is missing; an empty name clears the slot.
    bool setAttachment(const std::string& slot, const std::string& name);

    const SkeletonData& data;
    std::vector<std::unique_ptr<Bone>> bones;
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<Slot*> drawOrder;
    std::vector<IkConstraint> ikConstraints;
    std::vector<TransformConstraint> transformConstraints;
    const Skin* skin = nullptr;
    Color color;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;

private:
    void applyIk(const IkConstraint& c);
    void applyTransform(const TransformConstraint& c);
    // World transforms again for the bones below `from` (and `from` itself when asked).
    void updateBelow(const Bone& from, bool self);
    // Constraints of both kinds by their order: kind 0 IK, 1 transform, then the index.
    std::vector<std::pair<int, int>> _constraintOrder;
};

} // namespace spine
