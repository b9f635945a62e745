// Physics bindings that the generated pattern cannot express: point lists, the world
// queries and contact handlers that call back into Lua, the joint lists, the debug-draw
// constants, and the node and scene physics methods.

#include "talp/effects/physics/PhysicsBody.h"
#include "talp/effects/physics/PhysicsContact.h"
#include "talp/effects/physics/PhysicsJoint.h"
#include "talp/effects/physics/PhysicsScene.h"
#include "talp/effects/physics/PhysicsShape.h"
#include "talp/effects/physics/PhysicsWorld.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/core/LuaPhysicsConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <cmath>
#include <memory>
#include <type_traits>

using namespace talp;
using HT = ScriptHandlerMgr::HandlerType;

namespace {

const char* const kMemberFormat = "%s has wrong number of arguments: %d, was expecting %d";
const char* const kStaticFormat = "%s has wrong number of arguments: %d, was expecting %d";

// Callers pass argc as lua_gettop minus one, so the receiver in slot 1 is not counted:
// body:getJoints(5) has two stack values and reports 1. luaL_error never returns, and the int
// result only lets a caller write return countError(...).
int countError(lua_State* L, const char* format, const char* method, int argc, int expected)
{
    return luaL_error(L, format, method, argc, expected);
}

// The main state: handlers stored from a coroutine still run and take their arguments there.
LuaStack* mainStack()
{
    // Gives null when there is no engine, so each caller tests the result before it asks for the
    // Lua state.
    LuaEngine* engine = LuaEngine::getInstance();
    return engine ? engine->getLuaStack() : nullptr;
}

// A point list owned for the length of one call.
struct PointList
{
    // The array is released with delete[], so whatever is put in here must have been allocated
    // with new[].
    std::unique_ptr<Vec2[]> points;
    int count = 0;
};

// False when the argument is no list of points; an empty table is an empty list. Either
// way a list that brought no points is reported in the log, as scripts expect.
bool readPoints(lua_State* L, int lo, const char* scriptName, const char* binding, int line, PointList* out)
{
    // lo is the stack slot of the table, and line is the __LINE__ of the calling binding, so the
    // log points there and not at this helper.
    Vec2* points = nullptr;
    int count = 0;
    bool ok = lua_to_vec2_array(L, lo, &points, &count, scriptName);
    // An empty table converts with ok true and a null array. It is logged like a failure, but the
    // function still returns true with a count of 0, and the caller decides what no points mean.
    if (!ok || !points) {
        logError("lua: ERROR: File %s: Line: %d, Function: %s", __FILE__, line, binding);
        logError("Invalid Native Object");
        // The script's argument number is one less than the slot, because slot 1 holds the
        // receiver: a list in slot 2 is argument 1.
        if (!ok) luaLogWrongArgumentHere(L, lo - 1, lo, "table {{x, y}, ...}");
    }
    if (!ok) return false;
    // From here the list owns the array, so early returns in the callers need no cleanup of their
    // own.
    out->points.reset(points);
    out->count = points ? count : 0;
    return true;
}

// For plain objects without a reference count, here worlds and joints. Callers use the result
// without a null check, so they depend on luaInvalidSelfError not coming back.
template <class T> T* self(lua_State* L, const char* type, const char* binding)
{
    T* object = luaPlainSelf<T>(L, type);
    if (!object) luaInvalidSelfError(L, binding);
    return object;
}

// The counterpart of self for reference-counted receivers: bodies, shapes and listeners. The two
// are not interchangeable, as they read the receiver through different helpers. The same reliance
// on luaInvalidSelfError holds.
template <class T> T* refSelf(lua_State* L, const char* type, const char* binding)
{
    T* object = luaSelf<T>(L, type);
    if (!object) luaInvalidSelfError(L, binding);
    return object;
}

// The value is pushed under the base type whatever the joint's real kind is. That is one reason
// why retireJoint has to look under more than one type name.
void pushJoint(lua_State* L, PhysicsJoint* joint)
{
    pushPlainObject(L, "tp.PhysicsJoint", joint);
}

// A world is pushed as a plain object, so the script value does not keep it alive; retireWorld
// deals with values that outlast it.
void pushWorld(lua_State* L, PhysicsWorld* world)
{
    pushPlainObject(L, "tp.PhysicsWorld", world);
}

// Creators of bodies and shapes from a point list: (points[, material[, third]]).
// Fewer points than the outline needs give nil: the engine would make a body of no
// area, whose mass and centroid are not numbers.
template <class R, class Third>
int createFromPoints(lua_State* L, const char* scriptName, const char* binding, const char* method, const char* type,
                     int line, PhysicsMaterial defaultMaterial, Third defaultThird, int minPoints,
                     R* (*make)(const Vec2*, int, const PhysicsMaterial&, Third))
{
    // The count is checked before the PointList exists. luaL_error may leave by longjmp, which
    // would skip the destructor of a list that already owned its array.
    int argc = lua_gettop(L) - 1;
    if (argc < 1 || argc > 3) return countError(L, kStaticFormat, method, argc, 2);
    PointList list;
    // A failed conversion only clears ok and the remaining arguments are still converted, so one
    // call can report several bad arguments.
    bool ok = readPoints(L, 2, scriptName, binding, line, &list);
    PhysicsMaterial material = defaultMaterial;
    Third third = defaultThird;
    if (argc >= 2 && !lua_to_physics_material(L, 3, &material, scriptName)) ok = false;
    if (argc >= 3) {
        // The choice is made at compile time because lua_to_vec2 needs a Vec2 pointer, and that
        // branch could not compile when Third is float.
        if constexpr (std::is_same<Third, Vec2>::value) {
            if (!lua_to_vec2(L, 4, &third, scriptName)) ok = false;
        } else {
            double border = 0;
            if (!lua_to_number(L, 4, &border, scriptName)) ok = false;
            third = Third(border);
        }
    }
    // Bad arguments return no value at all, whereas too few points return an explicit nil. A
    // polygon with 2 points against a minimum of 3 takes the second way.
    if (!ok) return 0;
    if (list.count < minPoints) {
        lua_pushnil(L);
        return 1;
    }
    // make gets a pointer that is valid only until this function returns, when the PointList frees
    // the array.
    R* made = make(list.points.get(), list.count, material, third);
    pushRefObject(L, type, made);
    return 1;
}

// These small functions give the different creators the one signature that make in
// createFromPoints expects. A function pointer carries no default arguments, so each wrapper
// spells out the full call.
PhysicsBody* bodyPolygon(const Vec2* p, int n, const PhysicsMaterial& m, Vec2 offset)
{
    return PhysicsBody::createPolygon(p, n, m, offset);
}
PhysicsBody* bodyEdgePolygon(const Vec2* p, int n, const PhysicsMaterial& m, float border)
{
    return PhysicsBody::createEdgePolygon(p, n, m, border);
}
PhysicsBody* bodyEdgeChain(const Vec2* p, int n, const PhysicsMaterial& m, float border)
{
    return PhysicsBody::createEdgeChain(p, n, m, border);
}
// The shape's creator takes one more argument than the body's, which is fixed here so that it fits
// the shared signature.
PhysicsShapePolygon* shapePolygon(const Vec2* p, int n, const PhysicsMaterial& m, Vec2 offset)
{
    return PhysicsShapePolygon::create(p, n, m, offset, 0.0f);
}
PhysicsShapeEdgePolygon* shapeEdgePolygon(const Vec2* p, int n, const PhysicsMaterial& m, float border)
{
    return PhysicsShapeEdgePolygon::create(p, n, m, border);
}
PhysicsShapeEdgeChain* shapeEdgeChain(const Vec2* p, int n, const PhysicsMaterial& m, float border)
{
    return PhysicsShapeEdgeChain::create(p, n, m, border);
}

// count must be at least the number of points that T::getPoints writes, since that call gets only
// the bare buffer and no size.
template <class T> int pushPoints(lua_State* L, const char* type, const char* binding, int count)
{
    int argc = lua_gettop(L) - 1;
    T* shape = refSelf<T>(L, type, binding);
    // This test comes before the buffer is allocated, for the error exit would otherwise pass over
    // its destructor.
    if (argc != 0) return countError(L, kMemberFormat, "getPoints", argc, 0);
    // One element is allocated even for a count of zero, so getPoints is handed a real element;
    // the Lua table is still built from count and stays empty.
    std::unique_ptr<Vec2[]> points(new Vec2[count > 0 ? count : 1]);
    shape->getPoints(points.get());
    vec2_array_to_lua(L, points.get(), count);
    return 1;
}

// Retires the userdata of object in the ubox of type's hierarchy (or the shared one).
void forgetIn(lua_State* L, void* object, const char* type)
{
    // Every lookup below leaves values on the stack, and this height is what the function returns
    // to, so it can be called at any stack depth.
    int top = lua_gettop(L);
    // Pass 0 looks in the table registered for type and pass 1 in the registry's shared one. Both
    // run each time, because a hit in the first does not rule out an entry in the second.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
            lua_getfield(L, LUA_REGISTRYINDEX, type);
            // This skips the settop at the end of the loop and leaves one value behind. Pass 1
            // addresses its table from the top of the stack, so that does no harm, and its own
            // settop removes the extra value.
            if (!lua_istable(L, -1)) continue;
            lua_pushstring(L, "sbind_ubox");
            // A raw read keeps metamethods out of the lookup, so an __index on the type's table
            // cannot supply a ubox from elsewhere.
            lua_rawget(L, -2);
        } else {
            lua_getfield(L, LUA_REGISTRYINDEX, "sbind_ubox");
        }
        if (lua_istable(L, -1)) {
            int ubox = lua_gettop(L);
            // The object's address is the key and is never dereferenced here, so an object in the
            // middle of its destruction can be passed.
            lua_pushlightuserdata(L, object);
            lua_rawget(L, ubox);
            if (lua_type(L, -1) == LUA_TUSERDATA) {
                sbind_mark_destroyed(L, lua_gettop(L));
                // The slot is cleared as well as the userdata marked. An allocator can reuse the
                // address, and a lookup for the new object must not find the retired userdata.
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, ubox);
            }
        }
        lua_settop(L, top);
    }
}

