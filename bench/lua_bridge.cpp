// Cost of the object bridge and the registration layer against hand-written
// Lua C code doing the same: pushing a known object, and calling a bound method.
#include "talp/foundation/Ref.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"

#include <benchmark/benchmark.h>

namespace {

// Compares two routes between Lua and one C++ object. Fixture registers both in the same Lua state
// and publishes a single node twice, as the globals "node" and "raw". The push benchmarks put that
// object on the stack from C++, and the call benchmarks run a script loop whose getTag ends in
// boundGetTag or rawGetTag.
class BenchNode : public talp::Ref
{
public:
    int tag = 5;
};

int boundGetTag(lua_State* L)
{
    auto* self = static_cast<BenchNode*>(sbind_to_object(L, 1, nullptr));
    if (!self) {
        sbind_raise_error(L, "invalid 'cobj' in function 'boundGetTag'", nullptr);
        return 0;
    }
    lua_pushinteger(L, self->tag);
    return 1;
}

// The hand-written counterpart: a plain userdata box with a plain method table.
const char kRawBoxes = 0;

int rawGetTag(lua_State* L)
{
    // Raises a Lua error itself on a mismatch, so no null test follows.
    auto* self = *static_cast<BenchNode**>(luaL_checkudata(L, 1, "RawNode"));
    lua_pushinteger(L, self->tag);
    return 1;
}

// Leaves exactly one value on the stack, whether the box was found or made. The boxes table maps a
// node's address to its userdata, so a second push returns the same box. The box holds a bare
// pointer and does not retain the node.
void rawPush(lua_State* L, BenchNode* node)
{
    // Only the address of kRawBoxes matters: it is a registry key no other object shares.
    lua_pushlightuserdata(L, const_cast<char*>(&kRawBoxes));
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, node);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *static_cast<BenchNode**>(lua_newuserdata(L, sizeof(BenchNode*))) = node;
        luaL_getmetatable(L, "RawNode");
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, node);
        lua_pushvalue(L, -2);
        // The stack is boxes, box, key, box copy, so -4 is the boxes table.
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

struct Fixture
{
    Fixture()
    {
        stack = talp::LuaStack::create();
        stack->retain();
        L = stack->getLuaState();

        // The globals table stays on the stack beneath the module calls, until the pop after the
        // second leave.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        sbind_open_module(L, "tp", 0);
        sbind_enter_module(L, "tp");
        sbind_declare_usertype(L, "tp.Ref");
        sbind_declare_usertype(L, "tp.Node");
        sbind_declare_class(L, "Ref", "tp.Ref", "", nullptr);
        sbind_declare_class(L, "Node", "tp.Node", "tp.Ref", nullptr);
        sbind_enter_module(L, "Node");
        sbind_add_function(L, "getTag", boundGetTag);
        sbind_leave_module(L);
        sbind_leave_module(L);
        lua_pop(L, 1);

        luaL_newmetatable(L, "RawNode");
        lua_newtable(L);
        lua_pushcfunction(L, rawGetTag);
        lua_setfield(L, -2, "getTag");
        // The first setfield popped the function, so -2 is now the metatable and the method table
        // becomes its __index.
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        // Must come before rawPush, which indexes this table without checking that it exists.
        lua_pushlightuserdata(L, const_cast<char*>(&kRawBoxes));
        lua_newtable(L);
        lua_rawset(L, LUA_REGISTRYINDEX);

        // The fixture owns this reference until its destructor.
        node = new BenchNode();
        stack->pushObject(node, "tp.Node");
        lua_setglobal(L, "node");
        rawPush(L, node);
        lua_setglobal(L, "raw");
        luaL_dostring(L, "function callBound(n) local t = 0 for i = 1, 100 do t = t + n:getTag() end return t end\n"
                         "function callRaw(n) local t = 0 for i = 1, 100 do t = t + n:getTag() end return t end");
    }

    ~Fixture()
    {
        node->release();
        stack->release();
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    talp::LuaStack* stack;
    lua_State* L;
    BenchNode* node;
};

void BM_PushKnownObject_Bridge(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        f.stack->pushObject(f.node, "tp.Node");
        lua_pop(f.L, 1);
    }
}
BENCHMARK(BM_PushKnownObject_Bridge);

void BM_PushKnownObject_HandWritten(benchmark::State& state)
{
    Fixture f;
    // The constructor has already pushed the node, so the loop times the lookup and never creates
    // a box.
    for (auto _ : state) {
        rawPush(f.L, f.node);
        lua_pop(f.L, 1);
    }
}
BENCHMARK(BM_PushKnownObject_HandWritten);

void callHundred(benchmark::State& state, const char* fn, const char* global)
{
    Fixture f;
    for (auto _ : state) {
        lua_getglobal(f.L, fn);
        lua_getglobal(f.L, global);
        // On failure the error message takes the result's place; on success the result is 100
        // times tag, 500.
        if (lua_pcall(f.L, 1, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(f.L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tointeger(f.L, -1));
        lua_pop(f.L, 1);
    }
    // Items are method calls, so the rate also carries a hundredth of the pcall and global
    // lookups.
    state.SetItemsProcessed(state.iterations() * 100);
}

// 100 method calls from a script per iteration.
void BM_CallBoundMethod_Sbind(benchmark::State& state)
{
    callHundred(state, "callBound", "node");
}
BENCHMARK(BM_CallBoundMethod_Sbind);

void BM_CallBoundMethod_HandWritten(benchmark::State& state)
{
    callHundred(state, "callRaw", "raw");
}
BENCHMARK(BM_CallBoundMethod_HandWritten);

} // namespace
