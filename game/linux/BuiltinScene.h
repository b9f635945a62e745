// The scene the shell shows until scripts can build scenes: a gradient
// background, coloured triangles turning slowly and tiles from the bundle's sheet.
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
