// The hand-written part of the 3D bindings: two functions of tp.Sprite3D and the
// bounding-volume value classes tp.AABB, tp.OBB and tp.Ray, which Lua owns when a
// script makes them.
#include "talp/scripting/lua-bindings/ext3d/LuaExt3DModules.h"

#include "talp/3d/AABB.h"
#include "talp/3d/OBB.h"
#include "talp/3d/Ray.h"
#include "talp/3d/Sprite3D.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <algorithm>
#include <vector>

using namespace talp;

namespace {

// The value in slot 1 when it is a live object of the class (or derived), else null.
template <class T> T* valueSelf(lua_State* L, const char* type)
{
    // The kind test has to come before the cast: sbind_to_object gives an untyped pointer, and
    // static_cast would turn an object of another class into a T without complaint.
    if (lua_gettop(L) < 1 || !lua_isuserdata(L, 1) || !sbind_is_kind_of(L, 1, type)) return nullptr;
    return static_cast<T*>(sbind_to_object(L, 1, nullptr));
}

// Returns what the error helper returns, so a binding can leave with it in one statement.
int countError(lua_State* L, const char* type, const char* method, int argc, int expected)
{
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, method, argc, expected);
}

// Looks up the script type registered for a C++ runtime type name. registerValueClass fills the
// map; a type that is not in it gets the caller's fallback name.
const char* scriptTypeFor(const char* runtimeName, const char* fallback)
{
    auto it = g_scriptTypeByNativeType.find(runtimeName);
    return it == g_scriptTypeByNativeType.end() ? fallback : it->second.c_str();
}

// Hands a heap object over to Lua. The caller must pass a fresh object from new and must not
// delete it afterwards.
template <class T> void pushOwnedValue(lua_State* L, const char* type, T* value)
{
    sbind_pushusertype(L, value, scriptTypeFor(typeid(T).name(), type));
    // The userdata just pushed is on the top of the stack. Registering it for collection is what
    // makes Lua run collect<T> on it; without this step the object would leak.
    sbind_register_gc(L, lua_gettop(L));
}

// The class collector given to sbind_cclass, the counterpart of the new in pushOwnedValue.
// Deleting a null pointer does nothing.
template <class T> int collect(lua_State* L)
{
    delete static_cast<T*>(sbind_to_object(L, 1, nullptr));
    return 0;
}

// Fields: {x, y, z} tables; an assignment of anything else is ignored.
template <class T, Vec3 T::*Field> int getField(lua_State* L)
{
    T* self = static_cast<T*>(sbind_to_object(L, 1, nullptr));
    if (!self) return 0;
    // The script gets a new table, not a view of the field. Changing box._min.x alters only that
    // table; to change the box, a whole {x, y, z} must be assigned to box._min.
    vec3_to_lua(L, self->*Field);
    return 1;
}

// Called with the object in slot 1 and the new value in slot 2. The vector is converted into a
// local first, so a failed conversion leaves the field as it was.
template <class T, Vec3 T::*Field> int setField(lua_State* L)
{
    T* self = static_cast<T*>(sbind_to_object(L, 1, nullptr));
    Vec3 v;
    if (self && lua_gettop(L) == 2 && lua_to_vec3(L, 2, &v)) self->*Field = v;
    return 0;
}

// One script-visible field: its name and the pair of accessors, which are instances of getField
// and setField for one member.
struct FieldEntry
{
    const char* name;
    lua_CFunction get;
    lua_CFunction set;
};

// Registers one value class with its fields and methods. It uses the short local name, so the
// enclosing tp module must be open, as register_all_talp_3d_manual arranges. The counts are passed
// apart from the tables and must match them.
template <class T>
int registerValueClass(lua_State* L, const char* local, const char* type, const FieldEntry* fields, size_t nFields,
                       const LuaClassMethod* methods, size_t nMethods)
{
    sbind_usertype(L, type);
    sbind_cclass(L, local, type, "", collect<T>);
    // Members are added to the module that is open, so the fields and methods have to go between
    // this call and sbind_endmodule.
    sbind_beginmodule(L, local);
    for (size_t i = 0; i < nFields; ++i)
        sbind_variable(L, fields[i].name, fields[i].get, fields[i].set);
    for (size_t i = 0; i < nMethods; ++i)
        sbind_function(L, methods[i].name, methods[i].function);
    sbind_endmodule(L);
    // pushOwnedValue finds the script type through this entry, keyed by the same typeid name that
    // it looks up.
    g_scriptTypeByNativeType[typeid(T).name()] = type;
    g_scriptTypeByClassName[local] = type;
    return 1;
}