// ------------------------------------------------------------ world queries

template <class Arg> int runQuery(lua_State* L, const char* method, int expected, const char* binding, Arg&& perform)
{
    // Shared frame of the three queries: it checks the call, stores the Lua function, lets perform
    // convert the rest and run the query, then drops the function and returns the world so that
    // calls can be chained.
    int argc = lua_gettop(L) - 1;
    PhysicsWorld* world = self<PhysicsWorld>(L, "tp.PhysicsWorld", binding);
    // The count must be settled before the function is stored, since an error raised afterwards
    // would leave the stored handler behind.
    if (argc != expected) return countError(L, kMemberFormat, method, argc, expected);
    // The function is in slot 2, and zero stands for no handler. perform reads its own arguments
    // from slot 3 onwards.
    int handler = sbindfix_store_function(L, 2);
    bool ran = perform(world, handler);
    // The handler is dropped even when perform refused its arguments. Its id is valid only during
    // the query, so perform must not let a callback outlive the call.
    if (handler) sbindfix_remove_function(L, handler);
    if (!ran) return 0;
    // Running a handler empties this call's stack: the world goes back on top.
    lua_settop(L, lua_gettop(L) >= 1 ? 1 : 0);
    // The world is pushed anew only when the handlers emptied the stack. If none ran, as in a
    // query that hit nothing, slot 1 still holds the receiver.
    if (lua_gettop(L) == 0) pushWorld(L, world);
    return 1;
}

