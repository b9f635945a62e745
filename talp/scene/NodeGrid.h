// A node that draws its target and its children through a grid: while the
// grid is active they are captured into the grid's texture and drawn onto its
// mesh, which grid effects deform. Everything below is drawn as one group.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GroupCommand.h"
#include "talp/scene/Node.h"

namespace talp {

class GridBase;

class NodeGrid : public Node
{
public:
    TP_CREATE_FUNC(NodeGrid);

    GridBase* getGrid() { return _nodeGrid; }
    const GridBase* getGrid() const { return _nodeGrid; }
    void setGrid(GridBase* grid);
    void setTarget(Node* target);

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

protected:
    NodeGrid() = default;
    ~NodeGrid() override;

    void onGridBeginDraw();
    void onGridEndDraw();

    Node* _gridTarget = nullptr;
    GridBase* _nodeGrid = nullptr;
    GroupCommand _groupCommand;
    CustomCommand _gridBeginCommand;
    CustomCommand _gridEndCommand;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(NodeGrid);
};

} // namespace talp
