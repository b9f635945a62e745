/*
 * Walks the children with a running left boundary, so each widget starts where the one before it
 * ended, plus margins. Children without a linear parameter are skipped and take no room.
 */
#include "talp/ui/LinearHorizontalLayoutManager.h"

#include <new>

#include "talp/ui/LayoutProtocol.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

LinearHorizontalLayoutManager* LinearHorizontalLayoutManager::create()
{
    auto* manager = new (std::nothrow) LinearHorizontalLayoutManager();
    if (manager) manager->autorelease();
    return manager;
}

void LinearHorizontalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Node*> elements = layout->getLayoutElements();
    float leftBoundary = 0.0f;
    for (Node* node : elements) {
        Widget* child = nullptr;
        LinearLayoutParameter* parameter = LinearLayoutParameter::ofNode(node, &child);
        if (!parameter) continue;
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getContentSize();
        const Margin& m = parameter->getMargin();
        // The anchor's share of the width is added because the position refers to the anchor:
        // boundary 100, width 40, anchor 0.5 and left margin 5 give 125.
        const float x = leftBoundary + ap.x * cs.width + m.left;
        float y;
        switch (parameter->getGravity()) {
        case 4:
            y = ap.y * cs.height;
            break;
        case 5:
            // Centres the box whatever the anchor: height 40 in 100 with anchor 0 gives 50 - 20 =
            // 30, so it spans 30 to 70.
            y = layoutSize.height / 2.0f - cs.height * (0.5f - ap.y);
            break;
        default:
            y = layoutSize.height - (1.0f - ap.y) * cs.height;
            break;
        }
        y -= m.top;
        child->setPosition(Vec2(x, y));
        leftBoundary = child->getRightBoundary() + m.right;
    }
}

} // namespace ui
} // namespace talp
