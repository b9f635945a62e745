// The scene the shell shows until scripts can build scenes: a gradient
// background, coloured triangles turning slowly and tiles from the bundle's sheet;
// when the bundle's scripts failed, the failure's text over them. Escape ends the run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "talp/foundation/Types.h"
#include "talp/scene/Scene.h"

namespace talp {

class BuiltinScene : public Scene
{
public:
    // failure: what went wrong with the bundle's scripts, shown wrapped to the view, then the
    // error lines logged before it (earlierNotKept: how many more the log had past those);
    // an empty failure shows the scene alone.
    static BuiltinScene* create(const std::string& failure = std::string(),
                                const std::vector<std::string>& earlier = {}, size_t earlierNotKept = 0);
    // The colour of the failure's text, on black.
    static const Color3B kFailureTextColor;

protected:
    BuiltinScene() = default;
    bool init() override;
    bool showFailure(const std::string& failure, const std::vector<std::string>& earlier, size_t earlierNotKept);
};

} // namespace talp
