// The script class "tpexp.WebView": the generated functions and the four setters
// through which script functions receive the web view's callbacks.
#pragma once

#include <lua.hpp>

// Generated: the class in module tpexp; expects the global table on top of the stack.
int openWebViewBindings(lua_State* L);
// Adds the four callback setters to the class table.
int openWebViewManualBindings(lua_State* L);