// The node a shape's body is on, which a handler that hits it most often takes away.
Node* bodyNodeOf(PhysicsShape* shape)
{
    // Any step may be missing: no shape, a shape without a body, or a body without a node. All of
    // them give null.
    PhysicsBody* body = shape ? shape->getBody() : nullptr;
    return body ? body->getNode() : nullptr;
}

// Exactly one of shape and info is given: the ray cast passes info, and the rectangle and point
// queries pass shape. The Lua function's answer becomes the result of the world's callback.
bool callQueryHandler(int handler, PhysicsWorld& world, PhysicsShape* shape, const PhysicsRayCastInfo* info)
{
    LuaStack* stack = mainStack();
    if (!stack || !handler) return false;
    lua_State* S = stack->getLuaState();
    // The world is pushed first, so the Lua function receives (world, info) or (world, shape). The
    // 2 passed to the call below must match these pushes.
    pushWorld(S, &world);
    if (info)
        physics_raycastinfo_to_lua(S, *info);
    else
        pushRefObject(S, "tp.PhysicsShape", shape);
    // The call runs on the shape's node (holding its body and shapes), or on the shape alone.
    PhysicsShape* hit = info ? info->shape : shape;
    // The shape itself stands in when it has no node, so the call still has an object to run on.
    Node* node = bodyNodeOf(hit);
    return stack->executeFunctionByHandler(handler, 2, node ? static_cast<Ref*>(node) : hit) != 0;
}

// ------------------------------------------------------------ contact handlers

bool callContactHandler(int handler, PhysicsContact& contact, void* view, const char* viewType, bool forget)
{
    // Calls the Lua function with (contact) or (contact, view). view is the solver's object for
    // this step, and viewType must name its Lua type whenever view is set.
    LuaStack* stack = mainStack();
    if (!stack) return false;
    lua_State* S = stack->getLuaState();
    stack->pushObject(&contact, "tp.PhysicsContact");
    int args = 1;
    if (view) {
        // The view goes on the same main state as the contact, directly above it, so it becomes
        // the second argument.
        pushPlainObjectTyped(S, viewType, view);
        ++args;
    }
    // The call runs on the two bodies' nodes (the dispatcher holds the listener): the second is
    // held here, the first by the call.
    ScriptCallHold otherNode(bodyNodeOf(contact.getShapeB()));
    // The result is kept in a C++ variable, so clearing the stack on the next line does not lose
    // it.
    int result = stack->executeFunctionByHandler(handler, args, bodyNodeOf(contact.getShapeA()));
    stack->clean();
    // The view is a reference lent for this callback alone. Retiring its Lua value right after the
    // call means that a script which stored it meets an error later and not memory that now holds
    // something else.
    if (view && forget) forgetIn(S, view, viewType);
    return result != 0;
}

} // namespace

// ------------------------------------------------------------ tp.PhysicsBody

