// The older label classes tp.LabelBMFont and tp.LabelTTF, in the older binding form:
// void members give nothing back and an unconvertible argument makes a call do nothing.
#pragma once

#include <lua.hpp>

// Registers both classes in module tp of the table on top of the stack.
void registerDeprecatedLabels(lua_State* L);
