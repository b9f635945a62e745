// One bone of an armature: a node for ordering and transforms whose display
// the armature draws itself. Holds its static data, the animated values of the
// frame (written by its tween) and the composed transform into armature space.
#pragma once

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/DisplayManager.h"
#include "talp/foundation/Mat4.h"
#include "talp/scene/Node.h"

namespace talp {
namespace studio {

// Only pointers to these three types appear here, so forward declarations are enough.
// DisplayManager needs its full header because the inline forwards below call into it.
class Armature;
class ColliderDetector;
class Tween;

class Bone : public Node
{
public:
    static Bone* create();
    static Bone* create(const std::string& name);
    // Sets nothing beyond the member defaults: the pointers start null and the transform starts
    // dirty.
    Bone() = default;
    ~Bone() override;

    bool init() override;
    virtual bool init(const std::string& name);
    // Stores the flag on this bone alone; child bones are not marked from here.
    virtual void setTransformDirty(bool dirty) { _transformDirty = dirty; }
    virtual bool isTransformDirty() const { return _transformDirty; }
    // Returns a copy of the stored matrix and composes nothing, so while the bone is still dirty
    // the result can belong to an earlier state.
    virtual Mat4 getNodeToArmatureTransform() const { return _armatureTransform; }
    virtual ColliderDetector* getColliderDetector() const;
    virtual void setBoneData(BoneData* data);
    virtual BoneData* getBoneData() const { return _boneData; }
    virtual void setArmature(Armature* armature);
    virtual Armature* getArmature() const { return _armature; }
    virtual void setChildArmature(Armature* armature);
    virtual Armature* getChildArmature() const { return _childArmature; }
    virtual DisplayManager* getDisplayManager() const { return _displayManager; }
    virtual void setIgnoreMovementBoneData(bool ignore) { _ignoreMovementBoneData = ignore; }
    virtual bool isIgnoreMovementBoneData() const { return _ignoreMovementBoneData; }
    // Forwards to the virtual isIgnoreMovementBoneData(), so a subclass that overrides that one
    // changes both getters.
    virtual bool getIgnoreMovementBoneData() const { return isIgnoreMovementBoneData(); }
    virtual void setBlendFunc(const BlendFunc& blend);
    virtual const BlendFunc& getBlendFunc() const { return _blendFunc; }
    virtual void setBlendDirty(bool dirty) { _blendDirty = dirty; }
    virtual bool isBlendDirty() const { return _blendDirty; }
    virtual FrameData* getTweenData() const { return _tweenData; }
    virtual BaseData* getWorldInfo() const { return _worldInfo; }

    void setLocalZOrder(int z) override;
    void update(float dt) override;
    Mat4 getNodeToWorldTransform() const override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void updateColor() override;
    std::string getDescription() const override;

    void addChildBone(Bone* child);
    void removeChildBone(Bone* child, bool recursion);
    // Declaring this overload hides every removeFromParent of Node; the using line below brings
    // them back into reach.
    void removeFromParent(bool recursion);
    using Node::removeFromParent;
    // Writes only the child's side of the link. It neither enters this bone in the parent's
    // _childBones nor takes a reference to the parent.
    void setParentBone(Bone* bone) { _parentBone = bone; }
    Bone* getParentBone() const { return _parentBone; }
    Tween* getTween() const { return _tween; }
    void updateZOrder();
    // The bone hierarchy; not scene-graph children.
    const Vector<Bone*>& getChildBones() const { return _childBones; }

    // This and the other display calls below go straight to _displayManager without a null check,
    // so they may be used only once it has been set.
    void addDisplay(DisplayData* displayData, int index) { _displayManager->addDisplay(displayData, index); }
    void addDisplay(Node* display, int index) { _displayManager->addDisplay(display, index); }
    void removeDisplay(int index) { _displayManager->removeDisplay(index); }
    void changeDisplayWithIndex(int index, bool force) { _displayManager->changeDisplayWithIndex(index, force); }
    void changeDisplayWithName(const std::string& name, bool force)
    {
        _displayManager->changeDisplayWithName(name, force);
    }
    Node* getDisplayRenderNode() const { return _displayManager->getDisplayRenderNode(); }
    int getDisplayRenderNodeType() const { return _displayManager->getDisplayRenderNodeType(); }

protected:
    void applyParentTransform(Bone* parent);

    BoneData* _boneData = nullptr;
    Armature* _armature = nullptr;
    Armature* _childArmature = nullptr;
    DisplayManager* _displayManager = nullptr;
    bool _ignoreMovementBoneData = false;
    // The default expects source colours that are already multiplied by their alpha.
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    bool _blendDirty = false;
    Tween* _tween = nullptr;
    FrameData* _tweenData = nullptr;
    Bone* _parentBone = nullptr;
    // Starts true because _armatureTransform has not been composed yet.
    bool _transformDirty = true;
    Mat4 _armatureTransform;
    BaseData* _worldInfo = nullptr;
    Bone* _armatureParentBone = nullptr;
    float _dataVersion = 0.0f;
    Vector<Bone*> _childBones;
};

} // namespace studio
} // namespace talp
