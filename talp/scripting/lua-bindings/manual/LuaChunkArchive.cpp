// LuaStack: compiling one script chunk (deciphering signed ones) and filling
// package.preload from chunk archives (plain, signed or scrambled zip archives).
#include "talp/foundation/Log.h"
#include "talp/foundation/ZipFile.h"
#include "talp/foundation/xxtea.h"
#include "talp/platform/FileUtils.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScrambledPackage.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace talp {

namespace {

// For buffers from xxtea_decrypt and getFileData, which are released with free, not delete[].
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// A null or empty prefix matches nothing, so deciphering enabled without a sign leaves data alone
// instead of taking all of it as signed.
bool startsWith(const unsigned char* bytes, size_t size, const char* prefix, size_t prefixLen)
{
    return prefix && prefixLen > 0 && size >= prefixLen && std::memcmp(bytes, prefix, prefixLen) == 0;
}

// Only a leading "framework.protobuf." is cut from a preload key.
std::string preloadKeyFor(const std::string& entryName)
{
    static const std::string kPrefix = "framework.protobuf.";
    // A shorter name simply differs. "framework.protobuf.wire" gives "wire", but
    // "framework.protobuf" without the last dot stays whole.
    if (entryName.compare(0, kPrefix.size(), kPrefix) == 0) return entryName.substr(kPrefix.size());
    return entryName;
}

MallocBuffer readWholeFile(const std::string& name, ssize_t* size)
{
    *size = 0;
    FileUtils* fu = FileUtils::getInstance();
    if (!fu || name.empty()) return nullptr;
    std::string fullPath = fu->fullPathForFilename(name);
    MallocBuffer data(fu->getFileData(fullPath, "rb", size));
    // A failed read reports 0 bytes, whatever the call left in size.
    if (!data) *size = 0;
    return data;
}

} // namespace

// Leaves exactly one value, as luaL_loadbuffer does: the compiled function with result 0, or an
// error text with a nonzero result. preloadArchive then stores or pops that one value.
int LuaStack::loadScriptChunk(lua_State* L, const char* chunk, int chunkSize, const char* chunkName)
{
    if (!chunk || chunkSize < 0) chunkSize = 0;
    if (!chunkName) chunkName = "";
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk ? chunk : "");
    if (_xxteaEnabled && startsWith(bytes, size_t(chunkSize), _xxteaSign, size_t(_xxteaSignLen))) {
        int32_t cipherLen = chunkSize - _xxteaSignLen;
        unsigned char* cipher = const_cast<unsigned char*>(bytes) + _xxteaSignLen;
        int32_t plainLen = 0;
        MallocBuffer plain(
            xxtea_decrypt(cipher, cipherLen, reinterpret_cast<unsigned char*>(_xxteaKey), _xxteaKeyLen, &plainLen));
        if (!plain) {
            // An empty plaintext enciphers to one zero length word; anything else that does not
            // decipher is a wrong key or damaged data, which must not pass as an empty chunk.
            static const unsigned char kEmptyWord[4] = {0, 0, 0, 0};
            if (cipherLen == 4 && std::memcmp(cipher, kEmptyWord, 4) == 0) return luaL_loadbuffer(L, "", 0, chunkName);
            logError("LuaStack: script chunk %s does not decipher", chunkName);
            lua_pushfstring(L, "%s: the enciphered chunk does not decipher (wrong key or damaged data)", chunkName);
            return LUA_ERRSYNTAX;
        }
        // Lua has read the whole buffer by the time this returns, so plain can be freed. The
        // length is passed because a precompiled chunk may hold zero bytes.
        return luaL_loadbuffer(L, reinterpret_cast<const char*>(plain.get()), size_t(plainLen), chunkName);
    }
    return luaL_loadbuffer(L, reinterpret_cast<const char*>(bytes), size_t(chunkSize), chunkName);
}

// Goes through the script-facing form, which empties the current stack frame of _state: values the
// caller kept there are lost.
bool LuaStack::loadChunkArchive(const char* zipFilePath)
{
    lua_pushstring(_state, zipFilePath ? zipFilePath : "");
    loadChunkArchiveFromStack(_state);
    bool ok = lua_toboolean(_state, -1) != 0;
    lua_pop(_state, 1);
    return ok;
}

