#include "talp/render/RenderQueue.h"

#include "talp/render/RenderCommand.h"

#include <algorithm>

namespace talp {

void RenderQueue::push_back(RenderCommand* command)
{
    const float z = command->getGlobalOrder();
    if (z < 0) {
        _commands[GLOBALZ_NEG].push_back(command);
    } else if (z > 0) {
        _commands[GLOBALZ_POS].push_back(command);
    } else {
        // 0, -0 and NaN.
        _commands[GLOBALZ_ZERO].push_back(command);
    }
}

size_t RenderQueue::size() const
{
    return _commands[GLOBALZ_NEG].size() + _commands[GLOBALZ_ZERO].size() + _commands[GLOBALZ_POS].size();
}

void RenderQueue::sort()
{
    auto less = [](const RenderCommand* a, const RenderCommand* b) {
        return a->getGlobalOrder() < b->getGlobalOrder();
    };
    std::sort(_commands[GLOBALZ_NEG].begin(), _commands[GLOBALZ_NEG].end(), less);
    std::sort(_commands[GLOBALZ_POS].begin(), _commands[GLOBALZ_POS].end(), less);
}

void RenderQueue::clear()
{
    for (auto& list : _commands)
        list.clear();
}

} // namespace talp
