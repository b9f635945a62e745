/*
 * Ties a render queue id to the life of the command: the constructor takes one from the renderer's
 * manager, init trades it in, and the destructor gives it back.
 */
#include "talp/render/GroupCommand.h"

#include "talp/foundation/Log.h"
#include "talp/render/GroupCommandManager.h"
#include "talp/render/RenderHost.h"
#include "talp/render/Renderer.h"

namespace talp {

GroupCommand::GroupCommand()
{
    _type = Type::GROUP_COMMAND;
    Renderer* renderer = RenderHost::get()->getRenderer();
    if (!renderer) {
        talp::refuse("GroupCommand: no renderer to take a render queue from");
        return;
    }
    _manager = renderer->getGroupCommandManager();
    // Held so that the manager is still there when the destructor returns the id.
    _manager->retain();
    _renderQueueID = _manager->acquireId();
}

GroupCommand::~GroupCommand()
{
    if (_manager) {
        _manager->releaseId(_renderQueueID);
        _manager->release();
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    if (_manager) {
        _manager->releaseId(_renderQueueID);
        _renderQueueID = _manager->acquireId();
    }
}

} // namespace talp
