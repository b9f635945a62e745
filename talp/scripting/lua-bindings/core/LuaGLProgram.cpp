// tp.GLProgram's hand-written methods: creation from two shader files, the program name,
// float uniforms by count, array uniforms from tables and uniform and attribute
// descriptions.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"

#include <new>
#include <type_traits>
#include <vector>

using namespace talp;

namespace {

// Bridges Lua calls to GLProgram: a binding counts its arguments as the stack top less one for the
// receiver, converts them, calls the program and pushes its results. The array uniform bindings
// come from two macros whose functions all pass through arraySetter, which uses fillArray to turn
// a Lua table into a flat C++ buffer. The two lookups share describe, which takes the search and
// the conversion to Lua as lambdas. No state is kept here between calls; the Lua stack and the
// program hold all of it.
int methodCount(lua_State* L, const char* type, const char* method, int argc, int expected)
{
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, method, argc, expected);
}

// lua_isstring also accepts numbers, so a number in the slot comes back as its text; other kinds
// give an empty string instead of reaching std::string as a null pointer.
std::string nameAt(lua_State* L, int lo)
{
    return lua_isstring(L, lo) ? std::string(lua_tostring(L, lo)) : std::string();
}

// Elements 1..total of the table as T, missing or non-number elements 0.
template <class T> bool fillArray(lua_State* L, int lo, std::vector<T>* out, size_t total, const char* function)
{
    // A failed allocation is turned into false here, so arraySetter can report it as a Lua error
    // and no bad_alloc travels on through Lua's own frames.
    try {
        out->assign(total, T(0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Without a table the zeros just assigned stand, and that still counts as success.
    if (!lua_istable(L, lo)) return true;
    for (size_t i = 0; i < total; ++i) {
        // Lua tables count from 1, hence i + 1. The raw read runs no metamethods.
        lua_rawgeti(L, lo, int(i + 1));
        // This is an ordinary if, so both branches are compiled for each T and the
        // luaIntegerArgument call has to compile for GLfloat as well. The element just pushed is
        // on top of the stack, and the 2 passed along is the script's argument number for the
        // table.
        if (std::is_integral<T>::value) {
            T v = 0;
            if (lua_isnumber(L, -1) && luaIntegerArgument(L, lua_gettop(L), 2, function, &v)) (*out)[i] = v;
        } else if (lua_isnumber(L, -1)) {
            (*out)[i] = T(lua_tonumber(L, -1));
        }
        // Popped in each round, or a long table would outgrow the Lua stack.
        lua_pop(L, 1);
    }
    return true;
}

// Reads (location, table, count), where the count is in groups of k values, such as whole
// matrices, and not in single numbers. The set callable receives the flat buffer and makes the one
// GLProgram call in which the bindings differ.
template <class T, class Set>
int arraySetter(lua_State* L, const char* method, const char* binding, const char* allocText, size_t k, Set set)
{
    auto* program = luaSelf<GLProgram>(L, "tp.GLProgram");
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return methodCount(L, "tp.GLProgram", method, argc, 3);
    int location = 0;
    unsigned int count = 0;
    if (!lua_to_int32(L, 2, &location) || !lua_to_uint32(L, 4, &count))
        return luaL_error(L, "Parse params error in the %s", binding);
    const std::string function = std::string("tp.GLProgram:") + method;
    // The count cannot ask for more values than the table holds: a short last group reads 0s.
    const size_t length = lua_istable(L, 3) ? lua_objlen(L, 3) : 0;
    // Rounds up to whole groups. With k = 16 and a table of 20 numbers, held is (20 + 15) / 16 =
    // 2, so a count of 3 is cut to 2 and 32 values are built, the last 12 of them 0. A count of 1
    // passes unchanged and uses the first 16. An empty table, or no table, gives held = 0.
    const size_t held = (length + k - 1) / k;
    if (count > held) {
        log("%s: a count of %u for a table of %zu values; %zu is used", function.c_str(), count, length, held);
        count = unsigned(held);
    }
    std::vector<T> values;
    if (!fillArray(L, 3, &values, size_t(count) * k, function.c_str())) return luaL_error(L, "%s", allocText);
    // The buffer is a local vector, so its pointer is valid just for the length of this call.
    if (program) set(program, location, values.data(), count);
    return luaReturnSelf(L, program, "tp.GLProgram");
}

} // namespace

// Builds a program from a vertex and a fragment file name given in slots 2 and 3. A slot that is
// no string is logged and creation goes on with an empty name from nameAt.
int sbind_talp_GLProgram_create(lua_State* L, const char* fn)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "%s wrong number of arguments: %d, was expecting %d", fn, argc, 2);
    // The nothrow form gives null when memory runs out, and the script then gets no value instead
    // of a C++ exception.
    auto* program = new (std::nothrow) GLProgram();
    if (!program) return 0;
    program->autorelease();
    for (int slot = 2; slot <= 3; ++slot)
        if (!lua_isstring(L, slot)) luaLogWrongArgument(L, fn, slot - 1, slot, "string");
    program->initWithFilenames(nameAt(L, 2), nameAt(L, 3));
    pushRefObject(L, "tp.GLProgram", program);
    return 1;
}

