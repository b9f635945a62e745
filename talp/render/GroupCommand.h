// Opens a render queue of its own: commands added while its id is pushed on
// the renderer go there, and are drawn where the group command stands.
#pragma once

#include "talp/render/RenderCommand.h"

namespace talp {

class GroupCommandManager;

class GroupCommand : public RenderCommand
{
public:
    // Takes a queue id from the renderer of the installed render host.
    GroupCommand();
    ~GroupCommand() override;

    void init(float globalOrder);
    int getRenderQueueId() const { return _renderQueueID; }

protected:
    GroupCommandManager* _manager = nullptr;
    // 0 (queue 0 is never a group's) when no renderer was there to give one.
    int _renderQueueID = 0;
};

} // namespace talp
