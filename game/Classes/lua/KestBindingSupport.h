// What the generated bindings of the game's classes call beyond the engine's: the class
// registration into the table on top of the stack, the classes' own argument readers and
// the error that names an argument text of a class's own.
#pragma once

#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <lua.hpp>
#include <string>

// Registers every game class into the table on top of the stack, in tables/order.toml's
// order (generated from the tables).
int lua_register_kest(lua_State* L);

// Declares the class in the table on top of the stack and adds its functions; both
// type-name maps get it only when maps is set. after runs once the class table is closed.
void kestRegisterClass(lua_State* L, const char* localName, const char* type, const char* base, const char* runtimeName,
                       const LuaClassMethod* methods, size_t count, bool maps, void (*after)(lua_State*));

// Raises text, with the arguments that did not convert noted for the report's kind line.
int kestArgumentsError(lua_State* L, const char* text, const LuaArgMisses& misses);

// A string, or a number taken as its text; nil and every other value fail.
bool kestToText(lua_State* L, int lo, std::string* out, const char* binding);
// A string only.
bool kestToStrictText(lua_State* L, int lo, std::string* out, const char* binding);
// A string, else the empty text; never fails.
bool kestToLooseText(lua_State* L, int lo, std::string* out, const char* binding);
// A string or a number, else the standard Lua argument error.
bool kestCheckText(lua_State* L, int lo, std::string* out, const char* binding);
// true or false only; nil fails.
bool kestToStrictBoolean(lua_State* L, int lo, bool* out, const char* binding);
// The truth of any value; never fails.
bool kestToTruth(lua_State* L, int lo, bool* out, const char* binding);
// A number truncated toward zero and saturated to int, anything else 0; never fails.
bool kestToLooseInt(lua_State* L, int lo, int* out, const char* binding);
