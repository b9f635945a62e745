#include "talp/render/RenderHost.h"

#include "talp/render/Renderer.h"

namespace talp {

namespace {
BasicRenderHost& defaultHost()
{
    static BasicRenderHost host;
    return host;
}
RenderHost* s_host = nullptr;
} // namespace

const Mat4& RenderHost::getProjectionMatrix() const
{
    return Mat4::IDENTITY;
}
const Mat4& RenderHost::getModelViewMatrix() const
{
    return Mat4::IDENTITY;
}
void RenderHost::resetMatrixStack() {}
double RenderHost::getElapsedTime() const
{
    return 0.0;
}
Size RenderHost::getWinSize() const
{
    return Size();
}
Renderer* RenderHost::getRenderer() const
{
    return nullptr;
}
void RenderHost::addCommandAfterScene(RenderCommand* command)
{
    if (Renderer* renderer = getRenderer()) renderer->addCommand(command);
}
bool RenderHost::isCullingCamera() const
{
    return true;
}
float RenderHost::getContentScaleFactor() const
{
    return 1.0f;
}
bool RenderHost::getFrameSize(Size*) const
{
    return false;
}
bool RenderHost::hasLights() const
{
    return false;
}
std::vector<RenderLight> RenderHost::getLights() const
{
    return {};
}
void RenderHost::scheduleEveryFrame(Ref*, FrameTick) {}
void RenderHost::unscheduleEveryFrame(Ref*, FrameTick) {}

RenderHost* RenderHost::get()
{
    return s_host ? s_host : &defaultHost();
}

void RenderHost::set(RenderHost* host)
{
    s_host = host;
}

} // namespace talp