int lua_talp_physics_PhysicsBody_getJoints(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    PhysicsBody* body = refSelf<PhysicsBody>(L, "tp.PhysicsBody", "lua_talp_physics_PhysicsBody_getJoints");
    if (argc != 0) return countError(L, kMemberFormat, "getJoints", argc, 0);
    lua_newtable(L);
    // The index moves on only for joints that are pushed, so skipped nulls leave no holes and the
    // Lua length and ipairs cover the whole list.
    int i = 1;
    for (PhysicsJoint* joint : body->getJoints()) {
        if (!joint) continue;
        pushJoint(L, joint);
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

int lua_talp_physics_PhysicsBody_createPolygon(lua_State* L, const char* fn)
{
    // Three points are the least that enclose an area. Left-out arguments fall back to the default
    // body material and a zero offset.
    return createFromPoints<PhysicsBody, Vec2>(L, fn, "lua_talp_physics_PhysicsBody_createPolygon", "createPolygon",
                                               "tp.PhysicsBody", __LINE__, PHYSICSBODY_MATERIAL_DEFAULT, Vec2::ZERO, 3,
                                               bodyPolygon);
}

int lua_talp_physics_PhysicsBody_createEdgePolygon(lua_State* L, const char* fn)
{
    // The third argument is a border width here, 1 when left out, where createPolygon takes an
    // offset.
    return createFromPoints<PhysicsBody, float>(L, fn, "lua_talp_physics_PhysicsBody_createEdgePolygon",
                                                "createEdgePolygon", "tp.PhysicsBody", __LINE__,
                                                PHYSICSBODY_MATERIAL_DEFAULT, 1.0f, 3, bodyEdgePolygon);
}

int lua_talp_physics_PhysicsBody_createEdgeChain(lua_State* L, const char* fn)
{
    // An open chain needs only two points, enough for one segment, unlike the closed outlines with
    // their minimum of 3.
    return createFromPoints<PhysicsBody, float>(L, fn, "lua_talp_physics_PhysicsBody_createEdgeChain",
                                                "createEdgeChain", "tp.PhysicsBody", __LINE__,
                                                PHYSICSBODY_MATERIAL_DEFAULT, 1.0f, 2, bodyEdgeChain);
}

// ------------------------------------------------------------ tp.PhysicsShape and kinds

int lua_talp_physics_PhysicsShape_recenterPoints(lua_State* L, const char* fn)
{
    const char* binding = "lua_talp_physics_PhysicsShape_recenterPoints";
    int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return countError(L, kStaticFormat, "recenterPoints", argc, 2);
    PointList list;
    // The list is read even if the center turns out bad, and both results are joined in ok before
    // anything is computed.
    bool ok = readPoints(L, 2, fn, binding, __LINE__, &list);
    Vec2 center = Vec2::ZERO;
    if (argc == 2 && !lua_to_vec2(L, 3, &center, fn)) ok = false;
    if (!ok) return 0;
    // The points are changed in place in the C++ copy. The script's own table is left as it was,
    // and the result goes back as a new table.
    PhysicsShape::recenterPoints(list.points.get(), list.count, center);
    vec2_array_to_lua(L, list.points.get(), list.count);
    return 1;
}

int lua_talp_physics_PhysicsShape_getPolygonCenter(lua_State* L, const char* fn)
{
    const char* binding = "lua_talp_physics_PhysicsShape_getPolygonCenter";
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, kStaticFormat, "getPolygonCenter", argc, 1);
    PointList list;
    if (!readPoints(L, 2, fn, binding, __LINE__, &list)) return 0;
    // No point has no centroid.
    if (list.count == 0) {
        // Returned without calling getPolygonCenter, as the list holds no array in this case.
        vec2_to_lua(L, Vec2::ZERO);
        return 1;
    }
    vec2_to_lua(L, PhysicsShape::getPolygonCenter(list.points.get(), list.count));
    return 1;
}

int lua_talp_physics_PhysicsShapePolygon_getPoint(lua_State* L)
{
    const char* binding = "lua_talp_physics_PhysicsShapePolygon_getPoint";
    int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        int index = 0;
        // The index is converted before the receiver is read, so a call with both wrong reports
        // the index.
        if (!lua_to_int32(L, 2, &index, binding)) return luaInvalidArgumentsError(L, binding);
        auto* shape = refSelf<PhysicsShapePolygon>(L, "tp.PhysicsShapePolygon", binding);
        // Indices start at 0 here, not at 1 as in Lua tables. With 4 points, 0 to 3 are valid,
        // while 4 and -1 give nil.
        if (index < 0 || index >= shape->getPointsCount()) {
            lua_pushnil(L);
            return 1;
        }
        vec2_to_lua(L, shape->getPoint(index));
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.PhysicsShapePolygon", "getPoint", argc, 1);
}

int lua_talp_physics_PhysicsShapeBox_getPoints(lua_State* L)
{
    // The box passes a fixed count, so it needs no receiver before pushPoints reads it.
    return pushPoints<PhysicsShapeBox>(L, "tp.PhysicsShapeBox", "lua_talp_physics_PhysicsShapeBox_getPoints", 4);
}

int lua_talp_physics_PhysicsShapePolygon_getPoints(lua_State* L)
{
    const char* binding = "lua_talp_physics_PhysicsShapePolygon_getPoints";
    // The receiver is read here only to learn the count. If it is missing the count is 0, and
    // pushPoints reads it again and reports the error. The edge kinds below work the same way.
    auto* shape = luaSelf<PhysicsShapePolygon>(L, "tp.PhysicsShapePolygon");
    return pushPoints<PhysicsShapePolygon>(L, "tp.PhysicsShapePolygon", binding, shape ? shape->getPointsCount() : 0);
}

int lua_talp_physics_PhysicsShapeEdgeBox_getPoints(lua_State* L)
{
    const char* binding = "lua_talp_physics_PhysicsShapeEdgeBox_getPoints";
    auto* shape = luaSelf<PhysicsShapeEdgeBox>(L, "tp.PhysicsShapeEdgeBox");
    return pushPoints<PhysicsShapeEdgeBox>(L, "tp.PhysicsShapeEdgeBox", binding, shape ? shape->getPointsCount() : 0);
}

int lua_talp_physics_PhysicsShapeEdgePolygon_getPoints(lua_State* L)
{
    const char* binding = "lua_talp_physics_PhysicsShapeEdgePolygon_getPoints";
    auto* shape = luaSelf<PhysicsShapeEdgePolygon>(L, "tp.PhysicsShapeEdgePolygon");
    return pushPoints<PhysicsShapeEdgePolygon>(L, "tp.PhysicsShapeEdgePolygon", binding,
                                               shape ? shape->getPointsCount() : 0);
}

int lua_talp_physics_PhysicsShapeEdgeChain_getPoints(lua_State* L)
{
    const char* binding = "lua_talp_physics_PhysicsShapeEdgeChain_getPoints";
    auto* shape = luaSelf<PhysicsShapeEdgeChain>(L, "tp.PhysicsShapeEdgeChain");
    return pushPoints<PhysicsShapeEdgeChain>(L, "tp.PhysicsShapeEdgeChain", binding,
                                             shape ? shape->getPointsCount() : 0);
}

int lua_talp_physics_PhysicsShapePolygon_create(lua_State* L, const char* fn)
{
    // The shape creators share the body creators' path and minimums but start from the shape
    // material default.
    return createFromPoints<PhysicsShapePolygon, Vec2>(L, fn, "lua_talp_physics_PhysicsShapePolygon_create", "create",
                                                       "tp.PhysicsShapePolygon", __LINE__,
                                                       PHYSICSSHAPE_MATERIAL_DEFAULT, Vec2::ZERO, 3, shapePolygon);
}

int lua_talp_physics_PhysicsShapeEdgePolygon_create(lua_State* L, const char* fn)
{
    return createFromPoints<PhysicsShapeEdgePolygon, float>(L, fn, "lua_talp_physics_PhysicsShapeEdgePolygon_create",
                                                            "create", "tp.PhysicsShapeEdgePolygon", __LINE__,
                                                            PHYSICSSHAPE_MATERIAL_DEFAULT, 1.0f, 3, shapeEdgePolygon);
}

int lua_talp_physics_PhysicsShapeEdgeChain_create(lua_State* L, const char* fn)
{
    return createFromPoints<PhysicsShapeEdgeChain, float>(L, fn, "lua_talp_physics_PhysicsShapeEdgeChain_create",
                                                          "create", "tp.PhysicsShapeEdgeChain", __LINE__,
                                                          PHYSICSSHAPE_MATERIAL_DEFAULT, 1.0f, 2, shapeEdgeChain);
}

int lua_talp_physics_PhysicsShapePolygon_calculateArea(lua_State* L, const char* fn)
{
    const char* binding = "lua_talp_physics_PhysicsShapePolygon_calculateArea";
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return countError(L, kStaticFormat, "calculateArea", argc, 1);
    PointList list;
    if (!readPoints(L, 2, fn, binding, __LINE__, &list)) return 0;
    lua_pushnumber(L, PhysicsShapePolygon::calculateArea(list.points.get(), list.count));
    return 1;
}

int lua_talp_physics_PhysicsShapePolygon_calculateMoment(lua_State* L, const char* fn)
{
    const char* binding = "lua_talp_physics_PhysicsShapePolygon_calculateMoment";
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return countError(L, kStaticFormat, "calculateMoment", argc, 2);
    double mass = 0;
    // The mass is in slot 2 and the list in slot 3. A bad mass does not stop the list from being
    // read, so both faults are reported before the call gives up.
    bool ok = lua_to_number(L, 2, &mass, fn);
    PointList list;
    if (!readPoints(L, 3, fn, binding, __LINE__, &list)) ok = false;
    if (!ok) return 0;
    lua_pushnumber(L, PhysicsShapePolygon::calculateMoment(float(mass), list.points.get(), list.count));
    return 1;
}

// ------------------------------------------------------------ tp.PhysicsWorld

int lua_talp_physics_PhysicsWorld_getScene(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    PhysicsWorld* world = self<PhysicsWorld>(L, "tp.PhysicsWorld", "lua_talp_physics_PhysicsWorld_getScene");
    if (argc != 0) return countError(L, kMemberFormat, "getScene", argc, 0);
    // getScene returns a reference, so there is always an address to push; the scene is counted,
    // unlike the world it comes from.
    pushRefObject(L, "tp.Scene", &world->getScene());
    return 1;
}

int lua_talp_physics_PhysicsWorld_rayCast(lua_State* L, const char* fn)
{
    return runQuery(L, "rayCast", 3, "lua_talp_physics_PhysicsWorld_rayCast",
                    [L, fn](PhysicsWorld* world, int handler) {
                        Vec2 a, b;
                        // The end points must be converted before the cast starts, because a
                        // handler that runs clears the stack they are read from.
                        if (!lua_to_vec2(L, 3, &a, fn) || !lua_to_vec2(L, 4, &b, fn)) return false;
                        // The handler id travels in the lambda's capture, so the query's user data
                        // pointer is not needed and stays null.
                        world->rayCast([handler](PhysicsWorld& w, const PhysicsRayCastInfo& info,
                                                 void*) { return callQueryHandler(handler, w, nullptr, &info); },
                                       a, b, nullptr);
                        return true;
                    });
}

int lua_talp_physics_PhysicsWorld_queryRect(lua_State* L, const char* fn)
{
    return runQuery(L, "queryRect", 2, "lua_talp_physics_PhysicsWorld_queryRect",
                    [L, fn](PhysicsWorld* world, int handler) {
                        Rect rect;
                        // Returning false here makes runQuery drop the stored handler and return
                        // nothing, without any query having run.
                        if (!lua_to_rect(L, 3, &rect, fn)) return false;
                        world->queryRect([handler](PhysicsWorld& w, PhysicsShape& shape,
                                                   void*) { return callQueryHandler(handler, w, &shape, nullptr); },
                                         rect, nullptr);
                        return true;
                    });
}

int lua_talp_physics_PhysicsWorld_queryPoint(lua_State* L, const char* fn)
{
    return runQuery(L, "queryPoint", 2, "lua_talp_physics_PhysicsWorld_queryPoint",
                    [L, fn](PhysicsWorld* world, int handler) {
                        Vec2 point;
                        if (!lua_to_vec2(L, 3, &point, fn)) return false;
                        world->queryPoint([handler](PhysicsWorld& w, PhysicsShape& shape,
                                                    void*) { return callQueryHandler(handler, w, &shape, nullptr); },
                                          point, nullptr);
                        return true;
                    });
}

// ------------------------------------------------------------ contact listeners

int sbind_talp_EventListenerPhysicsContact_registerScriptHandler(lua_State* L, const char* fn)
{
    // Stores the Lua function, then sets the one callback of the listener that matches the event
    // kind. The callbacks keep the id by value, so the stored function has to outlive their use.
    const char* binding = "sbind_talp_EventListenerPhysicsContact_registerScriptHandler";
    int argc = lua_gettop(L) - 1;
    auto* listener = refSelf<EventListenerPhysicsContact>(L, "tp.EventListenerPhysicsContact", binding);
    if (argc != 2)
        return luaL_error(L, "'registerScriptHandler' has wrong number of arguments: %d, was expecting %d", argc, 2);
    // This comes after the count check, so a call with the wrong number of arguments stores
    // nothing.
    int handler = sbindfix_store_function(L, 2);
    int kind = 0;
    luaIntegerArgument(L, 3, 2, fn, &kind);
    switch (HT(kind)) {
    case HT::EVENT_PHYSICS_CONTACT_BEGIN:
        // The begin and pre-solve callbacks pass the script's answer on to the engine; the
        // post-solve and separate ones below discard it.
        listener->beginHandler = [handler](PhysicsContact& contact) {
            return callContactHandler(handler, contact, nullptr, nullptr, false);
        };
        break;
    case HT::EVENT_PHYSICS_CONTACT_PRESOLVE:
        // Both solve views ask for forget to be set, since they are references that end with the
        // callback.
        listener->preSolveHandler = [handler](PhysicsContact& contact, PhysicsContactPreSolve& solve) {
            return callContactHandler(handler, contact, &solve, "tp.PhysicsContactPreSolve", true);
        };
        break;
    case HT::EVENT_PHYSICS_CONTACT_POSTSOLVE:
        listener->postSolveHandler = [handler](PhysicsContact& contact, const PhysicsContactPostSolve& solve) {
            // The cast only fits the untyped view parameter, which is a plain void pointer.
            callContactHandler(handler, contact, const_cast<PhysicsContactPostSolve*>(&solve),
                               "tp.PhysicsContactPostSolve", true);
        };
        break;
    case HT::EVENT_PHYSICS_CONTACT_SEPARATE:
        listener->separateHandler = [handler](PhysicsContact& contact) {
            callContactHandler(handler, contact, nullptr, nullptr, false);
        };
        break;
    default:
        // An unknown kind sets no callback, so nothing would ever use the stored function and it
        // is released here.
        if (handler) sbindfix_remove_function(L, handler);
        return 0;
    }
    // The manager learns of the handler only once a callback has been set, under the listener and
    // the event kind.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(listener, handler, HT(kind));
    return 0;
}

// ------------------------------------------------------------ tp.PhysicsJoint kinds

namespace {

// Constraints made from a script are set up as a world would make them and marked made,
// so the world that takes the joint later adds these instead of making a second set.
struct JointAccess : PhysicsJoint
{
    // No JointAccess object is ever created. Deriving lets this code name the members, and the
    // pointers to members it forms belong to PhysicsJoint, so they apply to any joint.
    static bool create(PhysicsJoint* joint)
    {
        // A joint whose constraints exist already reports success, so calling createConstraints
        // twice from a script does not build a second set.
        if (!(joint->*(&JointAccess::_initDirty))) return true;
        // A constraint joins two bodies, so a joint that lacks either one is refused and stays
        // marked as not made.
        if (!joint->getBodyA() || !joint->getBodyB()) return false;
        if (!(joint->*(&JointAccess::createConstraints))()) return false;
        for (cpConstraint* c : joint->getLibraryConstraints()) {
            cpConstraintSetMaxForce(c, joint->getMaxForce());
            // In Chipmunk the error bias is the share of joint error left after one second.
            // Correcting 15 percent in each of 60 steps leaves 0.85 to the power 60, about
            // 0.000058.
            cpConstraintSetErrorBias(c, std::pow(1.0 - 0.15, 60.0));
        }
        // Cleared only after all constraints are set up; every failure above leaves the mark in
        // place, so a later call can try again.
        joint->*(&JointAccess::_initDirty) = false;
        return true;
    }
};

// T matters only for reading the receiver under its own type name; the work itself is the same for
// every kind and goes through the base class.
template <class T> int createConstraints(lua_State* L, const char* type, const char* binding)
{
    int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        T* joint = self<T>(L, type, binding);
        lua_pushboolean(L, JointAccess::create(joint) ? 1 : 0);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, "createConstraints", argc, 0);
}

} // namespace

