// What every table of a Lua state built as the program builds it holds: each string-keyed
// table of the registry (the class tables and their const twins) and each table of the
// global table, with every key and what it names (a C function by its symbol, a number by
// its value). The list in data/script_tables.txt was taken from the state before the
// hand-written bodies moved into the binding tables; a method that goes missing, a
// generated body that wins over a hand-written one, or a function installed twice into
// the wrong class all show as a difference. TALP_WRITE_RECORDS=1 writes the list anew (and
// the script view's record with it: tests/support/RecordedListings.h).
#include "talp/foundation/ReleasePool.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "tests/support/RecordedListings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace script_tables_test {

// Text symbols by their address relative to their file's load base, from nm, for this program
// and each library a function lies in (the engine's own, when it is built as libraries):
// function addresses differ from build to build, their names do not.
class Symbols
{
public:
    Symbols()
    {
        exe = readSymbols("/proc/" + std::to_string(getpid()) + "/exe");
        Dl_info own{};
        if (dladdr(reinterpret_cast<void*>(&Symbols::readSymbols), &own)) exeBase = own.dli_fbase;
    }

    bool empty() const { return exe.empty(); }

    std::string name(lua_CFunction f) const
    {
        Dl_info info{};
        auto address = reinterpret_cast<unsigned long long>(reinterpret_cast<void*>(f));
        if (!dladdr(reinterpret_cast<void*>(f), &info) || !info.dli_fbase) return "<no symbol>";
        auto base = reinterpret_cast<unsigned long long>(info.dli_fbase);
        std::string file = info.dli_fname ? info.dli_fname : "?";
        const SymbolMap& symbols = info.dli_fbase == exeBase ? exe : library(file);
        // A fixed-address program's symbols are its addresses, a relocatable file's are offsets
        // (that never reach its load address).
        for (unsigned long long key : {address, address - base}) {
            auto it = symbols.find(key);
            if (it != symbols.end()) return it->second;
        }
        // A function of a library without symbols (LuaJIT's own): its file, whichever version
        // is installed.
        return file.substr(file.rfind('/') + 1);
    }

private:
    using SymbolMap = std::map<unsigned long long, std::string>;

    static SymbolMap readSymbols(const std::string& path)
    {
        SymbolMap out;
        std::string cmd = "nm -C --defined-only '" + path + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        char line[4096];
        while (fgets(line, sizeof line, p)) {
            char* end = nullptr;
            unsigned long long address = std::strtoull(line, &end, 16);
            if (!end || end[0] != ' ' || !end[1] || (end[1] != 't' && end[1] != 'T') || end[2] != ' ') continue;
            std::string name(end + 3);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
                name.pop_back();
            out.emplace(address, name);
        }
        pclose(p);
        return out;
    }

    const SymbolMap& library(const std::string& path) const
    {
        auto it = libraries.find(path);
        if (it == libraries.end()) it = libraries.emplace(path, readSymbols(path)).first;
        return it->second;
    }

    SymbolMap exe;
    void* exeBase = nullptr;
    mutable std::map<std::string, SymbolMap> libraries;
};

std::string describe(lua_State* L, int index, const Symbols& symbols)
{
    switch (lua_type(L, index)) {
    case LUA_TFUNCTION:
        if (lua_iscfunction(L, index)) {
            // The interpreter's fast functions (assert, pairs, ...) give no C pointer.
            lua_CFunction f = lua_tocfunction(L, index);
            return f ? "C " + symbols.name(f) : "C builtin";
        }
        return "Lua function";
    case LUA_TNUMBER: {
        std::ostringstream out;
        out.precision(17);
        out << "number " << lua_tonumber(L, index);
        return out.str();
    }
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TSTRING:
        return std::string("string ") + lua_tostring(L, index);
    default:
        return lua_typename(L, lua_type(L, index));
    }
}

// "owner<TAB>key<TAB>value" for each string key of the table at index.
void listTable(lua_State* L, int index, const std::string& owner, const Symbols& symbols, std::set<std::string>& out)
{
    index = lua_gettop(L) + 1 + index;
    if (index <= 0 || !lua_istable(L, index)) index = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            std::string key = lua_tostring(L, -2);
            out.insert(owner + "\t" + key + "\t" + describe(L, -1, symbols));
        }
        lua_pop(L, 1);
    }
}

std::set<std::string> listState(lua_State* L, const Symbols& symbols)
{
    std::set<std::string> out;
    int top = lua_gettop(L);
    for (int root : {LUA_REGISTRYINDEX, LUA_GLOBALSINDEX}) {
        const char* rootName = root == LUA_REGISTRYINDEX ? "registry" : "_G";
        lua_pushnil(L);
        while (lua_next(L, root)) {
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
                std::string name = lua_tostring(L, -2);
                // The loaded-module table and the global table itself only repeat the others.
                if (name != "_LOADED" && name != "_G" && name != "package" && name != "_PRELOAD")
                    listTable(L, -1, std::string(rootName) + "[" + name + "]", symbols, out);
            } else if (root == LUA_GLOBALSINDEX && lua_type(L, -2) == LUA_TSTRING) {
                out.insert(std::string("_G\t") + lua_tostring(L, -2) + "\t" + describe(L, -1, symbols));
            }
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    return out;
}

std::string dataPath()
{
    return std::string(BINDINGS_TEST_DIR) + "/data/script_tables.txt";
}

TEST(ScriptTables, EveryTableOfTheProgramsStateHoldsWhatItHeldBeforeTheMove)
{
    Symbols symbols;
    ASSERT_FALSE(symbols.empty()) << "nm gave no symbols of this program";

    auto* stack = talp::LuaStack::create();
    ASSERT_NE(stack, nullptr);
    stack->retain();
    lua_State* L = stack->getLuaState();
    std::set<std::string> now = listState(L, symbols);
    stack->release();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();

    for (const auto& line : now)
        ASSERT_EQ(line.find("<no symbol>"), std::string::npos) << line;

    if (talp::test::rewritingRecords()) {
        std::ofstream file(dataPath());
        for (const auto& line : now)
            file << line << "\n";
        ASSERT_TRUE(file.good()) << dataPath();
        GTEST_SKIP() << "wrote " << now.size() << " lines to " << dataPath();
    }

    std::ifstream file(dataPath());
    ASSERT_TRUE(file.good()) << dataPath();
    std::set<std::string> before;
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) before.insert(line);
    ASSERT_GT(before.size(), 5000u);

    std::vector<std::string> missing, added;
    for (const auto& line : before)
        if (!now.count(line)) missing.push_back(line);
    for (const auto& line : now)
        if (!before.count(line)) added.push_back(line);
    std::string report;
    for (const auto& line : missing)
        report += "  was: " + line + "\n";
    for (const auto& line : added)
        report += "  now: " + line + "\n";
    EXPECT_TRUE(missing.empty() && added.empty()) << report;
}

} // namespace script_tables_test
