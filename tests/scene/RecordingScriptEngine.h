// A script engine for tests: answers as the Lua engine does and records what it is sent.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Node.h"

namespace talp {

// Each override either drops its call with a neutral answer or appends it to a list, in the order
// the calls arrive. Nothing here empties the lists, so a test with several steps compares the
// whole history or clears them itself.
class RecordingScriptEngine : public ScriptEngineProtocol
{
public:
    int getScriptType() override { return kScriptTypeLua; }
    void removeScriptObjectByObject(Ref*) override {}
    void removeScriptHandler(int handler) override { removedHandlers.push_back(handler); }
    int removeNodeEventProxy(Node* node) override
    {
        removedProxies.push_back(node);
        return 0;
    }
    int executeString(const char*) override { return 0; }
    int executeScriptFile(const char*) override { return 0; }
    int executeGlobalFunction(const char*) override { return 0; }

    // The record's type decides what data is cast to, so a wrong type would read the wrong struct.
    // A null record and other types leave no trace.
    int dispatchEvent(ScriptEventRecord* record) override
    {
        if (!record) return 0;
        if (record->type == kNodeEvent) {
            auto* args = static_cast<ObjectScriptArgs*>(record->data);
            auto* node = static_cast<Node*>(args->nativeObject);
            int action = *static_cast<int*>(args->value);
            static const char* names[] = {"enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup"};
            // A node "a" with action 1 is stored as "a:exit"; an action outside 0 to 4 gives "a:?"
            // instead of reading past the table.
            nodeEvents.push_back(node->getName() + ":" + (action >= 0 && action <= 4 ? names[action] : "?"));
        } else if (record->type == kScheduleEvent) {
            auto* args = static_cast<ScheduleScriptArgs*>(record->data);
            schedules.emplace_back(args->handler, args->elapse);
            // Runs after the entry is stored, so the callback finds its own call already in
            // schedules.
            if (onSchedule) onSchedule(args->handler);
        }
        return 0;
    }

    std::vector<std::string> nodeEvents;
    std::vector<std::pair<int, float>> schedules;
    std::vector<int> removedHandlers;
    // Kept without a retain: fit for comparing, but dangling once the node is destroyed.
    std::vector<Node*> removedProxies;
    std::function<void(int)> onSchedule;
};

} // namespace talp
