// A scene-graph node whose drawing is a script function: each frame it queues a custom
// render command, which calls the node's draw handler with the transform and flags.
#pragma once

#include "talp/render/CustomCommand.h"
#include "talp/scene/Node.h"

#include <cstdint>

struct lua_State;

class GLNode : public talp::Node
{
public:
    GLNode() = default;
    ~GLNode() override = default;

    void draw(talp::Renderer* renderer, const talp::Mat4& transform, uint32_t flags) override;
    void callDrawHandler(const talp::Mat4& transform, uint32_t flags);

    talp::CustomCommand drawCommand;
};

// tp.GLNode (create, setShaderProgram and its draw handler) and tp.DrawPrimitives, in the
// current table.
int registerGLNodeClassAndPrimitives(lua_State* L);
