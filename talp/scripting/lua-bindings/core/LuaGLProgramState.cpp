// A node's program state from scripts (nil restores the program of the node's own class) and
// uniform setters that take a name or a location and several value shapes. Unlike the
// generated setters they replace, they return nothing.
#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"
#include "talp/foundation/Vec2.h"
#include "talp/render/GLProgramState.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace talp;

// Lets scripts replace a node's program state and feed uniforms and vertex attributes to a state.
// The functions take their receiver from slot 1, convert the remaining slots and end in a single
// call on the node or state. Where a uniform may be given by location or by name, the number test
// comes first, so text that Lua can read as a number counts as a location. Bad arguments mostly
// raise a Lua error, but setVertexAttribPointer logs a value of the wrong kind and returns
// nothing. It is also the one function here that hands the receiver back on success.
int sbind_talp_Node_setGLProgramState(lua_State* L)
{
    auto* node = luaSelf<Node>(L, "tp.Node");
    if (!node) return luaInvalidSelfError(L, "sbind_talp_Node_setGLProgramState");
    // A missing argument and an explicit nil are the same request. Both must be caught before
    // readRefObject, because a null state is an error further down.
    if (lua_gettop(L) < 2 || lua_isnil(L, 2)) {
        node->restoreOwnGLProgramState();
        return 0;
    }
    GLProgramState* state = nullptr;
    if (!readRefObject(L, 2, "tp.GLProgramState", &state) || !state)
        return luaL_error(L, "tp.Node:setGLProgramState invalid arguments (expected nil or tp.GLProgramState)");
    node->setGLProgramState(state);
    return 0;
}

// Takes (name or location, table or tp.Vec2) or (name, x, y); the argument count decides between
// the two forms.
int sbind_talp_GLProgramState_setUniformVec2(lua_State* L)
{
    auto* state = luaSelf<GLProgramState>(L, "tp.GLProgramState");
    if (!state) return luaInvalidSelfError(L, "sbind_talp_GLProgramState_setUniformVec2");
    int argc = lua_gettop(L) - 1;
    const char* countText = "tp.GLProgramState:setUniformVec2 wrong number of arguments: %d";
    if (argc == 2) {
        Vec2 value(0, 0);
        SbindCheckError err;
        // Plain tables are tried before the tp.Vec2 userdata, and whatever is neither raises an
        // error before the uniform is touched.
        if (lua_istable(L, 3)) {
            lua_to_vec2(L, 3, &value);
        } else if (sbind_isusertype(L, 3, "tp.Vec2", 0, &err)) {
            auto* v = static_cast<Vec2*>(sbind_tousertype(L, 3, nullptr));
            if (!v) return luaL_error(L, "tp.GLProgramState:setUniformVec2 invalid vec2 argument");
            value = *v;
        } else {
            return luaL_error(L, "tp.GLProgramState:setUniformVec2 invalid vec2 argument");
        }
        // lua_isnumber is also true for numeric text, so both 3 and "3" go to location 3. The
        // lua_type test then sees just the strings that do not convert, which are used as names.
        if (lua_isnumber(L, 2))
            state->setUniformVec2(GLint(lua_tointeger(L, 2)), value);
        else if (lua_type(L, 2) == LUA_TSTRING)
            state->setUniformVec2(std::string(lua_tostring(L, 2)), value);
        else
            return luaL_error(L, countText, argc);
        return 0;
    }
    if (argc == 3) {
        if (!lua_isstring(L, 2) || !lua_isnumber(L, 3) || !lua_isnumber(L, 4)) return luaL_error(L, countText, argc);
        // A number here names the uniform by its text, as the two-value form never does.
        std::string name = lua_tostring(L, 2);
        state->setUniformVec2(name, Vec2(float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4))));
        return 0;
    }
    return luaL_error(L, countText, argc);
}

