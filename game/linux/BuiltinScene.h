// The scene the shell shows until the script start-up exists: coloured
// triangles drawn through the renderer, turning slowly.
#pragma once

#include "talp/scene/Scene.h"

namespace talp {

class BuiltinScene : public Scene
{
public:
    static BuiltinScene* create();

protected:
    BuiltinScene() = default;
    bool init() override;
};

} // namespace talp
