// A node that follows one bone of a 3D sprite's skeleton; its children move with the bone.
#pragma once

#include "talp/scene/Node.h"

namespace talp {

class Bone3D;

class AttachNode : public Node
{
public:
    static AttachNode* create(Bone3D* attachBone);

    Mat4 getWorldToNodeTransform() const override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    Bone3D* getAttachBone() const { return _attachBone; }

protected:
    AttachNode() = default;
    ~AttachNode() override = default;

    // Owned by the sprite's skeleton, which outlives the sprite's children.
    Bone3D* _attachBone = nullptr;
};

} // namespace talp
