// Grid actions: interval actions that give their node grid a grid and deform it
// each step, and the instant actions that switch a grid off or let the next
// effect start from the current deformation.
#pragma once

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Vec2.h"
#include "talp/foundation/Vec3.h"
#include "talp/scene/Action.h"
#include "talp/scene/TiledGrid3D.h"

namespace talp {

class GridBase;
class Grid3D;
class NodeGrid;

class GridAction : public ActionInterval
{
public:
    GridAction* clone() const override { return nullptr; }
    // The clone run with time going backwards.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;

    // A new grid for this action; null in the base.
    virtual GridBase* getGrid() { return nullptr; }

    const Size& getGridSize() const { return _gridSize; }

    bool initWithDuration(float duration, const Size& gridSize);

protected:
    GridAction() = default;

    // The node grid the action works on: its target's, read anew each time, as stop clears the
    // target, a script may set another, and the node may be gone.
    NodeGrid* gridNode() const;
    // The node grid's grid when it is of the action's size, else null; effects
    // that would write outside a grid of another size leave it alone.
    GridBase* usableGrid() const;
    // Whether the grid this kind of action makes can be of the size: checked when the action is
    // made, so its loops over tiles and points stay within a mesh.
    virtual bool gridFits(const Size& gridSize) const;

    Size _gridSize;
    NodeGrid* _gridNodeTarget = nullptr;
};

// Works on a grid of shared grid points.
class Grid3DAction : public GridAction
{
public:
    GridBase* getGrid() override;

    Vec3 restVertexAt(const Vec2& position) const;
    void setVertexAt(const Vec2& position, const Vec3& vertex);

protected:
    Grid3DAction() = default;
    bool gridFits(const Size& gridSize) const override;

    // The grid to deform, or null when the target holds no fitting Grid3D.
    Grid3D* grid3D() const;
};

// Works on a grid whose tiles have corners of their own.
class TiledGrid3DAction : public GridAction
{
public:
    GridBase* getGrid() override;

    TileQuad restTileAt(const Vec2& position) const;
    void setTileAt(const Vec2& position, const TileQuad& coords);

protected:
    TiledGrid3DAction() = default;
    bool gridFits(const Size& gridSize) const override;

    TiledGrid3D* tiledGrid() const;
};

// Switches the target's grid off.
class StopGrid : public ActionInstant
{
public:
    static StopGrid* create();

    void startWithTarget(Node* target) override;
    StopGrid* clone() const override;
    StopGrid* reverse() const override;

protected:
    StopGrid() = default;

    NodeGrid* _gridNodeTarget = nullptr;
};

// Lets the next `times` grid effects on the target start from the current deformation.
class ReuseGrid : public ActionInstant
{
public:
    static ReuseGrid* create(int times);

    bool initWithTimes(int times);
    void startWithTarget(Node* target) override;
    ReuseGrid* clone() const override;
    ReuseGrid* reverse() const override;

protected:
    ReuseGrid() = default;

    NodeGrid* _gridNodeTarget = nullptr;
    int _times = 0;
};

} // namespace talp
