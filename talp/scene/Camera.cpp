/*
 * Turns a scene node into a camera by pairing a projection with a view taken from the node's own
 * world transform. The projection is set at initialisation; the node's transform is compared with
 * the last one on each request, and the combined matrix is rebuilt only when one of the two
 * changed. lookAt writes ordinary node rotations, so aiming and moving both reach the view through
 * the transform. Entering a scene registers the camera there, and leaving or destruction undoes
 * it.
 */
#include "talp/scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "talp/foundation/Log.h"
#include "talp/foundation/Vec4.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scene.h"

namespace talp {

const Camera* Camera::s_visitingCamera = nullptr;

// Node keeps the flag separately, so both are set here to stay in step; a null camera gives flag
// 0.
void Camera::setVisitingCamera(const Camera* camera)
{
    s_visitingCamera = camera;
    Node::setVisitingCameraFlag(camera ? camera->getCameraFlag() : 0);
}

Camera::~Camera()
{
    setScene(nullptr);
}

Camera* Camera::create()
{
    auto* camera = new (std::nothrow) Camera();
    if (!camera) return nullptr;
    camera->initDefault();
    camera->autorelease();
    return camera;
}

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    auto* camera = new (std::nothrow) Camera();
    if (camera && camera->initPerspective(fieldOfView, aspectRatio, nearPlane, farPlane)) {
        camera->autorelease();
        return camera;
    }
    delete camera;
    return nullptr;
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    auto* camera = new (std::nothrow) Camera();
    if (camera && camera->initOrthographic(zoomX, zoomY, nearPlane, farPlane)) {
        camera->autorelease();
        return camera;
    }
    delete camera;
    return nullptr;
}

bool Camera::initDefault()
{
    Director* director = Director::getInstance();
    const Size size = director->getWinSize();
    switch (director->getProjection()) {
    case Director::Projection::_3D: {
        const float zeye = director->getZEye();
        // The far plane lies half a window height beyond the z = 0 plane as seen from zeye: with
        // height 640 it is zeye + 320.
        initPerspective(60.0f, size.width / size.height, 10.0f, zeye + size.height / 2.0f);
        setPosition3D(Vec3(size.width / 2.0f, size.height / 2.0f, zeye));
        lookAt(Vec3(size.width / 2.0f, size.height / 2.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f));
        break;
    }
    case Director::Projection::_2D:
        initOrthographic(size.width, size.height, -1024.0f, 1024.0f);
        setPosition3D(Vec3(0.0f, 0.0f, 0.0f));
        setRotation3D(Vec3(0.0f, 0.0f, 0.0f));
        break;
    default:
        break;
    }
    return true;
}

bool Camera::initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane)
{
    _type = Type::PERSPECTIVE;
    _fieldOfView = fieldOfView;
    _aspectRatio = aspectRatio;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    Mat4::createPerspective(_fieldOfView, _aspectRatio, _nearPlane, _farPlane, &_projection);
    _viewProjectionDirty = true;
    return true;
}

bool Camera::initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane)
{
    _type = Type::ORTHOGRAPHIC;
    _zoom[0] = zoomX;
    _zoom[1] = zoomY;
    _nearPlane = nearPlane;
    _farPlane = farPlane;
    // The view's lower-left corner is the origin, so zoomX and zoomY are the width and height
    // covered, not factors.
    Mat4::createOrthographicOffCenter(0.0f, _zoom[0], 0.0f, _zoom[1], _nearPlane, _farPlane, &_projection);
    _viewProjectionDirty = true;
    return true;
}

const Mat4& Camera::getViewMatrix() const
{
    Mat4 viewInv(getNodeToWorldTransform());
    // Bytewise on purpose: any change at all, even of a NaN, must refresh the view.
    if (std::memcmp(viewInv.m, _viewInv.m, sizeof(viewInv.m)) != 0) {
        _viewInv = viewInv;
        // A camera's view is the inverse of its place in the world: moving it right shifts the
        // scene left.
        _view = viewInv.getInversed();
        _viewProjectionDirty = true;
    }
    return _view;
}