// The kind is pasted into the function name and turned into text for the type: Pin yields
// lua_talp_physics_PhysicsJointPin_createConstraints and "tp.PhysicsJointPin".
#define TALP_JOINT_CREATE_CONSTRAINTS(Kind)                                                                            \
    int lua_talp_physics_PhysicsJoint##Kind##_createConstraints(lua_State* L)                                          \
    {                                                                                                                  \
        return createConstraints<PhysicsJoint##Kind>(L, "tp.PhysicsJoint" #Kind,                                       \
                                                     "lua_talp_physics_PhysicsJoint" #Kind "_createConstraints");      \
    }

// A kind added here also belongs in kJointTypes, or values pushed under its type would not be
// looked up when the joint is deleted.
TALP_JOINT_CREATE_CONSTRAINTS(Fixed)
TALP_JOINT_CREATE_CONSTRAINTS(Limit)
TALP_JOINT_CREATE_CONSTRAINTS(Pin)
TALP_JOINT_CREATE_CONSTRAINTS(Distance)
TALP_JOINT_CREATE_CONSTRAINTS(Spring)
TALP_JOINT_CREATE_CONSTRAINTS(Groove)
TALP_JOINT_CREATE_CONSTRAINTS(RotarySpring)
TALP_JOINT_CREATE_CONSTRAINTS(RotaryLimit)
TALP_JOINT_CREATE_CONSTRAINTS(Ratchet)
TALP_JOINT_CREATE_CONSTRAINTS(Gear)
TALP_JOINT_CREATE_CONSTRAINTS(Motor)

