/*
 * Turns a component's enter, exit and update into script events, which go through sendScriptEvent
 * and are dropped there unless the engine present at construction was of the matching type and one
 * is still set when the event is sent.
 */
#include "talp/scene/Component.h"

#include <new>

#include "talp/foundation/ScriptEngineManager.h"

namespace talp {

namespace {
enum ComponentScriptAction
{
    kComponentOnEnter = 0,
    kComponentOnExit = 1,
    kComponentOnUpdate = 2,
};
} // namespace

Component::Component()
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    _scriptType = engine ? engine->getScriptType() : kScriptTypeNone;
}

Component::~Component() = default;

bool Component::init()
{
    return true;
}

void Component::sendScriptEvent(int action)
{
    if (_scriptType != kScriptTypeOther) return;
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) return;
    if (engine->inertScriptHookB()) {
        engine->inertScriptHookA(false);
        return;
    }
    // Both live on the stack, so an engine may read them just while sendEvent runs.
    ObjectScriptArgs args(this, &action);
    ScriptEventRecord record(kComponentEvent, &args);
    engine->sendEvent(&record);
}

void Component::onEnter()
{
    sendScriptEvent(kComponentOnEnter);
}
void Component::onExit()
{
    sendScriptEvent(kComponentOnExit);
}
void Component::update(float /*delta*/)
{
    sendScriptEvent(kComponentOnUpdate);
}
bool Component::serialize(void* /*r*/)
{
    return true;
}

} // namespace talp
