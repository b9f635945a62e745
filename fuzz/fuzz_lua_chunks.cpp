// Script chunks as the engine reads them: enciphered chunks deciphered, chunk archives
// opened and loaded in each of their forms (plain zip files from a file, and zip files,
// enciphered archives with the sign in front and scrambled packages from memory), and
// plain text compiled. Compiled byte code is trusted bundle content the Lua runtime does
// not check, so plain chunks that are byte code are left out.
#include "FuzzStartup.h"
#include "FuzzSupport.h"

#include "talp/foundation/xxtea.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char kKey[] = "fuzz-key";
const char kSign[] = "FZ";
talp::LuaStack* g_stack = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startEngine();
    g_stack = talp::LuaStack::create();
    g_stack->retain();
    g_stack->setXXTEAKeyAndSign(kKey, kSign);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    lua_State* L = g_stack->getLuaState();
    std::vector<unsigned char> copy(data, data + size);
    int32_t plainLength = 0;
    free(xxtea_decrypt(copy.data(), int32_t(copy.size()), (unsigned char*)kKey, int32_t(sizeof(kKey) - 1),
                       &plainLength));

    if (size > 0 && data[0] != 0x1B) {
        g_stack->loadScriptChunk(L, reinterpret_cast<const char*>(data), int(size), "fuzz.lua");
        lua_settop(L, 0);
    }
    const bool zip = size >= 4 && data[0] == 'P' && data[1] == 'K';
    if (zip) {
        const std::string path = fuzz::writeInput(data, size, ".zip");
        if (!path.empty()) g_stack->loadChunkArchive(path.c_str());
        std::remove(path.c_str());
    }
    // The sign or a package's tag in front: the archive forms read from memory.
    const bool archive = size >= 4 && (std::memcmp(data, kSign, sizeof(kSign) - 1) == 0 ||
                                       (data[0] == 0x4C && data[1] == 0x55 && data[2] == 0x5A));
    if (zip || archive) g_stack->loadChunkArchiveData(data, size, "fuzz.zip");
    // Chunks land in package.preload: empty it so inputs stay independent.
    lua_getglobal(L, "package");
    lua_newtable(L);
    lua_setfield(L, -2, "preload");
    lua_settop(L, 0);
    return 0;
}