// ------------------------------------------------------------ tp.Node and tp.Scene

int sbind_talp_Node_setPhysicsBody(lua_State* L, const char* fn)
{
    if (lua_gettop(L) != 2) return 0;
    Node* node = luaSelf<Node>(L, "tp.Node");
    PhysicsBody* body = nullptr;
    // A nil body is ignored without a log entry and does not detach the present body; any other
    // wrong value is logged.
    if (!readRefObject(L, 2, "tp.PhysicsBody", &body) || !body) {
        if (!lua_isnil(L, 2)) luaLogWrongArgument(L, fn, 1, 2, "tp.PhysicsBody");
        return 0;
    }
    if (!node) return 0;
    if (PhysicsBody* old = node->getPhysicsBody()) {
        // Setting the body that the node already has must stop here, as going on would remove it
        // and add it again.
        if (old == body) {
            lua_settop(L, 1);
            return 1;
        }
        // The old body has to leave before the new one is added, so the node does not carry two at
        // once.
        node->removeComponent(old);
    }
    node->addComponent(body);
    // Cutting the stack to the receiver makes the node the return value, which lets the script
    // chain calls.
    lua_settop(L, 1);
    return 1;
}

int sbind_talp_Node_removeFromPhysicsWorld(lua_State* L)
{
    if (lua_gettop(L) != 1 || !luaSelf<Node>(L, "tp.Node")) return 0;
    return 1;
}

