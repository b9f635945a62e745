// Where a native view shown over the GL view goes for a widget: the screen
// rectangle the widget covers, in the native view's points (y from the top).
#pragma once

namespace talp {

class Node;

namespace ui {

struct NativeViewFrame
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// False when the director has no GL view yet.
bool nativeViewFrameOf(const Node* node, NativeViewFrame* frame);

} // namespace ui
} // namespace talp
