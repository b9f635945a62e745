// The registry from nodes to their touch proxies. It exists while it holds a
// proxy: dropping the last one deletes it.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Vector.h"
#include "talp/scripting/lua-bindings/manual/LuaEventNode.h"

namespace talp {

class Node;

class LuaNodeManager : public Ref
{
public:
    static LuaNodeManager* getInstance();

    ~LuaNodeManager() override;

    // The node's proxy (matched by the node's object id); made and listed when create is set.
    LuaEventNode* getLuaEventNode(Node* node, bool create);
    void removeLuaEventNode(LuaEventNode* proxy);

    // Turns the proxy's touch off, detaches it and drops it; -1 when the node has none.
    static int removeNodeEventProxy(Node* node);

private:
    LuaNodeManager();

    Vector<LuaEventNode*> _eventNodes;
};

} // namespace talp
