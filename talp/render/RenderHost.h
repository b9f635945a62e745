// What the render classes read from the object that drives drawing (the
// director): the matrix stacks, the frame clock, the window size, the renderer
// and whether the camera being drawn culls. The driver installs its host; the
// default host answers identity matrices, time 0, no renderer, and culls.
#pragma once

#include "talp/foundation/Mat4.h"
#include "talp/foundation/Size.h"

namespace talp {

class Renderer;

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
