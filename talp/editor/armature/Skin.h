// A sprite display of a bone: a sprite whose node transform is its bone's
// transform into armature space, drawn by the armature with one quad command.
#pragma once

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/foundation/Macros.h"
#include "talp/render/QuadCommand.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace studio {

class Armature;
class Bone;

class Skin : public Sprite
{
public:
    TP_CREATE_FUNC(Skin);
    static Skin* create(const std::string& fileName);
    static Skin* createWithSpriteFrameName(const std::string& name);
    Skin() = default;
    ~Skin() override = default;

    bool initWithSpriteFrameName(const std::string& name) override;
    bool initWithFile(const std::string& fileName) override;
    using Sprite::initWithFile;

    virtual void setSkinData(const BaseData& data);
    virtual const BaseData& getSkinData() const { return _skinData; }
    virtual void setBone(Bone* bone);
    virtual Bone* getBone() const { return _bone; }
    virtual const std::string& getDisplayName() const { return _displayName; }

    void updateArmatureTransform();
    void updateTransform() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    Mat4 getNodeToWorldTransform() const override;
    Mat4 getNodeToWorldTransformAR() const;

private:
    BaseData _skinData;
    Bone* _bone = nullptr;
    Armature* _armature = nullptr;
    Mat4 _skinTransform;
    std::string _displayName;
    QuadCommand _skinQuadCommand;
};

} // namespace studio
} // namespace talp
