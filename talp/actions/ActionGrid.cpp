/*
 * Gives a node grid the grid an effect deforms, and guards the access to it. At start a GridAction
 * either takes over the grid already on the node, when that one is marked for reuse, or installs
 * the new one from getGrid(). Afterwards the effects go through usableGrid(), which yields null
 * unless the node's grid has the action's size. StopGrid and ReuseGrid work on the same grid
 * between effects: one switches it off, the other raises the reuse count that the next start
 * reads.
 */
#include "talp/actions/ActionGrid.h"

#include <new>

#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionSupport.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Grid3D.h"
#include "talp/scene/GridBase.h"
#include "talp/scene/NodeGrid.h"
#include "talp/scene/TiledGrid3D.h"

namespace talp {

// GridAction

bool GridAction::initWithDuration(float duration, const Size& gridSize)
{
    if (!ActionInterval::initWithDuration(duration)) return false;
    // The call is virtual, so a subclass applies the limit of its own grid class.
    if (!gridFits(gridSize)) {
        return refuse("GridAction: a grid of %g x %g tiles is more than a grid can hold", gridSize.width,
                      gridSize.height);
    }
    _gridSize = gridSize;
    return true;
}

bool GridAction::gridFits(const Size& gridSize) const
{
    int columns = 0, rows = 0;
    return GridBase::gridCounts(gridSize, &columns, &rows);
}

ActionInterval* GridAction::reverse() const
{
    return ReverseTime::create(clone());
}

void GridAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    if (!_gridNodeTarget) {
        refuse("GridAction: the target is not a NodeGrid, the effect has no grid to deform");
        return;
    }

    GridBase* newGrid = getGrid();
    GridBase* current = _gridNodeTarget->getGrid();
    // A reusable grid is never replaced, even when its size is wrong. With a 10x10 grid marked for
    // reuse and a 15x10 effect, neither reuse() nor setGrid() runs, usableGrid() gives null and
    // the error below is logged.
    if (current && current->getReuseGrid() > 0) {
        if (current->isActive() && current->getGridSize().width == _gridSize.width &&
            current->getGridSize().height == _gridSize.height) {
            current->reuse();
        }
    } else {
        if (current && current->isActive()) current->setActive(false);
        _gridNodeTarget->setGrid(newGrid);
        // Asks the node again because newGrid can be null, as it is from the base getGrid().
        if (GridBase* grid = _gridNodeTarget->getGrid()) grid->setActive(true);
    }

    if (!usableGrid())
        logError("GridAction: the target's grid does not fit a %gx%g effect, it is left as it is", _gridSize.width,
                 _gridSize.height);
}

NodeGrid* GridAction::gridNode() const
{
    return dynamic_cast<NodeGrid*>(getTarget());
}

GridBase* GridAction::usableGrid() const
{
    NodeGrid* node = gridNode();
    if (!node) return nullptr;
    GridBase* grid = node->getGrid();
    if (!grid) return nullptr;
    const Size& size = grid->getGridSize();
    // Both sides must match exactly; a larger grid is turned down as well.
    if (size.width != _gridSize.width || size.height != _gridSize.height) return nullptr;
    return grid;
}

// Grid3DAction

GridBase* Grid3DAction::getGrid()
{
    return Grid3D::create(_gridSize);
}

bool Grid3DAction::gridFits(const Size& gridSize) const
{
    return Grid3D::sizeFits(gridSize);
}

Grid3D* Grid3DAction::grid3D() const
{
    // A null from usableGrid() passes through the cast as null, so callers need one check only.
    return dynamic_cast<Grid3D*>(usableGrid());
}

Vec3 Grid3DAction::restVertexAt(const Vec2& position) const
{
    NodeGrid* node = gridNode();
    // Unlike grid3D(), this takes the node's Grid3D whatever its size, so the position has to suit
    // that grid and not _gridSize.
    Grid3D* grid = node ? dynamic_cast<Grid3D*>(node->getGrid()) : nullptr;
    return grid ? grid->restVertexAt(position) : Vec3();
}

void Grid3DAction::setVertexAt(const Vec2& position, const Vec3& vertex)
{
    NodeGrid* node = gridNode();
    Grid3D* grid = node ? dynamic_cast<Grid3D*>(node->getGrid()) : nullptr;
    if (grid) grid->setVertexAt(position, vertex);
}

// TiledGrid3DAction

GridBase* TiledGrid3DAction::getGrid()
{
    return TiledGrid3D::create(_gridSize);
}

bool TiledGrid3DAction::gridFits(const Size& gridSize) const
{
    return TiledGrid3D::sizeFits(gridSize);
}

TiledGrid3D* TiledGrid3DAction::tiledGrid() const
{
    return dynamic_cast<TiledGrid3D*>(usableGrid());
}

TileQuad TiledGrid3DAction::restTileAt(const Vec2& position) const
{
    NodeGrid* node = gridNode();
    TiledGrid3D* grid = node ? dynamic_cast<TiledGrid3D*>(node->getGrid()) : nullptr;
    return grid ? grid->restTileAt(position) : TileQuad{};
}

void TiledGrid3DAction::setTileAt(const Vec2& position, const TileQuad& coords)
{
    NodeGrid* node = gridNode();
    TiledGrid3D* grid = node ? dynamic_cast<TiledGrid3D*>(node->getGrid()) : nullptr;
    if (grid) grid->setTileAt(position, coords);
}

// StopGrid

StopGrid* StopGrid::create()
{
    auto* action = new (std::nothrow) StopGrid();
    if (action) action->autorelease();
    return action;
}

void StopGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    _gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    if (!_gridNodeTarget) return;
    GridBase* grid = _gridNodeTarget->getGrid();
    // The grid stays on the node and is only made inactive.
    if (grid && grid->isActive()) grid->setActive(false);
}

StopGrid* StopGrid::clone() const
{
    return StopGrid::create();
}

StopGrid* StopGrid::reverse() const
{
    // Switching off has no opposite here, so the reverse stops the grid too.
    return StopGrid::create();
}

// ReuseGrid

ReuseGrid* ReuseGrid::create(int times)
{
    auto* action = new (std::nothrow) ReuseGrid();
    // The && keeps init from being called on null when the allocation fails.
    return detail::autoreleased(action, action && action->initWithTimes(times));
}

bool ReuseGrid::initWithTimes(int times)
{
    _times = times;
    return true;
}

void ReuseGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    _gridNodeTarget = dynamic_cast<NodeGrid*>(target);
    if (!_gridNodeTarget) return;
    GridBase* grid = _gridNodeTarget->getGrid();
    // Adds to what is left, so 1 remaining and 2 more give 3. Without an active grid the request
    // is dropped.
    if (grid && grid->isActive()) grid->setReuseGrid(detail::saturatedAdd(grid->getReuseGrid(), _times));
}

ReuseGrid* ReuseGrid::clone() const
{
    return ReuseGrid::create(_times);
}

ReuseGrid* ReuseGrid::reverse() const
{
    return ReuseGrid::create(_times);
}

} // namespace talp