int sbind_talp_Node_getPhysicsBody(lua_State* L)
{
    // Here and in the scene methods the count includes the receiver, so 1 means a call without
    // arguments. A wrong count returns nothing and raises no error.
    if (lua_gettop(L) != 1) return 0;
    Node* node = luaSelf<Node>(L, "tp.Node");
    if (!node) return 0;
    pushRefObject(L, "tp.PhysicsBody", node->getPhysicsBody());
    return 1;
}

int sbind_talp_Scene_getPhysicsWorld(lua_State* L)
{
    if (lua_gettop(L) != 1) return 0;
    Scene* scene = luaSelf<Scene>(L, "tp.Scene");
    if (!scene) return 0;
    // The scene keeps ownership of the world, and the script gets only a plain value for it.
    pushWorld(L, scene->getPhysicsWorld());
    return 1;
}

int sbind_talp_Scene_createWithPhysics(lua_State* L)
{
    if (lua_gettop(L) != 1) return 0;
    pushRefObject(L, "tp.Scene", createSceneWithPhysics());
    return 1;
}

// ------------------------------------------------------------ registration

namespace {

// Each entry becomes a field of the tp.PhysicsWorld table in register_all_talp_physics_manual, so
// a new constant needs only a line here.
const struct
{
    const char* name;
    int value;
} kDebugDraw[] = {
    {"DEBUGDRAW_NONE", PhysicsWorld::DEBUGDRAW_NONE},   {"DEBUGDRAW_SHAPE", PhysicsWorld::DEBUGDRAW_SHAPE},
    {"DEBUGDRAW_JOINT", PhysicsWorld::DEBUGDRAW_JOINT}, {"DEBUGDRAW_CONTACT", PhysicsWorld::DEBUGDRAW_CONTACT},
    {"DEBUGDRAW_ALL", PhysicsWorld::DEBUGDRAW_ALL},
};

} // namespace

