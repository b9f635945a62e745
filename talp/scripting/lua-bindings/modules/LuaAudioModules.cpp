/*
 * Adds the audio bindings that need handling of their own: shutting down the simple engine, the
 * fields of an audio profile, and a script function called when a sound finishes. The two open
 * functions run the engines' bindings against the global table; the one for AudioEngine then finds
 * the class tables in the registry and adds the profile fields and setFinishCallback to them. A
 * finish function is stored under a handler id whose lifetime follows the callback given to the
 * engine.
 */
#include "talp/scripting/lua-bindings/modules/LuaAudioModules.h"

#include "talp/audio/AudioEngine.h"
#include "talp/audio/SimpleAudioEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/manual/sbind_internal.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

using talp::experimental::AudioEngine;
using talp::experimental::AudioProfile;

namespace {

const char* kSimpleType = "tp.SimpleAudioEngine";
// Serves both as the type that profileSelf tests for and as the registry key under which
// openAudioEngineModule finds the class table, so the two uses must stay the same text.
const char* kProfileType = "tpexp.AudioProfile";

// Values kept from before are retired (they raise the destroyed-object error) and
// forgotten, so a later engine, even at the same address, gets a fresh script value.
void retireScriptValue(lua_State* L, void* object, const char* type)
{
    // Without a class table for the type there is no map to search, so the stack is restored and
    // nothing else happens.
    sbind_detail::pushClassMetatable(L, type);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    int mt = lua_gettop(L);
    // The ubox maps an object's address to its userdata. The address serves purely as a key here
    // and is not read through, so the object may already be gone.
    sbind_detail::pushUbox(L, mt);
    int ubox = lua_gettop(L);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, ubox);
    if (lua_isuserdata(L, -1)) sbind_mark_destroyed(L, -1);
    lua_pop(L, 1);
    // The entry is cleared even when no userdata was found, which costs nothing and leaves the
    // address unmapped in both cases.
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, ubox);
    // Drops the class table and the ubox together, leaving the stack as the caller had it.
    lua_settop(L, mt - 1);
}

// The type is tested before the cast, so a value of another type is never treated as a profile. A
// wrong type and a null object are reported as the same invalid-self error.
AudioProfile* profileSelf(lua_State* L, const char* name)
{
    if (!sbind_is_kind_of(L, 1, kProfileType)) {
        luaInvalidSelfError(L, name);
        return nullptr;
    }
    auto* p = static_cast<AudioProfile*>(sbind_to_object(L, 1, nullptr));
    if (!p) luaInvalidSelfError(L, name);
    return p;
}

int profile_get_name(lua_State* L)
{
    lua_pushstring(L, profileSelf(L, "lua_talp_audioengine_AudioProfile_name")->name.c_str());
    return 1;
}

int profile_set_name(lua_State* L)
{
    AudioProfile* p = profileSelf(L, "lua_talp_audioengine_AudioProfile_name");
    // An assignment arrives as the profile and one value; with any other count the field stays as
    // it was.
    if (lua_gettop(L) != 2) return 0;
    // Only a text is a name; nil or a table would have no value to assign.
    if (lua_type(L, 2) != LUA_TSTRING && lua_type(L, 2) != LUA_TNUMBER)
        return luaInvalidArgumentsError(L, "lua_talp_audioengine_AudioProfile_name");
    // A number is accepted because Lua turns it into text here, so 12 is stored as "12". Taking
    // the length as well keeps a name that contains zero bytes whole.
    size_t len = 0;
    const char* s = lua_tolstring(L, 2, &len);
    p->name.assign(s, len);
    return 0;
}

int profile_get_maxInstances(lua_State* L)
{
    sbind_push_number(L, profileSelf(L, "lua_talp_audioengine_AudioProfile_maxInstances")->maxInstances);
    return 1;
}

int profile_set_maxInstances(lua_State* L)
{
    AudioProfile* p = profileSelf(L, "lua_talp_audioengine_AudioProfile_maxInstances");
    if (lua_gettop(L) != 2) return 0;
    double v = sbind_number_at(L, 2, 0);
    // Saturated: out-of-range values would be undefined as unsigned.
    if (!(v > 0)) v = 0;
    if (v > 4294967295.0) v = 4294967295.0;
    // After the clamping, 2.7 is stored as 2, -3 as 0 and 5e9 as 4294967295. The negated test
    // above also catches NaN, which becomes 0.
    p->maxInstances = unsigned(v);
    return 0;
}

