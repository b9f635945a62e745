// Base of the records a node hands to the renderer while it is visited: what
// kind of drawing, at which global z-order, and whether it belongs to the
// transparent pass. The node owns the command; the renderer keeps pointers.
#pragma once

#include <cstdint>

namespace talp {

class RenderCommand
{
public:
    enum class Type : int32_t
    {
        UNKNOWN_COMMAND = 0,
        QUAD_COMMAND = 1,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
        MESH_COMMAND = 5,
        PRIMITIVE_COMMAND = 6,
        TRIANGLES_COMMAND = 7,
    };

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }
    bool isTransparent() const { return _isTransparent; }
    void setTransparent(bool isTransparent) { _isTransparent = isTransparent; }

protected:
    RenderCommand() = default;
    virtual ~RenderCommand();

    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
    bool _isTransparent = false;
};

} // namespace talp
