/*
 * Draws the map's children in passes around its own drawing: those of negative local z-order
 * first, then the map, the remaining children, the listed nodes once more at reduced opacity, and
 * last the children with the late tag. The list only marks nodes for that extra pass, which takes
 * place only when the map has children.
 */
#include "game/Classes/zqMap.h"

#include <new>

#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

using namespace talp;

zqMap::~zqMap()
{
    _topRenderNodes.clear();
}

int zqMap::addTopRenderNode(Node* node)
{
    if (node && !_topRenderNodes.contains(node)) _topRenderNodes.pushBack(node);
    return 0;
}

int zqMap::removeTopRenderNode(Node* node)
{
    ssize_t index = _topRenderNodes.getIndex(node);
    if (index < 0) return -1;
    _topRenderNodes.erase(index);
    return int(index);
}

void zqMap::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) return;

    uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, flags);
    } else {
        // The loops below depend on this order: the first stops at the first child that is not
        // below zero, and i then marks where the later loops begin. With z-orders -2, 0 and 5 it
        // stops at i = 1.
        sortAllChildren();
        ssize_t count = _children.size();
        ssize_t i = 0;
        for (; i < count; ++i) {
            Node* child = _children.at(i);
            if (!child || child->getLocalZOrder() >= 0) break;
            child->visit(renderer, _modelViewTransform, flags);
        }
        draw(renderer, _modelViewTransform, flags);

        for (ssize_t k = 0; k < _topRenderNodes.size(); ++k) {
            // The extra pass of the previous frame left these nodes at opacity 128, so they are
            // set back before their normal drawing.
            if (Node* node = _topRenderNodes.at(k)) node->setOpacity(255);
        }
        // A visit may change the lists (scripts run from it), so sizes are read each time.
        for (ssize_t j = i; j < _children.size(); ++j) {
            Node* child = _children.at(j);
            if (child && child->getTag() != TAG_DRAW_LAST) child->visit(renderer, _modelViewTransform, flags);
        }
        if (_topRender) {
            // What is queued so far reaches the screen now, so the silhouettes land on top of it.
            renderer->render();
            for (ssize_t k = 0; k < _topRenderNodes.size(); ++k) {
                Node* node = _topRenderNodes.at(k);
                if (!node) continue;
                node->setOpacity(TOP_RENDER_OPACITY);
                node->visit(renderer, _modelViewTransform, flags);
            }
        }
        // Starts at i again: a tagged child of negative z-order was already drawn in the first
        // loop, which ignores tags.
        for (ssize_t j = i; j < _children.size(); ++j) {
            Node* child = _children.at(j);
            if (child && child->getTag() == TAG_DRAW_LAST) child->visit(renderer, _modelViewTransform, flags);
        }
    }

    director->popMatrix(MATRIX_STACK_MODELVIEW);
}
