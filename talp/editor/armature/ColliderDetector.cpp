/*
 * Gives each contour a body and recomputes that body's vertices from the unchanged contour points
 * on each update, so successive transforms do not add up. Bodies keep a reference to their
 * contour, and the detector's list keeps the bodies.
 */
#include "talp/editor/armature/ColliderDetector.h"

#include "talp/foundation/AffineTransform.h"

namespace talp {
namespace studio {

ColliderBody::ColliderBody(ContourData* contourData) : _contourData(contourData)
{
    if (_contourData) _contourData->retain();
}

ColliderBody::~ColliderBody()
{
    if (_contourData) _contourData->release();
}

ColliderDetector* ColliderDetector::create(Bone* bone)
{
    auto* detector = new (std::nothrow) ColliderDetector();
    if (detector && detector->init(bone)) {
        detector->autorelease();
        return detector;
    }
    delete detector;
    return nullptr;
}

bool ColliderDetector::init()
{
    _colliderBodyList.clear();
    return true;
}

bool ColliderDetector::init(Bone* bone)
{
    init();
    setBone(bone);
    return true;
}

void ColliderDetector::addContourData(ContourData* contour)
{
    auto* body = new ColliderBody(contour);
    // updateTransform writes by index and does not resize, so there must be one slot per contour
    // vertex from the start.
    body->_transformedVertices.assign(contour->vertices.size(), Vec2(0, 0));
    _colliderBodyList.pushBack(body);
    body->release();
}

void ColliderDetector::addContourDataList(const Vector<ContourData*>& contours)
{
    for (ContourData* contour : contours)
        addContourData(contour);
}

void ColliderDetector::updateTransform(const Mat4& transform)
{
    // While inactive, the vertices stay as the last update left them, or at zero before the first.
    if (!_active) return;
    for (ColliderBody* body : _colliderBodyList) {
        const auto& vertices = body->_contourData->vertices;
        for (size_t i = 0; i < vertices.size(); ++i)
            body->_transformedVertices[i] = applyTransformToPoint(vertices[i], transform);
    }
}

} // namespace studio
} // namespace talp
