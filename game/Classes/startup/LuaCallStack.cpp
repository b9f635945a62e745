/*
 * Formats the Lua call stack into a caller's buffer through Writer, which cuts text at the
 * capacity instead of failing. The buffer form first checks the ready flag and the published
 * state, then hands over to formatLuaCallStack(); the string form wraps it with a local array.
 */
#include "game/Classes/startup/LuaCallStack.h"

#include "game/Classes/lua/ScriptReadyFlag.h"

#include <cstring>

std::atomic<lua_State*>& crashReportLuaState()
{
    static std::atomic<lua_State*> state{nullptr};
    return state;
}

namespace {

struct Writer
{
    char* buf;
    size_t cap;
    size_t len;
    void put(const char* s)
    {
        // One byte is kept for the terminator: with cap 8 at most 7 characters are stored, and the
        // rest is dropped.
        while (s && *s && len + 1 < cap)
            buf[len++] = *s++;
        if (cap) buf[len] = '\0';
    }
    void putInt(long v)
    {
        char tmp[24];
        int n = 0;
        bool neg = v < 0;
        // Negating in unsigned arithmetic keeps the smallest long defined, where -v would
        // overflow.
        unsigned long u = neg ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            tmp[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 22);
        if (neg) tmp[n++] = '-';
        char out[24];
        for (int i = 0; i < n; ++i)
            out[i] = tmp[n - 1 - i];
        out[n] = '\0';
        put(out);
    }
};

} // namespace

size_t formatLuaCallStack(lua_State* L, char* buf, size_t cap, int maxLevels)
{
    Writer w{buf, cap, 0};
    if (cap) buf[0] = '\0';
    lua_Debug ar;
    int level = 0;
    for (; level < maxLevels && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sln", &ar);
        w.put("[");
        w.putInt(level);
        w.put("] ");
        w.put(ar.name ? ar.name : "anonymous");
        w.put(" (");
        w.put(ar.source && *ar.source ? ar.source : "unknown");
        w.put(":");
        w.putInt(ar.currentline);
        w.put(")\n");
    }
    // The loop also ends when maxLevels is reached, so one more lua_getstack tells a cut stack
    // from one that ended exactly there.
    if (level == 0)
        w.put("No Lua call stack available");
    else if (level == maxLevels && lua_getstack(L, level, &ar))
        w.put("...\n");
    return w.len;
}

size_t luaCallStackText(char* buf, size_t cap)
{
    Writer w{buf, cap, 0};
    if (!scriptReadyFlag().load()) {
        w.put("Lua runtime not ready");
        return w.len;
    }
    lua_State* L = crashReportLuaState().load();
    if (!L) {
        w.put("Lua state not available");
        return w.len;
    }
    return formatLuaCallStack(L, buf, cap);
}

std::string luaCallStackText()
{
    char buf[8192];
    size_t n = luaCallStackText(buf, sizeof(buf));
    return std::string(buf, n);
}
