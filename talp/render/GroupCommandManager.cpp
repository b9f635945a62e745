#include "talp/render/GroupCommandManager.h"

#include "talp/render/Renderer.h"

namespace talp {

GroupCommandManager::GroupCommandManager(Renderer* renderer) : _renderer(renderer) {}

GroupCommandManager::~GroupCommandManager() = default;

int GroupCommandManager::acquireId()
{
    for (auto& entry : _groupMapping) {
        if (!entry.second) {
            entry.second = true;
            return entry.first;
        }
    }
    const int newID = _renderer->addRenderQueue();
    _groupMapping[newID] = true;
    return newID;
}

void GroupCommandManager::releaseId(int groupID)
{
    _groupMapping[groupID] = false;
}

} // namespace talp
