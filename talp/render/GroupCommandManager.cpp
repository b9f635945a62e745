/*
 * Keeps a used flag per queue id and a stack of free ids; acquireId reuses the id freed last and
 * has the renderer add a queue when the stack yields none.
 */
#include "talp/render/GroupCommandManager.h"

#include "talp/render/Renderer.h"

namespace talp {

GroupCommandManager::GroupCommandManager(Renderer* renderer) : _renderer(renderer) {}

GroupCommandManager::~GroupCommandManager() = default;

int GroupCommandManager::acquireId()
{
    while (!_freeIds.empty()) {
        const int id = _freeIds.back();
        _freeIds.pop_back();
        auto entry = _groupMapping.find(id);
        if (entry != _groupMapping.end() && !entry->second) {
            entry->second = true;
            return id;
        }
    }
    const int newID = _renderer->addRenderQueue();
    _groupMapping[newID] = true;
    return newID;
}

void GroupCommandManager::releaseId(int groupID)
{
    auto [entry, added] = _groupMapping.try_emplace(groupID, false);
    // An id already marked free is not pushed again, so releasing twice leaves one entry.
    if (added || entry->second) {
        entry->second = false;
        _freeIds.push_back(groupID);
    }
}

} // namespace talp