const Mat4& Camera::getViewProjectionMatrix() const
{
    // Called for its side effect: it may refresh _view and raise the dirty flag tested next.
    getViewMatrix();
    if (_viewProjectionDirty) {
        Mat4::multiply(_projection, _view, &_viewProjection);
        _viewProjectionDirty = false;
    }
    return _viewProjection;
}

void Camera::setPosition3D(const Vec3& position)
{
    Node::setPosition3D(position);
    markTransformDirty();
}

void Camera::lookAt(const Vec3& target, const Vec3& up)
{
    Vec3 zaxis;
    // The camera looks down its negative z axis, so its z axis points from the target back to it.
    Vec3::subtract(getPosition3D(), target, &zaxis);
    const float distance = zaxis.length();
    // Written as a negated comparison so that a NaN distance is refused too.
    if (!(distance > 0.0f) || !std::isfinite(distance)) {
        logError("Camera::lookAt: the target must be a finite point other than the camera's own position");
        return;
    }
    zaxis.normalize();
    Vec3 xaxis;
    Vec3::cross(up.getNormalized(), zaxis, &xaxis);
    // Looking along the up direction (straight down a scene whose up is y) leaves no side to
    // find: any up across the line of sight will do, the far side of the scene first.
    if (!(xaxis.lengthSquared() > 1e-12f)) {
        // Choosing z or y by the size of zaxis.z keeps the substitute from being parallel to the
        // line of sight. Looking straight down, zaxis is (0, 1, 0), across is (0, 0, -1) and xaxis
        // comes out as (1, 0, 0).
        const Vec3 across = std::fabs(zaxis.z) < 0.9f ? Vec3(0, 0, -1) : Vec3(0, 1, 0);
        Vec3::cross(across, zaxis, &xaxis);
    }
    xaxis.normalize();
    Vec3 yaxis;
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    // The angles of R = Rz(-rotation z) Ry(rotation y) Rx(rotation x), read from the matrix whose
    // columns are the axes. At a yaw of 90 degrees either way x and z turn about one axis and
    // their usual formulas give 0/0: x is 0 then and z takes the whole turn.
    const float sinY = std::clamp(-xaxis.z, -1.0f, 1.0f);
    // The clamp above keeps rounding from pushing the argument past 1, where asin returns NaN.
    const float roty = std::asin(sinY);
    float rotx = 0.0f;
    float rotz = 0.0f;
    if (std::sqrt(xaxis.x * xaxis.x + xaxis.y * xaxis.y) > 1e-6f) {
        rotx = std::atan2(yaxis.z, zaxis.z);
        rotz = -std::atan2(xaxis.y, xaxis.x);
    } else {
        rotz = -std::atan2(-yaxis.x, yaxis.y);
    }
    const float toDegrees = 57.29578f;
    // For a camera looking straight down with y as up, these come out as -90, 0 and 0.
    setRotation3D(Vec3(rotx * toDegrees, roty * toDegrees, rotz * toDegrees));
}

void Camera::unproject(const Size& viewport, const Vec3* src, Vec3* dst) const
{
    // Maps pixels to clip space with y flipped: in an 800 by 600 viewport, (400, 150) becomes
    // (0.5, 0.75) and then (0, 0.5).
    Vec4 screen(src->x / viewport.width, (viewport.height - src->y) / viewport.height, src->z, 1.0f);
    screen.x = screen.x * 2.0f - 1.0f;
    screen.y = screen.y * 2.0f - 1.0f;
    screen.z = screen.z * 2.0f - 1.0f;
    getViewProjectionMatrix().getInversed().transformVector(screen, &screen);
    // Dividing by w undoes the perspective; a w of 0 leaves the point undivided.
    if (screen.w != 0.0f) {
        screen.x /= screen.w;
        screen.y /= screen.w;
        screen.z /= screen.w;
    }
    dst->set(screen.x, screen.y, screen.z);
}

void Camera::setScene(Scene* scene)
{
    // Repeated calls with the same scene must not register the camera twice.
    if (_scene == scene) return;
    if (_scene) _scene->removeCamera(this);
    _scene = scene;
    if (_scene) _scene->addCamera(this);
}

void Camera::onEnter()
{
    if (!_scene) {
        if (Scene* scene = getScene()) setScene(scene);
    }
    Node::onEnter();
}

void Camera::onExit()
{
    setScene(nullptr);
    Node::onExit();
}

} // namespace talp