// ---- tp.Sprite3D

int lua_talp_3d_Sprite3D_setBlendFunc(lua_State* L)
{
    if (!L) return 0;
    auto* self = luaSelf<Sprite3D>(L, "tp.Sprite3D");
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, "tp.Sprite3D", "setBlendFunc", argc, 2);
    if (!self) return luaInvalidSelfError(L, "lua_talp_3d_Sprite3D_setBlendFunc");
    int src = 0;
    int dst = 0;
    // The || stops at the first argument that does not convert. The sprite is touched only after
    // both factors have been read.
    if (!luaToldArgument(L, lua_to_int32(L, 2, &src), "tp.Sprite3D:setBlendFunc", 1, 2, "number") ||
        !luaToldArgument(L, lua_to_int32(L, 3, &dst), "tp.Sprite3D:setBlendFunc", 2, 3, "number"))
        return 0;
    self->setBlendFunc(BlendFunc{GLenum(src), GLenum(dst)});
    // Cutting the stack back to the receiver makes the sprite itself the result, so calls can be
    // chained.
    lua_settop(L, 1);
    return 1;
}

// A copy owned by Lua: the sprite may go away while the script keeps the box.
int lua_talp_3d_Sprite3D_getAABB(lua_State* L)
{
    if (!L) return 0;
    auto* self = luaSelf<Sprite3D>(L, "tp.Sprite3D");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return countError(L, "tp.Sprite3D", "getAABB", argc, 0);
    if (!self) return luaInvalidSelfError(L, "lua_talp_3d_Sprite3D_getAABB");
    pushOwnedValue(L, "tp.AABB", new AABB(self->getAABB()));
    return 1;
}

// ---- tp.AABB

int lua_talp_3d_AABB_constructor(lua_State* L)
{
    // Slot 1 is the class on which new was called. The call takes either nothing or two {x, y, z}
    // tables, the lower and upper corner; two arguments that do not convert end in the count error
    // as well.
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        pushOwnedValue(L, "tp.AABB", new AABB());
        return 1;
    }
    if (argc == 2) {
        Vec3 lo, hi;
        if (lua_to_vec3(L, 2, &lo) && lua_to_vec3(L, 3, &hi)) {
            pushOwnedValue(L, "tp.AABB", new AABB(lo, hi));
            return 1;
        }
    }
    return countError(L, "tp.AABB", "AABB", argc, 0);
}

// Opening of the value methods: it declares argc and self in the calling function and returns from
// that function when the count or the receiver is wrong. It can therefore stand only once in a
// function, before any use of self. NAME must be a string literal, because it is joined to the
// class name: AABB and "reset" give lua_talp_3d_AABB_reset.
#define VALUE_SELF(T, TYPE, NAME, EXPECTED)                                                                            \
    int argc = lua_gettop(L) - 1;                                                                                      \
    if (argc != (EXPECTED)) return countError(L, TYPE, NAME, argc, EXPECTED);                                          \
    T* self = valueSelf<T>(L, TYPE);                                                                                   \
    if (!self) return luaInvalidSelfError(L, "lua_talp_3d_" #T "_" NAME)

int lua_talp_3d_AABB_reset(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "reset", 0);
    self->reset();
    // Only the receiver stays on the stack, so the script gets the same box back and not a copy.
    lua_settop(L, 1);
    return 1;
}

// Both corners must convert before the box is changed; otherwise the call leaves it alone and
// reports nothing.
int lua_talp_3d_AABB_set(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "set", 2);
    Vec3 lo, hi;
    if (lua_to_vec3(L, 2, &lo) && lua_to_vec3(L, 3, &hi)) self->set(lo, hi);
    return 0;
}

// Changes the box in place and returns nothing. A script that needs the old box has to make its
// own copy first, and a matrix that does not convert is ignored.
int lua_talp_3d_AABB_transform(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "transform", 1);
    Mat4 m;
    if (lua_to_mat4(L, 2, &m)) self->transform(m);
    return 0;
}