int LuaStack::loadChunkArchiveFromStack(lua_State* L)
{
    if (lua_gettop(L) == 0) return 0;
    std::string archiveName;
    bool named = lua_isstring(L, -1) != 0;
    // Copied before the stack is cleared, since Lua owns the text and may collect it once it
    // leaves the stack.
    if (named) archiveName = lua_tostring(L, -1);
    lua_settop(L, 0);

    ssize_t fileSize = 0;
    MallocBuffer file = named ? readWholeFile(archiveName, &fileSize) : nullptr;
    const bool ok = file && fileSize > 0 && preloadArchive(L, file.get(), size_t(fileSize), archiveName);
    // preloadArchive leaves package and preload on the stack; the result must stand alone.
    lua_settop(L, 0);
    lua_pushboolean(L, ok ? 1 : 0);
    return 1;
}

// Unlike the named form, this keeps the caller's stack values, putting the top back where it was.
bool LuaStack::loadChunkArchiveData(const unsigned char* bytes, size_t size, const std::string& name)
{
    const int top = lua_gettop(_state);
    const bool ok = bytes && size > 0 && preloadArchive(_state, bytes, size, name);
    lua_settop(_state, top);
    return ok;
}

bool LuaStack::preloadArchive(lua_State* L, const unsigned char* fileBytes, size_t fileSize,
                              const std::string& archiveName)
{
    const unsigned char* zipBytes = fileBytes;
    size_t zipSize = fileSize;
    std::vector<unsigned char> unscrambled;
    std::vector<unsigned char> packageKey;
    MallocBuffer deciphered;
    bool scrambled = ScrambledPackage::isPackage(fileBytes, fileSize);
    if (scrambled) {
        packageKey = ScrambledPackage::packageKey(fileBytes, fileSize);
        unscrambled = ScrambledPackage::unscrambleBody(fileBytes, fileSize);
        zipBytes = unscrambled.data();
        zipSize = unscrambled.size();
    } else if (_xxteaEnabled && startsWith(fileBytes, fileSize, _xxteaSign, size_t(_xxteaSignLen))) {
        int32_t plainLen = 0;
        // The decipher works in place on a copy: the caller's bytes stay as they were.
        std::vector<unsigned char> cipher(fileBytes + _xxteaSignLen, fileBytes + fileSize);
        deciphered.reset(xxtea_decrypt(cipher.data(), int32_t(cipher.size()),
                                       reinterpret_cast<unsigned char*>(_xxteaKey), _xxteaKeyLen, &plainLen));
        if (!deciphered) {
            return refuse("LuaStack: chunk archive %s does not decipher", archiveName.c_str());
        }
        zipBytes = deciphered.get();
        zipSize = size_t(plainLen);
    }

    // Declared after the buffers above, so it is destroyed before the bytes it was opened on.
    std::unique_ptr<ZipFile> zip(zipSize > 0 ? ZipFile::createWithBuffer(zipBytes, zipSize) : nullptr);
    if (!zip) return false;

    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // An absolute index, which stays right while chunks and error texts are pushed above it.
    int preload = lua_gettop(L);
    if (!lua_istable(L, preload)) return false;

    for (std::string entry = zip->getFirstFilename(); !entry.empty(); entry = zip->getNextFilename()) {
        MallocBuffer chunk;
        ssize_t chunkSize = 0;
        std::string replacement = getChunkNameMapping(entry);
        // A mapped file takes the place of the entry; if it is unreadable or empty, the archive's
        // own entry is used.
        if (!replacement.empty()) {
            chunk = readWholeFile(replacement, &chunkSize);
            if (chunkSize <= 0) chunk.reset();
        }
        if (!chunk) {
            chunk.reset(zip->getFileData(entry, &chunkSize));
            if (!chunk || chunkSize <= 0) continue;
            // Only bytes from the archive are unscrambled, not a replacement file. The call takes
            // the raw entry name, not the shortened preload key.
            if (scrambled) ScrambledPackage::unscrambleEntry(chunk.get(), size_t(chunkSize), entry, packageKey);
        }
        // The chunk may itself be signed, which loadScriptChunk sorts out. The entry's full name
        // serves as the chunk name, and a later entry with the same preload key replaces the
        // earlier one.
        if (loadScriptChunk(L, reinterpret_cast<const char*>(chunk.get()), int(chunkSize), entry.c_str()) == 0) {
            lua_setfield(L, preload, preloadKeyFor(entry).c_str());
        } else {
            // Drops the error text, so one broken chunk does not stop the rest.
            lua_pop(L, 1);
        }
    }
    // Means the archive was opened and walked, not that each chunk compiled.
    return true;
}

} // namespace talp
