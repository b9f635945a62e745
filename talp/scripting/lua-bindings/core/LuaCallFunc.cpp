#include "talp/scripting/lua-bindings/core/LuaCallFunc.h"

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <new>

namespace talp {

LuaCallFunc* LuaCallFunc::create(const ScriptCallable& func)
{
    auto* action = new (std::nothrow) LuaCallFunc();
    if (!action) return nullptr;
    action->initWithFunction(func);
    action->autorelease();
    return action;
}

LuaCallFunc::~LuaCallFunc()
{
    // A clone may never reach scripts, and then nothing else would release its handler.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

bool LuaCallFunc::initWithFunction(const ScriptCallable& func)
{
    _scriptCallable = func;
    return true;
}

LuaCallFunc* LuaCallFunc::clone() const
{
    auto* self = const_cast<LuaCallFunc*>(this);
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(self, ScriptHandlerMgr::HandlerType::CALLFUNC);
    if (!handler) return nullptr;
    auto* copy = new (std::nothrow) LuaCallFunc();
    if (!copy) return nullptr;
    if (_scriptCallable) copy->initWithFunction(_scriptCallable);
    copy->autorelease();
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    int fresh = engine ? engine->reallocateScriptHandler(handler) : 0;
    if (fresh > 0)
        ScriptHandlerMgr::getInstance()->registerScriptHandler(copy, fresh, ScriptHandlerMgr::HandlerType::CALLFUNC);
    return copy;
}

void LuaCallFunc::execute()
{
    if (!_scriptCallable) {
        CallFuncN::execute();
        return;
    }
    // The script may replace the callable: it runs from a copy. The script engine holds this
    // action over the call, to the frame's end when the script dropped it.
    const ScriptCallable callable = _scriptCallable;
    callable(this, _target);
}

} // namespace talp
