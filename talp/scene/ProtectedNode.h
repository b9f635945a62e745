// A node with a second list of children that the ordinary child operations do
// not see; widgets keep their own parts there. Protected children are visited,
// entered, cleaned up and coloured with the ordinary ones.
#pragma once

#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {

class ProtectedNode : public Node
{
public:
    TP_CREATE_FUNC(ProtectedNode);

    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    virtual Node* getProtectedChildByTag(int tag);
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    virtual void sortAllProtectedChildren();

    void cleanup() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void disableCascadeColor() override;
    void disableCascadeOpacity() override;

protected:
    ProtectedNode() = default;
    ~ProtectedNode() override;

    // The exit calls, physics removal, cleanup and unparenting shared by the removals.
    void detachProtectedChild(Node* child, bool cleanup);

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty = false;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ProtectedNode);
};

} // namespace talp
