// Hand-written methods whose argument or result shape the generated ones cannot take:
// shader-program creation and array uniforms, uniform and attribute descriptions, TMX
// tile access, platform and view queries, unprojection, the multiplex's variadic create,
// whole-file reads, texture parameters and a batch node's descendants.
#include "talp/scripting/lua-bindings/core/LuaSmallExtrasBindings.h"

#include "talp/effects/TMXLayer.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/__String.h"
#include "talp/platform/Application.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/render/GLProgram.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Camera.h"
#include "talp/scene/LayerMultiplex.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include <cstdlib>
#include <new>
#include <vector>

using namespace talp;

namespace {

int methodCount(lua_State* L, const char* type, const char* method, int argc, int expected)
{
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, method, argc, expected);
}

std::string nameAt(lua_State* L, int lo)
{
    return lua_isstring(L, lo) ? std::string(lua_tostring(L, lo)) : std::string();
}

// Elements 1..total of the table as T, missing or non-number elements 0.
template <class T> bool fillArray(lua_State* L, int lo, std::vector<T>* out, size_t total)
{
    try {
        out->assign(total, T(0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!lua_istable(L, lo)) return true;
    for (size_t i = 0; i < total; ++i) {
        lua_rawgeti(L, lo, int(i + 1));
        if (lua_isnumber(L, -1)) (*out)[i] = T(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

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
    // The values the script gave, not the count alone, bound what is read.
    std::vector<T> values;
    if (!fillArray(L, 3, &values, size_t(count) * k)) return luaL_error(L, "%s", allocText);
    if (program) set(program, location, values.data(), count);
    return luaReturnSelf(L, program, "tp.GLProgram");
}

} // namespace

int sbind_talp_GLProgram_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "%s wrong number of arguments: %d, was expecting %d\n", "tp.GLProgram:create", argc, 2);
    auto* program = new (std::nothrow) GLProgram();
    if (!program) return 0;
    program->autorelease();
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

int sbind_talp_GLProgram_setUniformLocationF32(lua_State* L)
{
    auto* program = luaSelf<GLProgram>(L, "tp.GLProgram");
    int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 5)
        return luaL_error(L, " %s has wrong number of arguments: %d, was expecting %d\n", "tp.GLProgram:setUniformLocationF32",
                          argc, 2);
    GLint location = GLint(lua_tonumber(L, 2));
    GLfloat v[4];
    for (int i = 0; i < argc - 1; ++i)
        v[i] = GLfloat(lua_tonumber(L, 3 + i));
    if (!program) return 0;
    switch (argc - 1) {
    case 1: program->setUniformLocationWith1f(location, v[0]); break;
    case 2: program->setUniformLocationWith2f(location, v[0], v[1]); break;
    case 3: program->setUniformLocationWith3f(location, v[0], v[1], v[2]); break;
    default: program->setUniformLocationWith4f(location, v[0], v[1], v[2], v[3]); break;
    }
    return 0;
}

namespace {

template <class Find, class Push> int describe(lua_State* L, const char* method, Find find, Push push)
{
    auto* program = luaSelf<GLProgram>(L, "tp.GLProgram");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return methodCount(L, "tp.GLProgram", method, argc, 1);
    if (!lua_isstring(L, 2) || !program) return 0;
    if (auto* found = find(program, std::string(lua_tostring(L, 2))))
        push(*found);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

int sbind_talp_GLProgram_getUniform(lua_State* L)
{
    return describe(L, "getUniform:getUniform", [](GLProgram* p, const std::string& n) { return p->getUniform(n); },
                    [L](const Uniform& u) { uniform_to_lua(L, u); });
}

int sbind_talp_GLProgram_getVertexAttrib(lua_State* L)
{
    return describe(L, "getVertexAttrib", [](GLProgram* p, const std::string& n) { return p->getVertexAttrib(n); },
                    [L](const VertexAttrib& a) { vertex_attrib_to_lua(L, a); });
}

#define TALP_MATRIX_SETTER(N, K)                                                                                      \
    int sbind_talp_GLProgram_setUniformLocationWithMatrix##N##fv(lua_State* L)                                       \
    {                                                                                                                  \
        return arraySetter<GLfloat>(                                                                                   \
            L, "setUniformLocationWithMatrix" #N "fv", "lua_talp_GLProgram_setUniformLocationWithMatrix" #N "fv",   \
            "Allocate matrixArry in the lua_talp_GLProgram_setUniformLocationWithMatrix" #N "fv failed!", K,       \
            [](GLProgram* p, GLint loc, GLfloat* v, unsigned n) { p->setUniformLocationWithMatrix##N##fv(loc, v, n); }); \
    }
TALP_MATRIX_SETTER(2, 4)
TALP_MATRIX_SETTER(3, 9)
TALP_MATRIX_SETTER(4, 16)
#undef TALP_MATRIX_SETTER

#define TALP_INT_SETTER(N)                                                                                             \
    int sbind_talp_GLProgram_setUniformLocationWith##N##iv(lua_State* L)                                             \
    {                                                                                                                  \
        return arraySetter<GLint>(L, "setUniformLocationWith" #N "iv", "lua_talp_GLProgram_setUniformLocationWith" #N "iv", \
                                  "Allocate intArray in the lua_talp_GLProgram_setUniformLocationWith" #N "iv failed!", N,  \
                                  [](GLProgram* p, GLint loc, GLint* v, unsigned n) {                                  \
                                      p->setUniformLocationWith##N##iv(loc, v, n);                                     \
                                  });                                                                                  \
    }
TALP_INT_SETTER(2)
TALP_INT_SETTER(3)
TALP_INT_SETTER(4)
#undef TALP_INT_SETTER

int sbind_talp_TMXLayer_getTileGIDAt(lua_State* L)
{
    auto* layer = luaSelf<TMXLayer>(L, "tp.TMXLayer");
    int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return methodCount(L, "tp.TMXLayer", "getTileGIDAt", argc, 1);
    Vec2 pos;
    if (!lua_istable(L, 2) || !lua_to_vec2(L, 2, &pos) || !layer) return 0;
    if (argc == 2 && !lua_isnumber(L, 3)) return 0;
    uint32_t flags = 0;
    // The layer refuses cells outside itself (gid 0).
    uint32_t gid = layer->getTileGIDAt(pos, argc == 2 ? &flags : nullptr);
    lua_pushnumber(L, gid);
    lua_pushnumber(L, int32_t(flags));
    return 2;
}

int sbind_talp_TMXLayer_setTiles(lua_State* L)
{
    auto* layer = luaSelf<TMXLayer>(L, "tp.TMXLayer");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return methodCount(L, "tp.TMXLayer", "setTiles", argc, 1);
    size_t n = lua_istable(L, 2) ? lua_objlen(L, 2) : 0;
    if (n == 0) return luaL_error(L, "Table's len equal 0");
    if (!layer) return luaInvalidSelfError(L, "sbind_talp_TMXLayer_setTiles");
    // The layer reads width x height cells: the array always has that many, a shorter
    // table's missing cells empty and a longer table's extra ones dropped.
    const Size& size = layer->getLayerSize();
    size_t cells = size_t(size.width) * size_t(size.height);
    if (n != cells) talp::log("TMXLayer:setTiles: %zu values for a layer of %zu cells", n, cells);
    size_t total = std::max(cells, size_t(1));
    auto* tiles = static_cast<uint32_t*>(std::calloc(total, sizeof(uint32_t)));
    if (!tiles) return luaL_error(L, "TMXLayer:setTiles: no memory for %zu tiles", total);
    for (size_t i = 0; i < std::min(n, total); ++i) {
        lua_rawgeti(L, 2, int(i + 1));
        if (lua_isnumber(L, -1)) tiles[i] = uint32_t(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    std::free(layer->getTiles());
    layer->setTiles(tiles);
    return luaReturnSelf(L, layer, "tp.TMXLayer");
}

int sbind_talp_Application_isIOS64bit(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return methodCount(L, "tp.Application", "isIOS64bit", argc, 0);
    Application* app = Application::getInstance();
    int platform = app ? int(app->getTargetPlatform()) : -1;
    lua_pushboolean(L, platform == 4 || platform == 5);
    return 1;
}

int sbind_talp_GLView_getAllTouches(lua_State* L)
{
    auto* view = luaSelf<GLView>(L, "tp.GLView");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return methodCount(L, "tp.GLView", "getAllTouches", argc, 0);
    lua_newtable(L);
    if (!view) return 1;
    int index = 1;
    for (Touch* touch : view->getAllTouches()) {
        if (!touch) continue;
        pushRefObject(L, "tp.Touch", touch);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int sbind_talp_GLView_getSafeAreaRect(lua_State* L)
{
    auto* view = luaSelf<GLView>(L, "tp.GLView");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return methodCount(L, "tp.GLView", "getSafeAreaRect", argc, 0);
    if (!view) return luaInvalidSelfError(L, "sbind_talp_GLView_getSafeAreaRect");
    rect_to_lua(L, view->getSafeAreaRect());
    return 1;
}

int sbind_talp_GLView_getSafeAreaInsets(lua_State* L)
{
    auto* view = luaSelf<GLView>(L, "tp.GLView");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return methodCount(L, "tp.GLView", "getSafeAreaInsets", argc, 0);
    if (!view) return luaInvalidSelfError(L, "sbind_talp_GLView_getSafeAreaInsets");
    Rect r = view->getSafeAreaRect();
    Size d = view->getDesignResolutionSize();
    lua_newtable(L);
    lua_pushnumber(L, d.height - (r.origin.y + r.size.height));
    lua_setfield(L, -2, "top");
    lua_pushnumber(L, r.origin.y);
    lua_setfield(L, -2, "bottom");
    lua_pushnumber(L, r.origin.x);
    lua_setfield(L, -2, "left");
    lua_pushnumber(L, d.width - (r.origin.x + r.size.width));
    lua_setfield(L, -2, "right");
    return 1;
}

int sbind_talp_Camera_unproject(lua_State* L)
{
    auto* camera = luaSelf<Camera>(L, "tp.Camera");
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return methodCount(L, "tp.Camera", "unproject", argc, 3);
    Size viewport;
    Vec3 src, dst;
    if (!lua_to_size(L, 2, &viewport) || !lua_to_vec3(L, 3, &src) || !lua_to_vec3(L, 4, &dst) || !camera) return 0;
    camera->unproject(viewport, &src, &dst);
    vec3_to_lua(L, dst);
    return 1;
}

int sbind_talp_LayerMultiplex_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1) return luaManualCountError(L, "tp.LayerMultiplex", "create", argc, 1);
    Vector<Layer*> layers;
    for (int lo = 2; lo <= lua_gettop(L); ++lo) {
        if (lua_type(L, lo) != LUA_TUSERDATA) continue;
        Layer* layer = nullptr;
        if (!readRefObject(L, lo, "tp.Layer", &layer) || !layer) return luaL_error(L, "error in sbind_talp_LayerMultiplex_create \n");
        layers.pushBack(layer);
    }
    pushRefObject(L, "tp.LayerMultiplex", LayerMultiplex::createWithArray(layers));
    return 1;
}

namespace {

bool fileNameArg(lua_State* L, const char* method, std::string* name)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1 || !(lua_isstring(L, 2) || lua_isnil(L, 2))) {
        luaManualCountError(L, "tp.FileUtils", method, argc == 1 ? 1 : argc, 1);
        return false;
    }
    *name = nameAt(L, 2);
    return true;
}

} // namespace

int sbind_talp_FileUtils_getStringFromFile(lua_State* L)
{
    std::string name;
    if (!fileNameArg(L, "getStringFromFile", &name)) return 0;
    FileUtils* files = FileUtils::getInstance();
    __String* text = __String::createWithContentsOfFile(files->fullPathForFilename(name));
    lua_pushstring(L, text ? text->getCString() : "");
    return 1;
}

int sbind_talp_FileUtils_getDataFromFile(lua_State* L)
{
    std::string name;
    if (!fileNameArg(L, "getDataFromFile", &name)) return 0;
    FileUtils* files = FileUtils::getInstance();
    Data data = files->getDataFromFile(files->fullPathForFilename(name));
    if (data.isNull() || data.getSize() == 0)
        lua_pushstring(L, "");
    else
        lua_pushlstring(L, reinterpret_cast<const char*>(data.getBytes()), size_t(data.getSize()));
    return 1;
}

int sbind_talp_Texture2D_setTexParameters(lua_State* L)
{
    auto* texture = luaSelf<Texture2D>(L, "tp.Texture2D");
    int argc = lua_gettop(L) - 1;
    if (argc != 4)
        return luaL_error(L, "'setTexParameters' function of Texture2D wrong number of arguments: %d, was expecting %d\n",
                          argc, 4);
    Texture2D::TexParameters p{GLuint(lua_tonumber(L, 2)), GLuint(lua_tonumber(L, 3)), GLuint(lua_tonumber(L, 4)),
                               GLuint(lua_tonumber(L, 5))};
    if (texture) texture->setTexParameters(p);
    return 0;
}

// The sprites stay the batch node's: scripts get them without an extra reference of
// their own to give back.
int sbind_talp_SpriteBatchNode_getDescendants(lua_State* L)
{
    auto* batch = luaSelf<SpriteBatchNode>(L, "tp.SpriteBatchNode");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return methodCount(L, "tp.SpriteBatchNode", "getDescendants", argc, 0);
    lua_newtable(L);
    if (!batch) return 1;
    int index = 1;
    std::vector<Sprite*> sprites = batch->getDescendants();
    for (Sprite* sprite : sprites) {
        if (!sprite) continue;
        pushRefObject(L, "tp.Sprite", sprite);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}
