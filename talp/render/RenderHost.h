// What the render classes read from the object that drives drawing (the
// director): the matrix stacks, the frame clock, the window and frame sizes, the
// content scale, the renderer, the running scene's lights, its per-frame updates
// and whether the camera being drawn culls. The driver installs its host; the
// default host answers identity matrices, time 0, scale 1, no frame, no renderer,
// no lights, never updates, and culls.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Size.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec3.h"

#include <vector>

namespace talp {

class Ref;
class RenderCommand;
class Renderer;

// A member of a Ref subclass called once a frame with the frame's delta.
using FrameTick = void (Ref::*)(float);

// One light of the running scene, as the mesh shaders take it.
struct RenderLight
{
    // The numbers are those of the scene's light types.
    enum class Type
    {
        DIRECTIONAL = 0,
        POINT = 1,
        SPOT = 2,
        AMBIENT = 3,
    };
    Type type = Type::AMBIENT;
    bool enabled = true;
    unsigned int flag = 0;
    Color3B color;
    float intensity = 1.0f;
    // World position (point and spot) and normalised world direction (directional and spot).
    Vec3 position;
    Vec3 direction;
    float range = 0.0f;
    float cosInnerAngle = 0.0f;
    float cosOuterAngle = 0.0f;
};

class RenderHost
{
public:
    virtual ~RenderHost() = default;

    // Top of the projection stack.
    virtual const Mat4& getProjectionMatrix() const;
    // Top of the model-view stack.
    virtual const Mat4& getModelViewMatrix() const;
    // Empties the matrix stacks back to one identity each.
    virtual void resetMatrixStack();
    // Total frames × animation interval, in seconds.
    virtual double getElapsedTime() const;
    virtual Size getWinSize() const;
    virtual Renderer* getRenderer() const;
    // Only the default camera culls; false while another camera is visited.
    virtual bool isCullingCamera() const;
    // Points per pixel of the design resolution.
    virtual float getContentScaleFactor() const;
    // The GL view's frame in pixels; false when there is no view.
    virtual bool getFrameSize(Size* size) const;
    // Whether the running scene has any light, enabled or not.
    virtual bool hasLights() const;
    // The running scene's lights in their order there.
    virtual std::vector<RenderLight> getLights() const;
    // Calls owner->*tick with the frame's delta on every frame until unscheduled.
    virtual void scheduleEveryFrame(Ref* owner, FrameTick tick);
    virtual void unscheduleEveryFrame(Ref* owner, FrameTick tick);

    // Runs the command once the frame's scene is drawn, after every camera's pass of it and
    // before what is drawn over it (a screen capture sees the whole scene); a command queued
    // twice before that runs once. Without a frame to wait for it goes on the renderer's queue.
    virtual void addCommandAfterScene(RenderCommand* command);

    // The installed host; never null.
    static RenderHost* get();
    // Installs a host (null restores the default); the caller keeps ownership.
    static void set(RenderHost* host);
};

// A host whose values are set directly: for drivers without a director
// (tools, tests, benchmarks) and as the default.
class BasicRenderHost : public RenderHost
{
public:
    const Mat4& getProjectionMatrix() const override { return projection; }
    const Mat4& getModelViewMatrix() const override { return modelView; }
    void resetMatrixStack() override
    {
        projection = Mat4::IDENTITY;
        modelView = Mat4::IDENTITY;
    }
    double getElapsedTime() const override { return elapsedTime; }
    Size getWinSize() const override { return winSize; }
    Renderer* getRenderer() const override { return renderer; }
    bool isCullingCamera() const override { return cullingCamera; }

    Mat4 projection;
    Mat4 modelView;
    double elapsedTime = 0.0;
    Size winSize;
    Renderer* renderer = nullptr;
    bool cullingCamera = true;
};

} // namespace talp
