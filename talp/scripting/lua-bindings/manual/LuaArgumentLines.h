// The lines a hand-written binding logs about an argument it cannot use, and the readers of
// integer arguments that log them. They sit on the registration layer alone, so that the
// object bridge and everything above it may log them without reaching back up.
#pragma once

#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <limits>
#include <string>

// What a hand-written function says about an argument it cannot use before it answers as it
// always has: one log line "<function>: argument N is <kind>, expected <expected>" (argument 1
// is the first after self, at slot 2 of a method call).
void luaLogWrongArgument(lua_State* L, const char* function, int argument, int slot, const char* expected);

// The same, for the running function: the class of self (or of a static call's class table)
// and the name that class binds the function under, "tp.Layer:registerScriptKeypadHandler",
// whatever name the call site had (none in a tail call or under pcall).
void luaLogWrongArgumentHere(lua_State* L, int argument, int slot, const char* expected);
std::string luaCalledFunctionName(lua_State* L);

// The innermost script line running, "src/main.lua:107" (a module by its path), or empty when
// no script line is on the stack.
std::string luaScriptPlace(lua_State* L);

// The message of a use of the destroyed object at slot lo, naming the class, the method and the
// script's line: "tp.Sprite:runAction: the node was destroyed (removed and collected) — at
// src/main.lua:107"; an argument's: "tp.Node:addChild: argument 1 is a destroyed tp.Sprite …".
std::string luaDestroyedUseText(lua_State* L, int lo);

// A reader's answer passed on; false logs that line first.
inline bool luaToldArgument(lua_State* L, bool read, const char* function, int argument, int slot, const char* expected)
{
    if (!read) luaLogWrongArgument(L, function, argument, slot, expected);
    return read;
}

// The integer argument of a hand-written function at slot, toward zero. Nil or an absent slot
// leaves out as it is, quietly; a value that is no number, NaN or an infinity leaves it too, with
// the line above; a number beyond [low, high] gives the nearest limit, with a line saying so.
// False when out was left as it was.
bool luaIntegerArgumentIn(lua_State* L, int slot, int argument, const char* function, double low, double high,
                          double* out);
template <class T> bool luaIntegerArgument(lua_State* L, int slot, int argument, const char* function, T* out)
{
    static_assert(sizeof(T) <= 4, "every limit of T is a double");
    double d = 0;
    if (!luaIntegerArgumentIn(L, slot, argument, function, double(std::numeric_limits<T>::min()),
                              double(std::numeric_limits<T>::max()), &d))
        return false;
    *out = T(d);
    return true;
}