int profile_get_minDelay(lua_State* L)
{
    sbind_push_number(L, profileSelf(L, "lua_talp_audioengine_AudioProfile_minDelay")->minDelay);
    return 1;
}

int profile_set_minDelay(lua_State* L)
{
    AudioProfile* p = profileSelf(L, "lua_talp_audioengine_AudioProfile_minDelay");
    if (lua_gettop(L) != 2) return 0;
    p->minDelay = sbind_number_at(L, 2, 0);
    return 0;
}

// Holds the stored script function; the function is released when the engine drops the
// callback uncalled (a replaced callback, a finished engine) as well as after its call.
struct FinishHandler
{
    explicit FinishHandler(int h) : handler(h) {}
    ~FinishHandler() { release(); }
    // Can be called repeatedly: the id is zeroed after the first release, so the destructor does
    // nothing once the callback has run. An id of 0 also stands for an argument that was no
    // function.
    void release()
    {
        if (!handler) return;
        if (talp::LuaEngine* engine = talp::LuaEngine::getInstance()) engine->removeScriptHandler(handler);
        handler = 0;
    }
    int handler;
};

// Index 1 is the class, so argc leaves it out and the sound's id and the function are at 2 and 3.
int lua_talp_audioengine_AudioEngine_setFinishCallback(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d",
                          "tpexp.AudioEngine:setFinishCallback", argc, 2);
    if (lua_type(L, 2) != LUA_TNUMBER)
        return luaInvalidArgumentsError(L, "lua_talp_audioengine_AudioEngine_setFinishCallback");
    int id = 0;
    luaIntegerArgument(L, 2, 1, "tpexp.AudioEngine:setFinishCallback", &id);
    const int handler = sbindfix_store_function(L, 3);
    // The holder is made before the tests below, so returning early for a sound in the ERROR state
    // also releases the function just stored. It is shared because std::function needs a copyable
    // callable, and all copies must own one id between them.
    auto holder = std::make_shared<FinishHandler>(handler);
    if (handler == 0 || AudioEngine::getState(id) == int(AudioEngine::AudioState::ERROR)) return 0;
    AudioEngine::setFinishCallback(id, [holder](int audioID, const std::string& path) {
        const std::string file = path;
        talp::LuaEngine* engine = talp::LuaEngine::getInstance();
        talp::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
        if (stack && holder->handler) {
            stack->pushInt(audioID);
            stack->pushString(file.c_str(), int(file.size()));
            // A sound is an id, no counted object.
            stack->executeFunctionByHandler(holder->handler, 2, nullptr);
        }
        // Released right after the call, so the script function runs at most once even if the
        // engine keeps the callback longer.
        holder->release();
    });
    return 0;
}

} // namespace

int lua_talp_legacyaudio_SimpleAudioEngine_end(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "tp.SimpleAudioEngine:end", argc,
                          0);
    // The address has to be taken before end(), since it is the key for finding the script value
    // afterwards.
    LegacyAudio::SimpleAudioEngine* old = LegacyAudio::SimpleAudioEngine::getInstance();
    LegacyAudio::SimpleAudioEngine::end();
    if (old) retireScriptValue(L, old, kSimpleType);
    // Cuts the stack back to the first argument, which is returned to the script.
    lua_settop(L, 1);
    return 1;
}

int openSimpleAudioEngineModule(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) openSimpleAudioEngineBindings(L);
    lua_pop(L, 1);
    return 1;
}

int openAudioEngineModule(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    // Has to come before the registry lookups below, which skip a class whose table is not there
    // yet.
    openAudioEngineBindings(L);
    lua_pushstring(L, kProfileType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        // Each pair is added to the table on top of the stack, here the profile's class table, so
        // it must not be popped before the last one.
        sbind_add_variable(L, "name", profile_get_name, profile_set_name);
        sbind_add_variable(L, "maxInstances", profile_get_maxInstances, profile_set_maxInstances);
        sbind_add_variable(L, "minDelay", profile_get_minDelay, profile_set_minDelay);
    }
    lua_pop(L, 1);
    lua_pushstring(L, "tpexp.AudioEngine");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        sbind_add_function(L, "setFinishCallback", lua_talp_audioengine_AudioEngine_setFinishCallback);
    lua_pop(L, 1);
    // The pop before this one removed the class table or the nil found in its place; this one
    // removes _G.
    lua_pop(L, 1);
    return 1;
}
