// A node that supplies a projection and a view: the scene visits its tree once
// per camera with that camera's view-projection loaded. Flag 1 marks a default camera.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/scene/Node.h"

namespace talp {

class Scene;

class Camera : public Node
{
public:
    enum class Type
    {
        PERSPECTIVE = 1,
        ORTHOGRAPHIC = 2,
    };

    // A camera over the director's window for its current projection.
    static Camera* create();
    static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);

    // The camera whose pass the scene is drawing; null outside rendering.
    static const Camera* getVisitingCamera() { return s_visitingCamera; }
    static void setVisitingCamera(const Camera* camera);

    Type getType() const { return _type; }
    unsigned short getCameraFlag() const { return _cameraFlag; }
    void setCameraFlag(unsigned short flag) { _cameraFlag = flag; }

    virtual void lookAt(const Vec3& target, const Vec3& up = Vec3::UNIT_Y);

    const Mat4& getProjectionMatrix() const { return _projection; }
    const Mat4& getViewMatrix() const;
    const Mat4& getViewProjectionMatrix() const;

    // A point in viewport pixels (origin top left) and a depth in -1..1 to world space.
    void unproject(const Size& viewport, const Vec3* src, Vec3* dst) const;

    float getFOV() const { return _fieldOfView; }
    float getNearPlane() const { return _nearPlane; }
    float getFarPlane() const { return _farPlane; }
    Scene* getRegisteredScene() const { return _scene; }

    // Sets the projection and place from the director's window and projection kind.
    bool initDefault();

    void setPosition3D(const Vec3& position) override;
    void onEnter() override;
    void onExit() override;

protected:
    Camera() = default;
    ~Camera() override;

    bool initPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
    bool initOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);
    void setScene(Scene* scene);

    // Registered with, not held: the scene and the camera each let go of the other when
    // destroyed, so neither is left pointing at freed memory.
    Scene* _scene = nullptr;
    friend class Scene;
    Mat4 _projection;
    mutable Mat4 _view;
    mutable Mat4 _viewInv;
    mutable Mat4 _viewProjection;
    Type _type = Type::PERSPECTIVE;
    float _fieldOfView = 0.0f;
    float _zoom[2] = {0.0f, 0.0f};
    float _aspectRatio = 0.0f;
    float _nearPlane = 0.0f;
    float _farPlane = 0.0f;
    mutable bool _viewProjectionDirty = true;
    unsigned short _cameraFlag = 1;

    static const Camera* s_visitingCamera;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Camera);
};

} // namespace talp
