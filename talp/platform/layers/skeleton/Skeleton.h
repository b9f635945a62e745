// A posed skeleton: bones with local and world transforms, slots showing
// attachments, made from shared skeleton data.
#pragma once

#include "talp/platform/layers/skeleton/SkeletonData.h"

#include <string>
#include <vector>

namespace spine {

class Skeleton;

class Bone
{
public:
    Bone(const BoneData& data, Skeleton& skeleton, Bone* parent) : data(data), skeleton(skeleton), parent(parent)
    {
        setToSetupPose();
    }
    void setToSetupPose();
    void updateWorldTransform();

    const BoneData& data;
    Skeleton& skeleton;
    Bone* parent;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    // World transform: x' = a * x + b * y + worldX, y' = c * x + d * y + worldY.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float worldSignX = 1, worldSignY = 1;
};

class Slot
{
public:
    Slot(const SlotData& data, Bone& bone, int index) : data(data), bone(bone), index(index) {}
    void setToSetupPose(const Skeleton& skeleton);

    const SlotData& data;
    Bone& bone;
    int index;
    Color color;
    Attachment* attachment = nullptr;
};

class Skeleton
{
public:
    explicit Skeleton(const SkeletonData& data);

    void updateWorldTransform();
    void setToSetupPose();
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
    const Skin* skin = nullptr;
    Color color;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;
};

} // namespace spine
