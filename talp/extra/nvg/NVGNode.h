// The base of the vector drawing nodes: draws nothing itself and owns access to
// the one vector canvas of the process.
#pragma once

#include "talp/scene/Node.h"

namespace talp {
namespace vector {
class Canvas;
}
namespace extension {

class NVGNode : public Node
{
public:
    ~NVGNode() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Made on first use with antialiasing and stencil strokes and kept for the life
    // of the process; null while it cannot be made (the next call tries again).
    static vector::Canvas* sharedContext();

protected:
    NVGNode() = default;
};

} // namespace extension
} // namespace talp