int lua_talp_3d_AABB_getCenter(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "getCenter", 0);
    // The centre goes out as a separate table, so changing it does not move the box.
    vec3_to_lua(L, self->getCenter());
    return 1;
}

int lua_talp_3d_AABB_isEmpty(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "isEmpty", 0);
    lua_pushboolean(L, self->isEmpty());
    return 1;
}

// No module registers tp.Vec3, so no destination or point list ever converts.
int lua_talp_3d_AABB_getCorners(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "getCorners", 1);
    return 0;
}

int lua_talp_3d_AABB_updateMinMax(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "updateMinMax", 2);
    return 0;
}

// A point that does not convert is reported and gives no result, so the script sees nil and not
// false.
int lua_talp_3d_AABB_containPoint(lua_State* L)
{
    VALUE_SELF(AABB, "tp.AABB", "containPoint", 1);
    Vec3 p;
    if (!luaToldArgument(L, lua_to_vec3(L, 2, &p), "tp.AABB:containPoint", 1, 2, "table {x, y, z}")) return 0;
    lua_pushboolean(L, self->containPoint(p));
    return 1;
}

// ---- tp.OBB

int lua_talp_3d_OBB_constructor(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        pushOwnedValue(L, "tp.OBB", new OBB());
        return 1;
    }
    // An axis-aligned box is accepted only as a userdata of kind tp.AABB. The result is a new
    // object owned by Lua, apart from the box it was built from.
    if (argc == 1 && lua_isuserdata(L, 2) && sbind_is_kind_of(L, 2, "tp.AABB")) {
        if (auto* box = static_cast<AABB*>(sbind_to_object(L, 2, nullptr))) {
            pushOwnedValue(L, "tp.OBB", new OBB(*box));
            return 1;
        }
    }
    // The point-list form needs a tp.Vec3 list, which no module registers.
    return countError(L, "tp.OBB", "OBB", argc, 2);
}

int lua_talp_3d_OBB_reset(lua_State* L)
{
    VALUE_SELF(OBB, "tp.OBB", "reset", 0);
    self->reset();
    // As with tp.AABB, the receiver is returned for chaining.
    lua_settop(L, 1);
    return 1;
}

// Takes five {x, y, z} tables and passes them on in the script's order.
int lua_talp_3d_OBB_set(lua_State* L)
{
    VALUE_SELF(OBB, "tp.OBB", "set", 5);
    Vec3 v[5];
    // All five are converted before the box is touched, so a bad one leaves it unchanged. The
    // third vector (i = 2) sits in slot 4 and is reported as argument 3.
    for (int i = 0; i < 5; ++i)
        if (!luaToldArgument(L, lua_to_vec3(L, 2 + i, &v[i]), "tp.OBB:set", 1 + i, 2 + i, "table {x, y, z}")) return 0;
    self->set(v[0], v[1], v[2], v[3], v[4]);
    return 0;
}

// Works in place, and like the tp.AABB method ignores a matrix that does not convert.
int lua_talp_3d_OBB_transform(lua_State* L)
{
    VALUE_SELF(OBB, "tp.OBB", "transform", 1);
    Mat4 m;
    if (lua_to_mat4(L, 2, &m)) self->transform(m);
    return 0;
}

int lua_talp_3d_OBB_containPoint(lua_State* L)
{
    VALUE_SELF(OBB, "tp.OBB", "containPoint", 1);
    Vec3 p;
    if (!luaToldArgument(L, lua_to_vec3(L, 2, &p), "tp.OBB:containPoint", 1, 2, "table {x, y, z}")) return 0;
    lua_pushboolean(L, self->containPoint(p));
    return 1;
}

// The tp.OBB in any slot, or null for another kind of value. valueSelf does the same for slot 1;
// this one serves the box argument of both intersects methods.
const OBB* obbAt(lua_State* L, int lo)
{
    if (!lua_isuserdata(L, lo) || !sbind_is_kind_of(L, lo, "tp.OBB")) return nullptr;
    return static_cast<const OBB*>(sbind_to_object(L, lo, nullptr));
}

