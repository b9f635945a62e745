/*
 * Passes native events to the registered script engine and manages that engine's lifetime. The
 * public entry points hold the record's owner, then call the engine's virtual dispatch, so the
 * owner outlives the handler. The node senders build their records on the stack and go through the
 * same entry point.
 */
#include "talp/foundation/ScriptEngineManager.h"

#include "talp/foundation/RefHold.h"

namespace talp {

int ScriptEngineProtocol::sendEvent(ScriptEventRecord* record)
{
    // A null record or null data only means nothing is held; the record still goes to dispatch as
    // it is.
    ScriptCallHold hold(record && record->data ? record->data->owner : nullptr);
    return dispatchEvent(record);
}

int ScriptEngineProtocol::handleEvent(int handlerType, ScriptCallRecord* data)
{
    ScriptCallHold hold(data ? data->owner : nullptr);
    return dispatchHandlerEvent(handlerType, data);
}

int ScriptEngineProtocol::handleEventWithResult(int handlerType, ScriptCallRecord* data, int numResults,
                                                const ScriptResultCallback& callback)
{
    ScriptCallHold hold(data ? data->owner : nullptr);
    return dispatchHandlerEventWithResult(handlerType, data, numResults, callback);
}

ScriptEngineManager* ScriptEngineManager::s_instance = nullptr;

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    if (!s_instance) s_instance = new ScriptEngineManager();
    return s_instance;
}

void ScriptEngineManager::destroyInstance()
{
    // The holder stays reachable while its destructor runs, but its engine pointer is cleared
    // first, so peekScriptEngine answers null to objects dying then.
    delete s_instance;
    s_instance = nullptr;
}

ScriptEngineManager::~ScriptEngineManager()
{
    removeScriptEngine();
}

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine)
{
    // Setting the held engine again must do nothing, since removal would delete the very engine
    // being set.
    if (_scriptEngine != engine) {
        removeScriptEngine();
        _scriptEngine = engine;
    }
}

void ScriptEngineManager::removeScriptEngine()
{
    if (_scriptEngine) {
        // Objects released while the engine dies must not reach it.
        ScriptEngineProtocol* engine = _scriptEngine;
        _scriptEngine = nullptr;
        delete engine;
    }
}

void ScriptEngineManager::sendNodeEventToScript(Ref* node, int action)
{
    // Senders only call this for script-bound nodes, but a missing engine must not crash.
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    if (!engine) return;
    // The record points at the local action, so a handler must read it during the call.
    ObjectScriptArgs data(node, &action);
    ScriptEventRecord event(kNodeEvent, &data);
    engine->sendEvent(&event);
}

bool ScriptEngineManager::sendNodeEventUnlessFromScript(Ref* node, int action)
{
    ScriptEngineProtocol* engine = getInstance()->getScriptEngine();
    // False also covers no engine and a true inertScriptHookB, not just an unhandled event.
    if (!engine || engine->inertScriptHookB()) return false;
    ObjectScriptArgs data(node, &action);
    ScriptEventRecord event(kNodeEvent, &data);
    return engine->sendEvent(&event) != 0;
}

} // namespace talp
