// tp.utils (screen capture with a Lua completion, descendants by name) and the global
// matrix and vector functions over the table forms of Mat4, Vec3 and Vec4. None of these
// raises: a wrong count or a value that does not convert gives no result.
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Quaternion.h"
#include "talp/foundation/Utils.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vec4.h"
#include "talp/render/CaptureScreen.h"
#include "talp/scene/Node.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

using namespace talp;

namespace {

// (handler, file name), called with a colon on tp.utils.
int sbind_talp_utils_captureScreen(lua_State* L)
{
    int handler = sbindfix_store_function(L, 2);
    std::string filename = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    utils::captureScreen(
        [handler](bool succeeded, const std::string& outputFile) {
            LuaEngine* engine = LuaEngine::getInstance();
            if (!engine || !engine->getLuaStack()) return;
            LuaStack* stack = engine->getLuaStack();
            lua_State* state = stack->getLuaState();
            sbind_pushboolean(state, succeeded);
            sbind_pushstring(state, outputFile.c_str());
            // A capture of the screen runs on no object.
            stack->executeFunctionByHandler(handler, 2, nullptr);
            if (handler) engine->removeScriptHandler(handler);
        },
        filename);
    return 0;
}

// (node, name), called with a colon on tp.utils; anything but a live node gives {}.
int sbind_talp_utils_findChildren(lua_State* L)
{
    Node* node = nullptr;
    readRefObject(L, 2, "tp.Node", &node);
    std::string name = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    lua_newtable(L);
    if (!node) return 1;
    int index = 1;
    for (Node* child : utils::findChildren(*node, name)) {
        if (!child) continue;
        pushRefObject(L, "tp.Node", child);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int mat4_getInversed(lua_State* L)
{
    Mat4 m;
    if (!luaToldArgument(L, lua_to_mat4(L, 1, &m), "mat4_getInversed", 1, 1, "table of 16 numbers")) return 0;
    mat4_to_lua(L, m.getInversed());
    return 1;
}

// (matrix, x, y, z, w, {x, y, z}) gives {x, y, z}; (matrix, {x, y, z, w}, {x, y, z, w}) gives {x, y, z, w}.
int mat4_transformVector(lua_State* L)
{
    int argc = lua_gettop(L);
    Mat4 m;
    if (argc == 6) {
        Vec3 dst;
        if (!luaToldArgument(L, lua_to_mat4(L, 1, &m), "mat4_transformVector", 1, 1, "table of 16 numbers") ||
            !luaToldArgument(L, lua_to_vec3(L, 6, &dst), "mat4_transformVector", 6, 6, "table {x, y, z}"))
            return 0;
        float v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = lua_isnumber(L, 2 + i) ? float(lua_tonumber(L, 2 + i)) : 0.0f;
        m.transformVector(v[0], v[1], v[2], v[3], &dst);
        vec3_to_lua(L, dst);
        return 1;
    }
    if (argc == 3) {
        Vec4 v, dst;
        if (!luaToldArgument(L, lua_to_mat4(L, 1, &m), "mat4_transformVector", 1, 1, "table of 16 numbers") ||
            !luaToldArgument(L, lua_to_vec4(L, 2, &v), "mat4_transformVector", 2, 2, "table {x, y, z, w}") ||
            !luaToldArgument(L, lua_to_vec4(L, 3, &dst), "mat4_transformVector", 3, 3, "table {x, y, z, w}"))
            return 0;
        m.transformVector(v, &dst);
        vec4_to_lua(L, dst);
        return 1;
    }
    return 0;
}

int mat4_decompose(lua_State* L)
{
    Mat4 m;
    Vec3 scale, translation;
    Vec4 rotationTable;
    if (!lua_to_mat4(L, 1, &m) || !lua_to_vec3(L, 2, &scale) || !lua_to_vec4(L, 3, &rotationTable) ||
        !lua_to_vec3(L, 4, &translation))
        return 0;
    Quaternion rotation;
    m.decompose(&scale, &rotation, &translation);
    vec3_to_lua(L, scale);
    vec4_to_lua(L, Vec4(rotation.x, rotation.y, rotation.z, rotation.w));
    vec3_to_lua(L, translation);
    return 3;
}

int vec3_cross(lua_State* L)
{
    int argc = lua_gettop(L);
    Vec3 a, b, dst;
    if (argc != 2 && argc != 3) return 0;
    if (!luaToldArgument(L, lua_to_vec3(L, 1, &a), "vec3_cross", 1, 1, "table {x, y, z}") ||
        !luaToldArgument(L, lua_to_vec3(L, 2, &b), "vec3_cross", 2, 2, "table {x, y, z}") ||
        (argc == 3 && !luaToldArgument(L, lua_to_vec3(L, 3, &dst), "vec3_cross", 3, 3, "table {x, y, z}")))
        return 0;
    Vec3::cross(a, b, &dst);
    vec3_to_lua(L, dst);
    return 1;
}

int register_tp_utils_module(lua_State* L)
{
    if (!L) return 0;
    sbind_open(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_module(L, "tp", 0);
    sbind_beginmodule(L, "tp");
    sbind_module(L, "utils", 0);
    sbind_beginmodule(L, "utils");
    sbind_function(L, "captureScreen", sbind_talp_utils_captureScreen);
    sbind_function(L, "findChildren", sbind_talp_utils_findChildren);
    sbind_endmodule(L);
    sbind_endmodule(L);
    lua_pop(L, 1);
    return 0;
}

int register_math_script_globals(lua_State* L)
{
    if (!L) return 0;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_module(L, nullptr, 0);
    sbind_beginmodule(L, nullptr);
    sbind_function(L, "mat4_getInversed", mat4_getInversed);
    sbind_function(L, "mat4_transformVector", mat4_transformVector);
    sbind_function(L, "mat4_decompose", mat4_decompose);
    sbind_function(L, "vec3_cross", vec3_cross);
    sbind_endmodule(L);
    lua_pop(L, 1);
    return 0;
}

} // namespace

int registerUtilsModule(lua_State* L)
{
    return register_tp_utils_module(L);
}

int registerMathGlobals(lua_State* L)
{
    return register_math_script_globals(L);
}