int lua_talp_3d_OBB_intersects(lua_State* L)
{
    VALUE_SELF(OBB, "tp.OBB", "intersects", 1);
    const OBB* other = obbAt(L, 2);
    // An argument that is no tp.OBB gives no result, which a script can tell from a real false
    // only by comparing with nil.
    if (!other) return 0;
    lua_pushboolean(L, self->intersects(*other));
    return 1;
}

// The eight corners first, then the argument's own entries beyond the eighth. The
// list always has room for the eight corners, whatever the table's length.
int lua_talp_3d_OBB_getCorners(lua_State* L)
{
    VALUE_SELF(OBB, "tp.OBB", "getCorners", 1);
    if (!lua_istable(L, 2)) return luaInvalidArgumentsError(L, "lua_talp_3d_OBB_getCorners");
    int n = int(lua_objlen(L, 2));
    // An empty table raises an error, although the list below would have room for the corners.
    if (n == 0) return luaL_error(L, "Table's len equal 0");
    // A table of 3 entries gives a list of 8 points; one of 10 gives 10, the last two being the
    // table's own entries 9 and 10. Entries that are nil or do not convert stay at zero.
    std::vector<Vec3> points(size_t(std::max(n, 8)), Vec3::ZERO);
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 2, i);
        if (!lua_isnil(L, -1)) {
            Vec3 v;
            if (lua_to_vec3(L, lua_gettop(L), &v)) points[size_t(i - 1)] = v;
        }
        // Each entry is popped again, so the stack does not grow with the length of the table.
        lua_pop(L, 1);
    }
    self->getCorners(points.data());
    // The result is a new table; the one the script passed in is only read.
    lua_newtable(L);
    for (size_t i = 0; i < points.size(); ++i) {
        vec3_to_lua(L, points[i]);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// ---- tp.Ray

int lua_talp_3d_Ray_constructor(lua_State* L)
{
    // Takes nothing, or an origin and a direction as {x, y, z} tables. As with tp.AABB, two
    // arguments that do not convert are answered with the count error.
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        pushOwnedValue(L, "tp.Ray", new Ray());
        return 1;
    }
    if (argc == 2) {
        Vec3 origin, direction;
        if (lua_to_vec3(L, 2, &origin) && lua_to_vec3(L, 3, &direction)) {
            pushOwnedValue(L, "tp.Ray", new Ray(origin, direction));
            return 1;
        }
    }
    return countError(L, "tp.Ray", "Ray", argc, 0);
}

// Origin and direction are replaced together or not at all; a table that does not convert leaves
// the ray unchanged without a message.
int lua_talp_3d_Ray_set(lua_State* L)
{
    VALUE_SELF(Ray, "tp.Ray", "set", 2);
    Vec3 origin, direction;
    if (lua_to_vec3(L, 2, &origin) && lua_to_vec3(L, 3, &direction)) self->set(origin, direction);
    return 0;
}

// Changes the ray in place and returns nothing.
int lua_talp_3d_Ray_transform(lua_State* L)
{
    VALUE_SELF(Ray, "tp.Ray", "transform", 1);
    Mat4 m;
    if (lua_to_mat4(L, 2, &m)) self->transform(m);
    return 0;
}

// Tests against a tp.OBB only. A tp.AABB gives no result here; a script can first turn it into an
// oriented box with tp.OBB:new(box).
int lua_talp_3d_Ray_intersects(lua_State* L)
{
    VALUE_SELF(Ray, "tp.Ray", "intersects", 1);
    const OBB* box = obbAt(L, 2);
    if (!box) return 0;
    lua_pushboolean(L, self->intersects(*box));
    return 1;
}

#undef VALUE_SELF

