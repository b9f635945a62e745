/*
 * Turns a visit into one group of render commands: a begin command, whatever the target and
 * children add, then an end command. Nothing is drawn during the visit; the begin and end
 * callbacks run when the renderer executes the queue and hand over to the grid. Both the target
 * and the grid are retained here and released on replacement or destruction.
 */
#include "talp/scene/NodeGrid.h"

#include <new>

#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/GridBase.h"

namespace talp {

NodeGrid::~NodeGrid()
{
    TP_SAFE_RELEASE(_nodeGrid);
    TP_SAFE_RELEASE(_gridTarget);
}

void NodeGrid::setTarget(Node* target)
{
    // Retain first: the new target may be the one held now.
    TP_SAFE_RETAIN(target);
    TP_SAFE_RELEASE(_gridTarget);
    _gridTarget = target;
}

void NodeGrid::setGrid(GridBase* grid)
{
    // Same order as in setTarget, so passing the grid already held cannot free it; null detaches
    // the grid.
    TP_SAFE_RETAIN(grid);
    TP_SAFE_RELEASE(_nodeGrid);
    _nodeGrid = grid;
}

void NodeGrid::onGridBeginDraw()
{
    // Checked when the command executes, so a grid switched off since the visit is skipped.
    if (_nodeGrid && _nodeGrid->isActive()) _nodeGrid->beforeDraw();
}

void NodeGrid::onGridEndDraw()
{
    if (_nodeGrid && _nodeGrid->isActive()) _nodeGrid->afterDraw(this);
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) return;

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    // Commands added from here to popGroup go into the group's own queue, which keeps them between
    // the begin and end commands.
    renderer->pushGroup(_groupCommand.getRenderQueueId());

    const bool dirty = (parentFlags & FLAGS_TRANSFORM_DIRTY) || _transformUpdated;
    // When neither the parent nor this node moved, the matrix from an earlier visit is reused.
    if (dirty) _modelViewTransform = parentTransform * getNodeToParentTransform();
    _transformUpdated = false;
    const uint32_t flags = dirty ? FLAGS_TRANSFORM_DIRTY : 0;

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // Restored below only when changed here, even if the walk switches the grid off.
    const bool gridProjection = _nodeGrid && _nodeGrid->isActive();
    const Director::Projection beforeProjectionType = director->getProjection();
    if (gridProjection) {
        _nodeGrid->set2DProjection();
    }

    _gridBeginCommand.init(_globalZOrder);
    _gridBeginCommand.callback = [this]() { onGridBeginDraw(); };
    renderer->addCommand(&_gridBeginCommand);

    // The target is not in the child list, so it is visited explicitly, as if this node were its
    // parent.
    if (_gridTarget) _gridTarget->visit(renderer, _modelViewTransform, flags);

    visitChildrenAndDraw(renderer, flags);

    if (gridProjection) director->setProjection(beforeProjectionType);

    _gridEndCommand.init(_globalZOrder);
    _gridEndCommand.callback = [this]() { onGridEndDraw(); };
    renderer->addCommand(&_gridEndCommand);

    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

} // namespace talp