// Values, not methods: the binding tables list functions only, so these stay a step.
int register_all_talp_physics_manual(lua_State* L)
{
    if (!L) return 0;
    int top = lua_gettop(L);
    // The type's table is found in the registry by name, so the class must be registered before
    // this step. If it is not, the constants are left out without an error.
    lua_pushstring(L, "tp.PhysicsWorld");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        for (const auto& d : kDebugDraw) {
            lua_pushstring(L, d.name);
            lua_pushnumber(L, d.value);
            lua_rawset(L, -3);
        }
    lua_settop(L, top);
    // The caller's table must be the top value on entry. With anything else there,
    // PHYSICS_INFINITY is not set.
    if (top >= 1 && lua_istable(L, top)) {
        lua_pushnumber(L, PHYSICS_INFINITY);
        lua_setfield(L, top, "PHYSICS_INFINITY");
    }
    lua_settop(L, top);
    return 0;
}

namespace {

// The base type and every kind the macro above covers. The same joint may have been pushed under
// more than one of these names.
const char* const kJointTypes[] = {
    "tp.PhysicsJoint",        "tp.PhysicsJointFixed",        "tp.PhysicsJointLimit",
    "tp.PhysicsJointPin",     "tp.PhysicsJointDistance",     "tp.PhysicsJointSpring",
    "tp.PhysicsJointGroove",  "tp.PhysicsJointRotarySpring", "tp.PhysicsJointRotaryLimit",
    "tp.PhysicsJointRatchet", "tp.PhysicsJointGear",         "tp.PhysicsJointMotor",
};

// The state of the running Lua engine, without making one; null while it closes.
lua_State* runningState()
{
    // Peeking matters because this runs while objects are being destroyed, when asking for the
    // engine in the usual way could create a new one.
    ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine();
    // The type check is what makes the static_cast below valid, as another script engine would not
    // be a LuaEngine.
    if (!engine || engine->getScriptType() != kScriptTypeLua) return nullptr;
    LuaStack* stack = static_cast<LuaEngine*>(engine)->getLuaStack();
    return stack ? stack->getLuaState() : nullptr;
}

// Joints and worlds are no counted objects: a world deletes the joints it owns (a body removed,
// the world gone) and a scene its world, while scripts may still hold them. Their values turn
// into ones that raise an error.
void retireJoint(PhysicsJoint* joint)
{
    // Without a running Lua state there are no script values left to retire, so the hook does
    // nothing.
    if (lua_State* L = runningState()) {
        for (const char* type : kJointTypes)
            forgetIn(L, joint, type);
    }
}

void retireWorld(PhysicsWorld* world)
{
    if (lua_State* L = runningState()) forgetIn(L, world, "tp.PhysicsWorld");
}

} // namespace

// The constant goes into the global table, which the start-up has on top for this step.
int registerPhysicsManualBindings(lua_State* L)
{
    // The hooks are static functions of the two classes, so they apply to every joint and world
    // and not to one Lua state; they look up the state each time they run.
    PhysicsJoint::setDestructionHook(retireJoint);
    PhysicsWorld::setDestructionHook(retireWorld);
    // LUA_GLOBALSINDEX is a pseudo-index, while the next call works on the real top slot, so the
    // table needs an actual place on the stack. That call restores the height, and one pop
    // balances this push.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_talp_physics_manual(L);
    lua_pop(L, 1);
    return 0;
}
