/*
 * Converts a node's corners from world coordinates to the frame of a native view. Both systems are
 * measured from the screen centre, scaled by the view's factors, and then divided by the content
 * scale to get points; y is flipped on the way.
 */
#include "talp/ui/NativeViewFrame.h"

#include "talp/platform/GLView.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"

namespace talp {
namespace ui {

bool nativeViewFrameOf(const Node* node, NativeViewFrame* frame)
{
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    if (!view || !node) return false;
    const Size screen = view->getFrameSize();
    const Size window = director->getWinSize();
    float s = view->getContentScaleFactor();
    // Written as a negation so that NaN is replaced as well as zero and negative values, before
    // the divisions below.
    if (!(s > 0)) s = 1.0f;
    const float kx = view->getScaleX();
    const float ky = view->getScaleY();
    const Size& size = node->getContentSize();
    const Vec2 lb = node->convertToWorldSpace(Vec2::ZERO);
    const Vec2 rt = node->convertToWorldSpace(Vec2(size.width, size.height));
    frame->x = static_cast<int>((screen.width / 2 + (lb.x - window.width / 2) * kx) / s);
    // The top edge gives y, since native y grows downwards. With a screen height of 640, a window
    // height of 320 and both scales 2, a top at 300 gives (320 - 280) / 2 = 20.
    frame->y = static_cast<int>((screen.height / 2 - (rt.y - window.height / 2) * ky) / s);
    frame->width = static_cast<int>((rt.x - lb.x) * kx / s);
    frame->height = static_cast<int>((rt.y - lb.y) * ky / s);
    return true;
}

} // namespace ui
} // namespace talp
