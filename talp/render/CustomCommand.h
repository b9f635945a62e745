// A command that draws itself: the renderer calls its callback where the
// command falls in the order.
#pragma once

#include "talp/render/RenderCommand.h"

#include <functional>

namespace talp {

class CustomCommand : public RenderCommand
{
public:
    CustomCommand();
    ~CustomCommand() override;

    void init(float globalOrder);
    void execute();

    std::function<void()> callback;

    // Set (after init) by a node whose drawing is exactly the viewport filled with one opaque
    // colour: first in a camera's pass, the renderer clears to that colour instead of drawing.
    void setFillsViewport(float r, float g, float b, float a)
    {
        _fillsViewport = true;
        _fillColor[0] = r;
        _fillColor[1] = g;
        _fillColor[2] = b;
        _fillColor[3] = a;
    }
    bool fillsViewport() const { return _fillsViewport; }
    const float* getFillColor() const { return _fillColor; }

private:
    bool _fillsViewport = false;
    float _fillColor[4] = {0, 0, 0, 1};
};

} // namespace talp
