// The script call stack as text, for crash reports. Safe to call from a signal
// handler: no allocation, no locks, at most kMaxLuaStackLevels levels.
#pragma once

#include <atomic>
#include <cstddef>
#include <lua.hpp>
#include <string>

constexpr int kMaxLuaStackLevels = 64;

// The state the crash report reads, published by the start-up once the engine exists.
std::atomic<lua_State*>& crashReportLuaState();

// One line per level, innermost first: "[0] name (source:line)\n"; bounded by cap.
size_t formatLuaCallStack(lua_State* L, char* buf, size_t cap, int maxLevels = kMaxLuaStackLevels);
// "Lua runtime not ready" while the script-ready flag is clear, "Lua state not available"
// without a published state, else the formatted stack.
size_t luaCallStackText(char* buf, size_t cap);
std::string luaCallStackText();
