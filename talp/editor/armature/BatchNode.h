// A plain node under which several armatures are grouped so that their render
// commands go into one render-queue group.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {
class GroupCommand;
namespace studio {

class BatchNode : public Node
{
public:
    TP_CREATE_FUNC(BatchNode);
    BatchNode() = default;
    ~BatchNode() override;

    bool init() override;
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    using Node::visit;

protected:
    void generateGroupCommand();
    GroupCommand* _groupCommand = nullptr;
};

} // namespace studio
} // namespace talp
