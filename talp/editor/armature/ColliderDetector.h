// Collision contours of a sprite display: one body per contour, whose vertices
// follow the display in the armature's parent space while it is shown.
// Geometry only; no physics body is linked.
#pragma once

#include <vector>

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Mat4.h"

namespace talp {
namespace studio {

class Bone;

class ColliderBody : public Ref
{
public:
    explicit ColliderBody(ContourData* contourData);
    ~ColliderBody() override;
    virtual const std::vector<Vec2>& getTransformedVertices() const { return _transformedVertices; }
    ContourData* getContourData() const { return _contourData; }

private:
    friend class ColliderDetector;
    std::vector<Vec2> _transformedVertices;
    ContourData* _contourData;
};

class ColliderDetector : public Ref
{
public:
    TP_CREATE_FUNC(ColliderDetector);
    static ColliderDetector* create(Bone* bone);
    ~ColliderDetector() override = default;

    virtual bool init();
    virtual bool init(Bone* bone);
    virtual void setBone(Bone* bone) { _bone = bone; }
    virtual Bone* getBone() const { return _bone; }

    void addContourData(ContourData* contour);
    void addContourDataList(const Vector<ContourData*>& contours);
    void setActive(bool active) { _active = active; }
    bool getActive() const { return _active; }
    const Vector<ColliderBody*>& getColliderBodyList() const { return _colliderBodyList; }
    void updateTransform(const Mat4& transform);

private:
    ColliderDetector() = default;
    Vector<ColliderBody*> _colliderBodyList;
    Bone* _bone = nullptr;
    bool _active = false;
};

} // namespace studio
} // namespace talp