// The value is settled before the target, so when both are wrong the script hears about the value.
int sbind_talp_GLProgramState_setUniformFloat(lua_State* L)
{
    auto* state = luaSelf<GLProgramState>(L, "tp.GLProgramState");
    if (!state) return luaInvalidSelfError(L, "sbind_talp_GLProgramState_setUniformFloat");
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "tp.GLProgramState:setUniformFloat wrong number of arguments: %d", argc);
    double value = 0;
    if (lua_isnumber(L, 3)) {
        value = lua_tonumber(L, 3);
    } else if (lua_type(L, 3) == LUA_TSTRING) {
        // Numeric text such as "1.5" has already passed the lua_isnumber test above, so this
        // branch gets strings that Lua itself would not convert.
        value = talp::utils::strtodC(lua_tostring(L, 3));
    } else if (!lua_to_number(L, 3, &value, "setUniformFloat")) {
        return luaL_error(L, "tp.GLProgramState:setUniformFloat invalid float argument");
    }
    if (lua_isnumber(L, 2))
        state->setUniformFloat(GLint(lua_tointeger(L, 2)), float(value));
    else if (lua_type(L, 2) == LUA_TSTRING)
        state->setUniformFloat(std::string(lua_tostring(L, 2)), float(value));
    else
        return luaL_error(L, "tp.GLProgramState:setUniformFloat invalid uniform name/location");
    return 0;
}

// (name, size, type, normalized, stride, table of numbers, count) or (..., stride, offset).
int lua_talp_GLProgramState_setVertexAttribPointer(lua_State* L, const char* fn)
{
    auto* state = luaSelf<GLProgramState>(L, "tp.GLProgramState");
    // Seven arguments carry a table and its length, six carry a byte offset. The first five mean
    // the same in both forms and are read by the same code.
    int argc = lua_gettop(L) - 1;
    if (argc != 6 && argc != 7)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GLProgramState", "setVertexAttribPointer", argc,
                                     6);
    std::string name;
    int size = 0, stride = 0, last = 0;
    unsigned int type = 0;
    bool normalized = false;
    const char* function = fn;
    // The checks stop at the first failure, so one wrong argument is told per call. The final
    // integer sits in slot argc + 1: slot 7 as the offset in the short form, slot 8 as the count
    // in the long form, where slot 7 holds the table.
    if (!luaToldArgument(L, lua_to_std_string(L, 2, &name), function, 1, 2, "string") ||
        !luaToldArgument(L, lua_to_int32(L, 3, &size), function, 2, 3, "number") ||
        !luaToldArgument(L, lua_to_uint32(L, 4, &type), function, 3, 4, "number") ||
        !luaToldArgument(L, lua_to_boolean(L, 5, &normalized), function, 4, 5, "boolean") ||
        !luaToldArgument(L, lua_to_int32(L, 6, &stride), function, 5, 6, "number") ||
        !luaToldArgument(L, lua_to_int32(L, argc + 1, &last), function, argc, argc + 1, "number"))
        return 0;
    if (!state) return luaInvalidSelfError(L, "lua_talp_GLProgramState_setVertexAttribPointer");
    if (argc == 7) {
        // The count given has to match the table's length exactly: 12 numbers with a count of 12
        // pass, 12 with a count of 10 raise an error. A negative count turns into a huge size_t
        // and so matches no table.
        size_t length = lua_objlen(L, 7);
        if (length != size_t(last)) {
            // Lua's own formatter has no %zu.
            char text[96];
            snprintf(text, sizeof(text), "table size is  %zu,but input size is %d", length, last);
            return luaL_error(L, "%s", text);
        }
        std::vector<float> values(length);
        for (size_t i = 0; i < length; ++i) {
            lua_rawgeti(L, 7, int(i + 1));
            values[i] = float(sbind_tonumber(L, -1, 0));
            lua_pop(L, 1);
        }
        // The state keeps its own copy: it reads the data at every later draw.
        state->setVertexAttribData(name, size, type, normalized, stride, values.data(), values.size() * sizeof(float));
    } else {
        // Without a bound vertex buffer the number would be read as an address in this process.
        GLint buffer = 0;
        // Asks OpenGL which buffer is bound now, so a script has to bind its vertex buffer before
        // calling the short form.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        if (buffer == 0 || last < 0) {
            logError("tp.GLProgramState:setVertexAttribPointer: offset %d needs a bound vertex buffer", last);
            return 0;
        }
        // With a buffer bound, OpenGL takes the pointer as a byte offset into it: an offset of 12
        // with a stride of 20 reads at bytes 12, 32, 52 and so on. The step through intptr_t
        // widens the int to pointer size before the cast.
        state->setVertexAttribPointer(name, size, type, normalized, stride,
                                      reinterpret_cast<GLvoid*>(static_cast<intptr_t>(last)));
    }
    // Cuts the stack down to the receiver, which becomes the result and allows chained calls.
    lua_settop(L, 1);
    return 1;
}