// Lists what scripts see of tp.AABB. A new field or method needs a row here and a higher count in
// the call below; with the old count the last row would be left out without an error.
int lua_register_talp_3d_AABB(lua_State* L)
{
    // Each row instantiates its own accessor pair, with the member pointer fixed at compile time,
    // so no lookup by name happens in C++.
    static const FieldEntry fields[] = {
        {"_min", getField<AABB, &AABB::_min>, setField<AABB, &AABB::_min>},
        {"_max", getField<AABB, &AABB::_max>, setField<AABB, &AABB::_max>},
    };
    static const LuaClassMethod methods[] = {
        {"new", lua_talp_3d_AABB_constructor},
        {"reset", lua_talp_3d_AABB_reset},
        {"set", lua_talp_3d_AABB_set},
        {"transform", lua_talp_3d_AABB_transform},
        {"getCenter", lua_talp_3d_AABB_getCenter},
        {"isEmpty", lua_talp_3d_AABB_isEmpty},
        {"getCorners", lua_talp_3d_AABB_getCorners},
        {"updateMinMax", lua_talp_3d_AABB_updateMinMax},
        {"containPoint", lua_talp_3d_AABB_containPoint},
    };
    return registerValueClass<AABB>(L, "AABB", "tp.AABB", fields, 2, methods, 9);
}

// The same scheme for tp.OBB, with 5 fields and 7 methods. The fields can be assigned one by one,
// while the set method replaces the box as a whole.
int lua_register_talp_3d_OBB(lua_State* L)
{
    static const FieldEntry fields[] = {
        {"_center", getField<OBB, &OBB::_center>, setField<OBB, &OBB::_center>},
        {"_xAxis", getField<OBB, &OBB::_xAxis>, setField<OBB, &OBB::_xAxis>},
        {"_yAxis", getField<OBB, &OBB::_yAxis>, setField<OBB, &OBB::_yAxis>},
        {"_zAxis", getField<OBB, &OBB::_zAxis>, setField<OBB, &OBB::_zAxis>},
        {"_extents", getField<OBB, &OBB::_extents>, setField<OBB, &OBB::_extents>},
    };
    static const LuaClassMethod methods[] = {
        {"new", lua_talp_3d_OBB_constructor},
        {"reset", lua_talp_3d_OBB_reset},
        {"set", lua_talp_3d_OBB_set},
        {"transform", lua_talp_3d_OBB_transform},
        {"containPoint", lua_talp_3d_OBB_containPoint},
        {"intersects", lua_talp_3d_OBB_intersects},
        {"getCorners", lua_talp_3d_OBB_getCorners},
    };
    return registerValueClass<OBB>(L, "OBB", "tp.OBB", fields, 5, methods, 7);
}

// The same scheme for tp.Ray, with 2 fields and 4 methods.
int lua_register_talp_3d_Ray(lua_State* L)
{
    static const FieldEntry fields[] = {
        {"_origin", getField<Ray, &Ray::_origin>, setField<Ray, &Ray::_origin>},
        {"_direction", getField<Ray, &Ray::_direction>, setField<Ray, &Ray::_direction>},
    };
    static const LuaClassMethod methods[] = {
        {"new", lua_talp_3d_Ray_constructor},
        {"set", lua_talp_3d_Ray_set},
        {"transform", lua_talp_3d_Ray_transform},
        {"intersects", lua_talp_3d_Ray_intersects},
    };
    return registerValueClass<Ray>(L, "Ray", "tp.Ray", fields, 2, methods, 4);
}

} // namespace

int register_all_talp_3d_manual(lua_State* L)
{
    sbind_module(L, "tp", 0);
    sbind_beginmodule(L, "tp");
    lua_register_talp_3d_AABB(L);
    lua_register_talp_3d_OBB(L);
    lua_register_talp_3d_Ray(L);
    sbind_endmodule(L);
    return 0;
}

// Registers the whole 3D part in order: register_all_talp_3d first, then the two additions to
// tp.Sprite3D, then the value classes.
int register_talp3d_module(lua_State* L)
{
    // The globals table stays on the stack as the place where the modules are opened. If _G is not
    // a table, nothing is registered.
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        register_all_talp_3d(L);
        // The class table of tp.Sprite3D is kept in the registry under its type name. It has to
        // exist before methods can be added, which is why this follows register_all_talp_3d; if it
        // is missing, the two methods are skipped.
        lua_pushstring(L, "tp.Sprite3D");
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            sbind_function(L, "setBlendFunc", lua_talp_3d_Sprite3D_setBlendFunc);
            sbind_function(L, "getAABB", lua_talp_3d_Sprite3D_getAABB);
        }
        // Removes the class table, or the nil found in its place, so that the globals are on top
        // again for the value classes.
        lua_pop(L, 1);
        register_all_talp_3d_manual(L);
    }
    lua_pop(L, 1);
    return 1;
}
