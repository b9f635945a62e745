// sproto's zero packing: each 8-byte group becomes a bitmap of its non-zero bytes
// followed by those bytes; a full group is written as 0xff, a count and raw groups.
#include "talp/scripting/lua_extensions/sproto/sproto.h"

#include <cstdint>
#include <string>

namespace {

// Packs and unpacks Lua strings in 8-byte groups; luaopen_sproto_core leaves a table holding both
// functions on the Lua stack. Packing fills a short last group with zeros and does not record the
// original length, so unpacking gives a multiple of 8 bytes, possibly with extra zeros at the end.
// For instance 05 00 07 packs to 05 05 07 (bits 0 and 2 set, then the two bytes) and unpacks to 05
// 00 07 followed by five zeros.
int pack(lua_State* L)
{
    size_t len = 0;
    const char* in = luaL_checklstring(L, 1, &len);
    std::string out;
    out.reserve(len + len / 8 + 2);
    size_t groups = (len + 7) / 8;
    size_t g = 0;
    while (g < groups) {
        uint8_t group[8] = {0};
        for (size_t i = 0; i < 8 && g * 8 + i < len; ++i)
            group[i] = static_cast<uint8_t>(in[g * 8 + i]);
        uint8_t bitmap = 0;
        for (int i = 0; i < 8; ++i)
            if (group[i]) bitmap |= static_cast<uint8_t>(1u << i);
        if (bitmap != 0xff) {
            out.push_back(static_cast<char>(bitmap));
            for (int i = 0; i < 8; ++i)
                if (group[i]) out.push_back(static_cast<char>(group[i]));
            ++g;
            continue;
        }
        // A run of full groups: 0xff, (run - 1), then the raw bytes of the run.
        size_t run = 1;
        // The count byte holds run - 1, so a run stops at 256 groups; a longer stretch continues
        // under another 0xff header.
        while (g + run < groups && run < 256) {
            size_t base = (g + run) * 8;
            // A short tail group never joins a run, which keeps the raw append below inside the
            // input.
            bool full = base + 8 <= len;
            for (size_t i = 0; full && i < 8; ++i)
                full = in[base + i] != 0;
            if (!full) break;
            ++run;
        }
        out.push_back(static_cast<char>(0xff));
        out.push_back(static_cast<char>(run - 1));
        out.append(reinterpret_cast<const char*>(group), 8);
        out.append(in + (g + 1) * 8, (run - 1) * 8);
        g += run;
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int unpack(lua_State* L)
{
    size_t len = 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(luaL_checklstring(L, 1, &len));
    std::string out;
    size_t pos = 0;
    while (pos < len) {
        uint8_t header = in[pos++];
        if (header == 0xff) {
            if (pos >= len) return luaL_error(L, "Invalid unpack stream");
            size_t n = (static_cast<size_t>(in[pos++]) + 1) * 8;
            // A count of 0 announces 8 raw bytes, 255 announces 2048. pos is at most len here, so
            // the subtraction cannot wrap.
            if (len - pos < n) return luaL_error(L, "Invalid unpack stream");
            out.append(reinterpret_cast<const char*>(in + pos), n);
            pos += n;
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            if (header & (1u << i)) {
                if (pos >= len) return luaL_error(L, "Invalid unpack stream");
                out.push_back(static_cast<char>(in[pos++]));
            } else
                out.push_back('\0');
        }
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

} // namespace

extern "C" int luaopen_sproto_core(lua_State* L)
{
    lua_newtable(L);
    lua_pushcfunction(L, pack);
    lua_setfield(L, -2, "pack");
    lua_pushcfunction(L, unpack);
    lua_setfield(L, -2, "unpack");
    return 1;
}
