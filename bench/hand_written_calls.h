// Hand-written bindings for the binding-call benchmarks: luaL_checkudata (the exact class Type,
// as it accepts no other) and luaL_checknumber, then the engine call, as a game's own C
// function would; a setter gives self back.
#pragma once

#include "talp/editor/readers/timeline/ActionTimeline.h"
#include "talp/scene/Node.h"
#include "talp/ui/ScrollView.h"

#include <lauxlib.h>
#include <lua.h>

namespace bench_hand {

// Each binding reads its arguments, makes the engine call and returns one Lua value, with handSelf
// turning stack slot 1 into the C++ object first. The class name is a template argument, so one
// body serves several Lua classes and each instantiation is still a plain lua_CFunction. Nothing
// ties that name to T: whoever instantiates a binding must pick a name whose objects really are of
// the type the body casts to.
template <class T> T* handSelf(lua_State* L, const char* type)
{
    return static_cast<T*>(static_cast<talp::Ref*>(*static_cast<void**>(luaL_checkudata(L, 1, type))));
}

template <const char* Type> int handGetRotation(lua_State* L)
{
    auto* n = handSelf<talp::Node>(L, Type);
    lua_pushnumber(L, n->getRotation());
    return 1;
}

template <const char* Type> int handSetRotation(lua_State* L)
{
    auto* n = handSelf<talp::Node>(L, Type);
    n->setRotation(float(luaL_checknumber(L, 2)));
    lua_settop(L, 1);
    return 1;
}

template <const char* Type> int handSetScale(lua_State* L)
{
    auto* n = handSelf<talp::Node>(L, Type);
    n->setScale(float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)));
    lua_settop(L, 1);
    return 1;
}

template <const char* Type> int handScrollToPercentHorizontal(lua_State* L)
{
    auto* v = handSelf<talp::ui::ScrollView>(L, Type);
    float percent = float(luaL_checknumber(L, 2));
    float time = float(luaL_checknumber(L, 3));
    // lua_toboolean takes any value, and a missing argument as false, so the type is checked
    // first.
    luaL_checktype(L, 4, LUA_TBOOLEAN);
    v->scrollToPercentHorizontal(percent, time, lua_toboolean(L, 4) != 0);
    lua_settop(L, 1);
    return 1;
}

template <const char* Type> int handGotoFrameAndPlay(lua_State* L)
{
    auto* a = handSelf<studio::timeline::ActionTimeline>(L, Type);
    // The cast drops the fraction: 2.9 becomes frame 2.
    int start = int(luaL_checknumber(L, 2));
    int end = int(luaL_checknumber(L, 3));
    int current = int(luaL_checknumber(L, 4));
    luaL_checktype(L, 5, LUA_TBOOLEAN);
    a->gotoFrameAndPlay(start, end, current, lua_toboolean(L, 5) != 0);
    lua_settop(L, 1);
    return 1;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kNode[] = "tp.Node";
constexpr char kSprite[] = "tp.Sprite";
constexpr char kLabel[] = "tp.Label";
constexpr char kScrollView[] = "tpui.ScrollView";
constexpr char kTimeline[] = "tps.ActionTimeline";

} // namespace bench_hand
