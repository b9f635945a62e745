// Hands out the renderer's render-queue ids to group commands and takes them
// back, so that queues are reused rather than created every frame.
#pragma once

#include "talp/foundation/Ref.h"

#include <unordered_map>
#include <vector>

namespace talp {

class Renderer;

class GroupCommandManager : public Ref
{
public:
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    int acquireId();
    void releaseId(int groupID);

protected:
    Renderer* _renderer;
    std::unordered_map<int, bool> _groupMapping;
    // The ids marked free above, so a screen of clipping layouts does not search the map for each.
    std::vector<int> _freeIds;
};

} // namespace talp
