// The scene-graph node of one skeletal character: a bone per bone of its data,
// a player for its movements, and a draw that shows every bone's display.
#pragma once

#include "talp/editor/armature/ArmatureAnimation.h"
#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/Bone.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace studio {

class BatchNode;

class Armature : public Node, public BlendProtocol
{
public:
    // Nested armatures deeper than this are refused.
    static constexpr int kMaxNesting = 16;

    TP_CREATE_FUNC(Armature);
    static Armature* create(const std::string& name);
    // Creates an armature shown as a display of parentBone. Null is returned if the name already
    // occurs among the enclosing armatures, the nesting is too deep, or initialisation fails.
    static Armature* create(const std::string& name, Bone* parentBone);
    Armature() = default;
    ~Armature() override;

    bool init() override;
    virtual bool init(const std::string& name);
    // Runs the nesting checks, stores the parent bone and then continues with the name-only form.
    virtual bool init(const std::string& name, Bone* parentBone);
    // The bone needs its name before this call, because the dictionary files it under that name.
    virtual void addBone(Bone* bone, const std::string& parentName);
    virtual Bone* getBone(const std::string& name) const;
    virtual void changeBoneParent(Bone* bone, const std::string& parentName);
    virtual void removeBone(Bone* bone, bool recursion);
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    // Re-measures content size, offset and anchor from the current displays. Init calls it once;
    // update does not.
    virtual void updateOffsetPoint();
    virtual const Vec2& getOffsetPoints() const { return _offsetPoint; }
    virtual void setAnimation(ArmatureAnimation* animation);
    virtual ArmatureAnimation* getAnimation() const { return _animation; }
    virtual bool getArmatureTransformDirty() const { return _armatureTransformDirty; }
    virtual void drawContour();
    virtual void setArmatureData(ArmatureData* data);
    virtual ArmatureData* getArmatureData() const { return _armatureData; }
    virtual void setParentBone(Bone* parentBone);
    virtual Bone* getParentBone() const { return _parentBone; }
    virtual void setVersion(float version) { _version = version; }
    virtual float getVersion() const { return _version; }
    virtual void setBatchNode(BatchNode* batchNode) { _batchNode = batchNode; }
    virtual BatchNode* getBatchNode() const { return _batchNode; }

    void setAnchorPoint(const Vec2& point) override;
    // Returns the value measured from the content box corner, without the skeleton's offset that
    // _anchorPointInPoints includes.
    const Vec2& getAnchorPointInPoints() const override { return _plainAnchorPointInPoints; }
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::draw;
    using Node::visit;
    Rect getBoundingBox() const override;
    void update(float dt) override;
    const Mat4& getNodeToParentTransform() const override;
    std::string getDescription() const override;

    const Map<std::string, Bone*>& getBoneDic() const { return _boneDic; }
    const Vector<Bone*>& getTopBones() const { return _topBones; }
    // Gives the topmost bone whose display contains the point, or null.
    Bone* getBoneAtPoint(float x, float y) const;

protected:
    Bone* createBone(const std::string& boneName);

    // Retained through setArmatureData and released in the destructor.
    ArmatureData* _armatureData = nullptr;
    BatchNode* _batchNode = nullptr;
    // The bone that displays this armature, or null for an outermost one. Stored without a retain.
    Bone* _parentBone = nullptr;
    float _version = 0.0f;
    // Mutable because the const getNodeToParentTransform raises it. It starts true so the first
    // update treats the transform as changed.
    mutable bool _armatureTransformDirty = true;
    // Every bone added, by name, whatever its depth in the skeleton.
    Map<std::string, Bone*> _boneDic;
    // Bones without a parent bone, from which update starts.
    Vector<Bone*> _topBones;
    // The default value means that no blend was chosen, which leaves the choice to each skin's
    // texture.
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // Position of the skeleton's origin within the content box, as measured by updateOffsetPoint.
    Vec2 _offsetPoint;
    Vec2 _plainAnchorPointInPoints;
    ArmatureAnimation* _animation = nullptr;
};

} // namespace studio
} // namespace talp
