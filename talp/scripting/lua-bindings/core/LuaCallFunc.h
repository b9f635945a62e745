// The call-function action whose callback is a script function: the handler id
// is kept under the call-func kind, and every clone gets a handler id of its own
// for the same function.
#pragma once

#include "talp/actions/ActionInstant.h"

#include <functional>

namespace talp {

class Node;

// Falls back to the engine call-function's own callbacks when no script callable is set.
class LuaCallFunc : public CallFuncN
{
public:
    // Runs the script on the action (held for the call by the script engine) with its target.
    typedef std::function<void(Ref* action, Node* target)> ScriptCallable;

    static LuaCallFunc* create(const ScriptCallable& func);

    ~LuaCallFunc() override;

    bool initWithFunction(const ScriptCallable& func);
    // Null when this action has no call-func handler to copy.
    LuaCallFunc* clone() const override;
    void execute() override;

protected:
    LuaCallFunc() = default;

    ScriptCallable _scriptCallable;
};

} // namespace talp
