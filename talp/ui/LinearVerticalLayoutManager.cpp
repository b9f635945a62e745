/*
 * Stacks the children downwards from the layout's top edge, using a boundary that falls with each
 * placed widget. Children without a linear parameter are skipped and take no room.
 */
#include "talp/ui/LinearVerticalLayoutManager.h"

#include <new>

#include "talp/ui/LayoutProtocol.h"
#include "talp/ui/LinearLayoutParameter.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

LinearVerticalLayoutManager* LinearVerticalLayoutManager::create()
{
    auto* manager = new (std::nothrow) LinearVerticalLayoutManager();
    if (manager) manager->autorelease();
    return manager;
}

void LinearVerticalLayoutManager::doLayout(LayoutProtocol* layout)
{
    const Size layoutSize = layout->getLayoutContentSize();
    const Vector<Node*> elements = layout->getLayoutElements();
    float topBoundary = layoutSize.height;
    for (Node* node : elements) {
        Widget* child = nullptr;
        LinearLayoutParameter* parameter = LinearLayoutParameter::ofNode(node, &child);
        if (!parameter) continue;
        const Vec2 ap = child->getAnchorPoint();
        const Size cs = child->getContentSize();
        const Margin& m = parameter->getMargin();
        float x;
        switch (parameter->getGravity()) {
        case 3:
            x = layoutSize.width - (1.0f - ap.x) * cs.width;
            break;
        case 6:
            // Centres the box whatever the anchor: width 40 in 100 with anchor 1 gives 50 + 20 =
            // 70, so it spans 30 to 70.
            x = layoutSize.width / 2.0f - cs.width * (0.5f - ap.x);
            break;
        default:
            x = ap.x * cs.width;
            break;
        }
        x += m.left;
        // With the boundary at 300, height 50, anchor 0.5 and top margin 10, y is 300 - 25 - 10 =
        // 265.
        const float y = topBoundary - (1.0f - ap.y) * cs.height - m.top;
        // The two-float setter: the position percent stays as it was.
        child->setPosition(x, y);
        // The next boundary is this widget's bottom edge less its bottom margin, 265 - 25 = 240 in
        // the example above with no bottom margin.
        topBoundary = child->getPosition().y - ap.y * cs.height - m.bottom;
    }
}

} // namespace ui
} // namespace talp
