// Commands of one render queue in three lists by the sign of their global
// z-order; the zero list keeps arrival order, the others are sorted.
#pragma once

#include <cstddef>
#include <vector>

namespace talp {

class RenderCommand;

class RenderQueue
{
public:
    enum QueueGroup
    {
        GLOBALZ_NEG = 0,
        GLOBALZ_ZERO = 1,
        GLOBALZ_POS = 2,
        QUEUE_COUNT = 3,
    };

    void push_back(RenderCommand* command);
    size_t size() const;
    // Negative and positive lists by ascending global z-order (not stable).
    void sort();
    // Empties the lists, keeping their capacity.
    void clear();

    std::vector<RenderCommand*>& getSubQueue(QueueGroup group) { return _commands[group]; }
    size_t getSubQueueSize(QueueGroup group) const { return _commands[group].size(); }

protected:
    std::vector<RenderCommand*> _commands[QUEUE_COUNT];
};

} // namespace talp
