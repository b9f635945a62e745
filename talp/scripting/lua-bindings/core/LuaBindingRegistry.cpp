#include "talp/scripting/lua-bindings/core/LuaBindingRegistry.h"

#include "talp/effects/ParticleSystem.h"
#include "talp/foundation/Types.h"
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"
#include "talp/scripting/lua-bindings/manual/ScriptNativeWeight.h"

#include <cstdint>

namespace {

// The generated modules' entries register into the table on top of the stack.
void inGlobalTable(lua_State* L, int (*entry)(lua_State*))
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    entry(L);
    lua_pop(L, 1);
}

// A particle system's pool, with a quad and its indices per particle in memory and again in
// the driver's buffers (a batched system's quads are its batch's: counted all the same).
bool weighParticleSystem(talp::Ref* object, size_t* bytes)
{
    auto* system = dynamic_cast<talp::ParticleSystem*>(object);
    if (!system) return false;
    constexpr size_t kPerParticle =
        sizeof(talp::Particle) + 2 * (sizeof(talp::V3F_C4B_T2F_Quad) + 6 * sizeof(uint16_t));
    *bytes = system->getTotalParticles() > 0 ? size_t(system->getTotalParticles()) * kPerParticle : 0;
    return true;
}

} // namespace

int registerCoreClassBindings(lua_State* L)
{
    inGlobalTable(L, register_all_talp);
    // The engine calls the listeners' script handlers through these dispatchers.
    registerEventListenerHandlers();
    talp::addScriptNativeWeigher(&weighParticleSystem);
    return 0;
}

int registerExperimentalBindings(lua_State* L)
{
    inGlobalTable(L, register_all_talp_experimental);
    return 1;
}

int registerPhysicsBindings(lua_State* L)
{
    inGlobalTable(L, register_all_talp_physics);
    return 0;
}
