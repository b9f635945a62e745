// A node that shows a skeleton in a pose, drawing its region and mesh
// attachments as textured triangles through the renderer.
#pragma once

#include "talp/foundation/Types.h"
#include "talp/render/TrianglesCommand.h"
#include "talp/scene/Node.h"
#include "talp/skeleton/Skeleton.h"
#include "talp/skeleton/SkeletonResource.h"

namespace talp {
class DrawNode;
}

#include <memory>
#include <string>
#include <vector>

namespace spine {

class SkeletonRenderer : public talp::Node
{
public:
    // Null when the files cannot be read or are malformed.
    static SkeletonRenderer* createWithFile(const std::string& skeletonFile, const std::string& atlasFile,
                                            float scale = 1);
    // Null for null data; the node keeps the data alive.
    static SkeletonRenderer* createWithData(SkeletonResource* data);

    SkeletonRenderer();
    SkeletonRenderer(const std::string& skeletonFile, const std::string& atlasFile, float scale);
    explicit SkeletonRenderer(SkeletonResource* data);
    ~SkeletonRenderer() override;

    // False when loading failed: the node then has no skeleton and draws nothing.
    bool isValid() const { return _skeleton != nullptr; }

    void update(float delta) override;
    void draw(talp::Renderer* renderer, const talp::Mat4& transform, uint32_t flags) override;
    // The box around the attachments, in the parent's space.
    talp::Rect getBoundingBox() const override;

    Skeleton* getSkeleton() const { return _skeleton.get(); }
    SkeletonResource* getResource() const { return _resource; }

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }
    void setDebugSlotsEnabled(bool enabled) { _debugSlots = enabled; }
    bool getDebugSlotsEnabled() const { return _debugSlots; }
    void setDebugBonesEnabled(bool enabled) { _debugBones = enabled; }
    bool getDebugBonesEnabled() const { return _debugBones; }

    void updateWorldTransform();
    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    bool setSkin(const std::string& name);
    Bone* findBone(const std::string& name) const;
    Slot* findSlot(const std::string& name) const;
    // An empty attachment name clears the slot.
    bool setAttachment(const std::string& slot, const std::string& attachment);
    void setFlippedX(bool flip);
    void setFlippedY(bool flip);

    void setBlendFunc(const talp::BlendFunc& f) { _blendFunc = f; }
    const talp::BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setOpacityModifyRGB(bool value) override { _premultipliedAlpha = value; }
    bool isOpacityModifyRGB() const override { return _premultipliedAlpha; }

    // Triangle commands handed to the renderer in the last draw.
    size_t lastCommandCount() const { return _usedBatches; }

protected:
    bool initWithResource(SkeletonResource* resource);

    SkeletonResource* _resource = nullptr;
    std::unique_ptr<Skeleton> _skeleton;
    float _timeScale = 1;
    bool _debugSlots = false;
    bool _debugBones = false;
    bool _premultipliedAlpha = false;
    talp::BlendFunc _blendFunc = talp::BlendFunc::ALPHA_NON_PREMULTIPLIED;

private:
    // One batch per drawn attachment; kept between frames so the renderer's pointers
    // stay valid until it has drawn.
    struct Batch
    {
        std::vector<talp::V3F_C4B_T2F> verts;
        std::vector<unsigned short> indices;
        talp::TrianglesCommand command;
    };
    std::vector<std::unique_ptr<Batch>> _batches;
    size_t _usedBatches = 0;
    std::vector<float> _world;
    talp::DrawNode* _debugDraw = nullptr;

    void drawDebug(talp::Renderer* renderer, const talp::Mat4& transform, uint32_t flags);
};

} // namespace spine
