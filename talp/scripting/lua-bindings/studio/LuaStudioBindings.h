// The editor-data script module "tps": the generated classes, then the hand-written
// functions that carry script functions into the engine.
#pragma once

#include "talp/foundation/Ref.h"

#include <lua.hpp>
#include <string>

// Installs the whole module in the globals; the application start-up calls it once.
int register_studio_module(lua_State* L);
// The dispatcher of the armature handler kind (35), which register_studio_module registers
// with the engine.
void registerArmatureEventHandlers();

// The parts, in the order register_studio_module runs them.
int register_all_talp_studio(lua_State* L);
int register_all_talp_csloader(lua_State* L);
int register_all_talp_csloader_manual(lua_State* L);
int lua_register_talp_studio_CustomGUIReader(lua_State* L);

// The timeline methods that the hand-written additions install.
void luaStudioInstallTimelineMethods(lua_State* L);
// Deletes the shared timeline cache; a script value of it raises from then on.
void luaStudioDestroyTimelineCache(lua_State* L);

namespace talp {

// 35: kind 0 movement, 1 frame event, 2 loading progress (data points to a float).
struct LuaArmatureWrapperEventData
{
    enum
    {
        MOVEMENT_EVENT = 0,
        FRAME_EVENT = 1,
        FILE_ASYNC = 2,
    };
    int eventType;
    void* eventData;
    LuaArmatureWrapperEventData(int type, void* data) : eventType(type), eventData(data) {}
};

struct LuaArmatureMovementEventData
{
    Ref* objTarget;
    int movementType;
    std::string movementID;
};

struct LuaArmatureFrameEventData
{
    Ref* objTarget;
    std::string frameEventName;
    int originFrameIndex;
    int currentFrameIndex;
};

// The engine object under which an armature's script handler is recorded. It is
// held by the callback that delivers the events; its records go with it.
class LuaArmatureWrapper : public Ref
{
public:
    static LuaArmatureWrapper* create();
    ~LuaArmatureWrapper() override;

    // Progress of asynchronous armature loading, as a fraction of the queued files.
    virtual void onAsyncLoadProgress(float percent);
};

} // namespace talp