int sbind_talp_GLProgram_getProgram(lua_State* L)
{
    auto* program = luaSelf<GLProgram>(L, "tp.GLProgram");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaManualCountError(L, "tp.GLProgram", "getProgram", argc, 0);
    lua_pushnumber(L, program ? program->getProgram() : 0);
    return 1;
}

// The number of arguments picks the uniform's width: a location and three numbers make argc 4, so
// argc - 1 = 3 selects the three-float call.
int sbind_talp_GLProgram_setUniformLocationF32(lua_State* L, const char* fn)
{
    auto* program = luaSelf<GLProgram>(L, "tp.GLProgram");
    int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 5)
        return luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d", fn, argc, 2);
    GLint location = 0;
    luaIntegerArgument(L, 2, 1, fn, &location);
    // Four places suffice because argc is at most 5. The loop fills the first argc - 1 of them and
    // the switch reads exactly those; lua_tonumber gives 0 for a value that is no number.
    GLfloat v[4];
    for (int i = 0; i < argc - 1; ++i)
        v[i] = GLfloat(lua_tonumber(L, 3 + i));
    if (!program) return 0;
    switch (argc - 1) {
    case 1:
        program->setUniformLocationWith1f(location, v[0]);
        break;
    case 2:
        program->setUniformLocationWith2f(location, v[0], v[1]);
        break;
    case 3:
        program->setUniformLocationWith3f(location, v[0], v[1], v[2]);
        break;
    // Reached with four values alone, since the count check has ruled out the rest.
    default:
        program->setUniformLocationWith4f(location, v[0], v[1], v[2], v[3]);
        break;
    }
    return 0;
}

namespace {

// Looks up one name and pushes its description. An unknown name gives nil, while an argument that
// is no string is logged and gives no value at all. The find callable must return a pointer that
// is null when nothing matches.
template <class Find, class Push> int describe(lua_State* L, const char* method, Find find, Push push)
{
    auto* program = luaSelf<GLProgram>(L, "tp.GLProgram");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return methodCount(L, "tp.GLProgram", method, argc, 1);
    if (!lua_isstring(L, 2)) {
        luaLogWrongArgumentHere(L, 1, 2, "string");
        return 0;
    }
    if (!program) return 0;
    if (auto* found = find(program, std::string(lua_tostring(L, 2))))
        push(*found);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

int sbind_talp_GLProgram_getUniform(lua_State* L)
{
    return describe(
        L, "getUniform:getUniform", [](GLProgram* p, const std::string& n) { return p->getUniform(n); },
        [L](const Uniform& u) { uniform_to_lua(L, u); });
}

int sbind_talp_GLProgram_getVertexAttrib(lua_State* L)
{
    return describe(
        L, "getVertexAttrib", [](GLProgram* p, const std::string& n) { return p->getVertexAttrib(n); },
        [L](const VertexAttrib& a) { vertex_attrib_to_lua(L, a); });
}

// N is pasted into the binding's name, its messages and the GLProgram call; K is the number of
// floats in one matrix, N times N, and becomes arraySetter's group size.
#define TALP_MATRIX_SETTER(N, K)                                                                                       \
    int sbind_talp_GLProgram_setUniformLocationWithMatrix##N##fv(lua_State* L)                                         \
    {                                                                                                                  \
        return arraySetter<GLfloat>(                                                                                   \
            L, "setUniformLocationWithMatrix" #N "fv", "lua_talp_GLProgram_setUniformLocationWithMatrix" #N "fv",      \
            "Allocate matrixArry in the lua_talp_GLProgram_setUniformLocationWithMatrix" #N "fv failed!", K,           \
            [](GLProgram* p, GLint loc, GLfloat* v, unsigned n) {                                                      \
                p->setUniformLocationWithMatrix##N##fv(loc, v, n);                                                     \
            });                                                                                                        \
    }
// This line defines sbind_talp_GLProgram_setUniformLocationWithMatrix2fv with groups of four
// floats. The integer setters further down need no second parameter, since N is both the vector's
// width and the group size.
TALP_MATRIX_SETTER(2, 4)
TALP_MATRIX_SETTER(3, 9)
TALP_MATRIX_SETTER(4, 16)
#undef TALP_MATRIX_SETTER

#define TALP_INT_SETTER(N)                                                                                             \
    int sbind_talp_GLProgram_setUniformLocationWith##N##iv(lua_State* L)                                               \
    {                                                                                                                  \
        return arraySetter<GLint>(                                                                                     \
            L, "setUniformLocationWith" #N "iv", "lua_talp_GLProgram_setUniformLocationWith" #N "iv",                  \
            "Allocate intArray in the lua_talp_GLProgram_setUniformLocationWith" #N "iv failed!", N,                   \
            [](GLProgram* p, GLint loc, GLint* v, unsigned n) { p->setUniformLocationWith##N##iv(loc, v, n); });       \
    }
TALP_INT_SETTER(2)
TALP_INT_SETTER(3)
TALP_INT_SETTER(4)
#undef TALP_INT_SETTER
