// Action creators that take action lists, a script function or point tables, and the
// spline members whose point list travels as a plain table of {x, y} points.

#include "talp/actions/ActionCamera.h"
#include "talp/actions/ActionCatmullRom.h"
#include "talp/actions/ActionGrid.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/TransitionScene.h"
#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/core/LuaCallFunc.h"
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace talp;

namespace {

// The action list of the Sequence and Spawn creators: one table of actions, or the
// actions themselves. Anything that is not a finite-time action is skipped, so the
// engine factory never sees an object it would misread.
Vector<FiniteTimeAction*> actionList(lua_State* L, int argc)
{
    Vector<FiniteTimeAction*> actions;
    if (argc == 1 && lua_istable(L, 2)) {
        readRefVector<FiniteTimeAction>(L, 2, &actions);
        return actions;
    }
    for (int lo = 2; lo <= argc + 1; ++lo) {
        FiniteTimeAction* action = nullptr;
        if (lua_isuserdata(L, lo) && readRefObject(L, lo, "tp.FiniteTimeAction", &action) && action)
            actions.pushBack(action);
        else if (!lua_isnil(L, lo))
            luaLogWrongArgumentHere(L, lo - 1, lo, "tp.FiniteTimeAction");
    }
    return actions;
}

int pushAction(lua_State* L, const char* type, Ref* action)
{
    if (!action) {
        lua_pushnil(L);
        return 1;
    }
    sbindfix_push_ref_object(L, int(action->id), &action->scriptId, action, type);
    return 1;
}

// The points of a point table, or false when it is not one. An empty table gives none.
bool pointsAt(lua_State* L, int lo, std::vector<Vec2>* out)
{
    Vec2* points = nullptr;
    int count = 0;
    if (!lua_to_vec2_array(L, lo, &points, &count)) return false;
    std::unique_ptr<Vec2[]> owned(points);
    out->assign(points, points + (points ? count : 0));
    return true;
}

PointArray* pointArrayOf(const std::vector<Vec2>& points)
{
    PointArray* array = PointArray::create(ssize_t(points.size()));
    if (!array) return nullptr;
    for (const Vec2& p : points)
        array->appendPoint(p);
    return array;
}

template <class T> int createCardinal(lua_State* L, const char* type)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaManualCountError(L, type, "create", argc, 3);
    double duration = 0, tension = 0;
    std::vector<Vec2> points;
    const std::string function = std::string(type) + ":create";
    if (!luaToldArgument(L, lua_to_number(L, 2, &duration), function.c_str(), 1, 2, "number")) return 0;
    if (!luaToldArgument(L, pointsAt(L, 3, &points), function.c_str(), 2, 3, "table {{x, y}, ...}")) return 0;
    if (!luaToldArgument(L, lua_to_number(L, 4, &tension), function.c_str(), 3, 4, "number")) return 0;
    if (points.empty())
        return luaL_error(L, "%s: the point list is empty; give at least one {x, y} point", function.c_str());
    PointArray* array = pointArrayOf(points);
    if (!array) return 0;
    T* action = T::create(float(duration), array, float(tension));
    if (!action) return luaL_error(L, "%s: no action could be made of these points", function.c_str());
    return pushAction(L, type, action);
}

template <class T> int createCatmullRom(lua_State* L, const char* type)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaManualCountError(L, type, "create", argc, 2);
    double duration = 0;
    std::vector<Vec2> points;
    const std::string function = std::string(type) + ":create";
    if (!luaToldArgument(L, lua_to_number(L, 2, &duration), function.c_str(), 1, 2, "number")) return 0;
    if (!luaToldArgument(L, pointsAt(L, 3, &points), function.c_str(), 2, 3, "table {{x, y}, ...}")) return 0;
    if (points.empty())
        return luaL_error(L, "%s: the point list is empty; give at least one {x, y} point", function.c_str());
    PointArray* array = pointArrayOf(points);
    if (!array) return 0;
    T* action = T::create(float(duration), array);
    if (!action) return luaL_error(L, "%s: no action could be made of these points", function.c_str());
    return pushAction(L, type, action);
}

template <class T> int createBezier(lua_State* L, const char* type)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaManualCountError(L, type, "create", argc, 2);
    double duration = 0;
    std::vector<Vec2> points;
    const std::string function = std::string(type) + ":create";
    if (!luaToldArgument(L, lua_to_number(L, 2, &duration), function.c_str(), 1, 2, "number")) return 0;
    if (!luaToldArgument(L, pointsAt(L, 3, &points), function.c_str(), 2, 3, "table {{x, y}, ...}")) return 0;
    if (points.size() < 3) return 0;
    BezierConfig config;
    config.controlPoint_1 = points[0];
    config.controlPoint_2 = points[1];
    config.endPosition = points[2];
    T* action = T::create(float(duration), config);
    if (!action) return luaManualCountError(L, type, "create", argc, 2);
    return pushAction(L, type, action);
}

// The extra value of a script call-func: passed to its first run only. The reference is
// dropped at that run, or with the last copy of the callable when the action never ran,
// so an action that is thrown away unrun does not pin the value for the state's life.
struct CallFuncExtra
{
    lua_State* L = nullptr;
    int ref = LUA_NOREF;
    const void* owner = nullptr; // copies of the action made by clone never pass it

    ~CallFuncExtra()
    {
        if (ref != LUA_NOREF && LuaStack::fromState(L)) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }
};

void runScriptCallFunc(const std::shared_ptr<CallFuncExtra>& extra, Ref* action, Node* target)
{
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(action, ScriptHandlerMgr::HandlerType::CALLFUNC);
    if (!handler) return;
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine || !engine->getLuaStack()) return;
    LuaStack* stack = engine->getLuaStack();
    lua_State* L = stack->getLuaState();
    if (target)
        stack->pushObject(target, "tp.Node");
    else
        stack->pushNil();
    int args = 1;
    if (extra && extra->ref != LUA_NOREF && extra->owner == action && extra->L == L) {
        int ref = extra->ref;
        extra->ref = LUA_NOREF;
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        if (lua_istable(L, -1))
            ++args;
        else
            lua_pop(L, 1);
    }
    stack->executeFunctionByHandler(handler, args, action);
}

} // namespace

int sbind_talp_Sequence_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1) return luaManualCountError(L, "tp.Sequence", "create", argc, 1);
    Vector<FiniteTimeAction*> actions = actionList(L, argc);
    return pushAction(L, "tp.Sequence", actions.empty() ? nullptr : Sequence::create(actions));
}

int sbind_talp_Spawn_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc < 1) return luaManualCountError(L, "tp.Spawn", "create", argc, 1);
    Vector<FiniteTimeAction*> actions = actionList(L, argc);
    return pushAction(L, "tp.Spawn", actions.empty() ? nullptr : Spawn::create(actions));
}

int sbind_talp_CallFunc_create(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return luaManualCountError(L, "tp.CallFunc", "create", argc, 1);
    // The script call-func and its clones reach scripts as the engine class they stand for.
    g_scriptTypeByNativeType.emplace(typeid(LuaCallFunc).name(), "tp.CallFunc");
    int handler = sbindfix_store_function(L, 2);
    auto extra = std::make_shared<CallFuncExtra>();
    extra->L = L;
    if (argc == 2) {
        lua_pushvalue(L, 3);
        extra->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    LuaCallFunc* action =
        LuaCallFunc::create([extra](Ref* self, Node* target) { runScriptCallFunc(extra, self, target); });
    if (!action) {
        if (handler) sbindfix_remove_function(L, handler);
        return pushAction(L, "tp.CallFunc", nullptr);
    }
    extra->owner = action;
    if (handler)
        ScriptHandlerMgr::getInstance()->registerScriptHandler(action, handler,
                                                               ScriptHandlerMgr::HandlerType::CALLFUNC);
    return pushAction(L, "tp.CallFunc", action);
}

int sbind_talp_CardinalSplineBy_create(lua_State* L)
{
    return createCardinal<CardinalSplineBy>(L, "tp.CardinalSplineBy");
}

int sbind_talp_CardinalSplineTo_create(lua_State* L)
{
    return createCardinal<CardinalSplineTo>(L, "tp.CardinalSplineTo");
}

int sbind_talp_CatmullRomBy_create(lua_State* L)
{
    return createCatmullRom<CatmullRomBy>(L, "tp.CatmullRomBy");
}

int sbind_talp_CatmullRomTo_create(lua_State* L)
{
    return createCatmullRom<CatmullRomTo>(L, "tp.CatmullRomTo");
}

int sbind_talp_BezierBy_create(lua_State* L)
{
    return createBezier<BezierBy>(L, "tp.BezierBy");
}

int sbind_talp_BezierTo_create(lua_State* L)
{
    return createBezier<BezierTo>(L, "tp.BezierTo");
}

// No script type stands for point arrays, so the spline members take and give the
// points as a table of {x, y} tables, as the creators do.
int lua_talp_CardinalSplineTo_getPoints(lua_State* L)
{
    auto* cobj = luaSelf<CardinalSplineTo>(L, "tp.CardinalSplineTo");
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.CardinalSplineTo", "getPoints", argc, 0);
    if (!cobj) return luaInvalidSelfError(L, "lua_talp_CardinalSplineTo_getPoints");
    PointArray* points = cobj->getPoints();
    if (!points) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, int(points->count()), 0);
    int i = 1;
    for (const Vec2& p : points->getControlPoints()) {
        vec2_to_lua(L, p);
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

namespace {

template <class T> int initSpline(lua_State* L, const char* type, const char* binding, bool withTension)
{
    auto* cobj = luaSelf<T>(L, type);
    int argc = lua_gettop(L) - 1;
    int expected = withTension ? 3 : 2;
    if (argc != expected)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, "initWithDuration", argc, expected);
    double duration = 0, tension = 0;
    std::vector<Vec2> points;
    bool ok = lua_to_number(L, 2, &duration);
    ok = pointsAt(L, 3, &points) && ok;
    if (withTension) ok = lua_to_number(L, 4, &tension) && ok;
    if (!ok) return luaInvalidArgumentsError(L, binding);
    if (!cobj) return luaInvalidSelfError(L, binding);
    PointArray* array = pointArrayOf(points);
    bool done = false;
    if (array) {
        if constexpr (std::is_same<T, CardinalSplineTo>::value)
            done = cobj->initWithDuration(float(duration), array, float(tension));
        else
            done = cobj->initWithDuration(float(duration), array);
    }
    lua_pushboolean(L, done ? 1 : 0);
    return 1;
}

} // namespace

int lua_talp_CardinalSplineTo_initWithDuration(lua_State* L)
{
    return initSpline<CardinalSplineTo>(L, "tp.CardinalSplineTo", "lua_talp_CardinalSplineTo_initWithDuration", true);
}

int lua_talp_CatmullRomTo_initWithDuration(lua_State* L)
{
    return initSpline<CatmullRomTo>(L, "tp.CatmullRomTo", "lua_talp_CatmullRomTo_initWithDuration", false);
}

int lua_talp_CatmullRomBy_initWithDuration(lua_State* L)
{
    return initSpline<CatmullRomBy>(L, "tp.CatmullRomBy", "lua_talp_CatmullRomBy_initWithDuration", false);
}

// The engine moves the action's target here, so an action that was never started on a
// node is refused instead of reaching a null target.
int lua_talp_CardinalSplineTo_updatePosition(lua_State* L)
{
    auto* cobj = luaSelf<CardinalSplineTo>(L, "tp.CardinalSplineTo");
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.CardinalSplineTo", "updatePosition", argc, 1);
    Vec2 position;
    if (!lua_to_vec2(L, 2, &position)) return luaInvalidArgumentsError(L, "lua_talp_CardinalSplineTo_updatePosition");
    if (!cobj) return luaInvalidSelfError(L, "lua_talp_CardinalSplineTo_updatePosition");
    if (!cobj->getTarget())
        return luaL_error(L, "tp.CardinalSplineTo:updatePosition: the action has no target (start it on a node first)");
    cobj->updatePosition(position);
    lua_settop(L, 1);
    return 1;
}

// The ease interface is a second base of the transitions that have it, so the object is
// cross-cast from the scene it is registered as; anything else is refused.
int lua_talp_TransitionEaseScene_easeActionWithAction(lua_State* L)
{
    Scene* scene = nullptr;
    if (lua_isuserdata(L, 1)) readRefObject(L, 1, "tp.Scene", &scene);
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.TransitionEaseScene", "easeActionWithAction",
                                     argc, 1);
    ActionInterval* action = nullptr;
    if (!readRefObject(L, 2, "tp.ActionInterval", &action))
        return luaInvalidArgumentsError(L, "lua_talp_TransitionEaseScene_easeActionWithAction");
    auto* ease = dynamic_cast<TransitionEaseScene*>(scene);
    if (!ease) return luaInvalidSelfError(L, "lua_talp_TransitionEaseScene_easeActionWithAction");
    pushRefObject(L, "tp.ActionInterval", ease->easeActionWithAction(action));
    return 1;
}

namespace {

// The reverse-time wrapper has no script class; typed as the camera or grid action the
// camera's own methods would take it for one, so it is typed as an interval action then.
template <class Action> int pushReversed(lua_State* L, ActionInterval* reversed, const char* type)
{
    pushRefObject(L, dynamic_cast<Action*>(reversed) ? type : "tp.ActionInterval", reversed);
    return 1;
}

} // namespace

int lua_talp_ActionCamera_reverse(lua_State* L)
{
    auto* action = luaSelf<ActionCamera>(L, "tp.ActionCamera");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.ActionCamera", "reverse", argc, 0);
    if (!action) return luaInvalidSelfError(L, "lua_talp_ActionCamera_reverse");
    return pushReversed<ActionCamera>(L, action->reverse(), "tp.ActionCamera");
}

int lua_talp_GridAction_reverse(lua_State* L)
{
    auto* action = luaSelf<GridAction>(L, "tp.GridAction");
    int argc = lua_gettop(L) - 1;
    if (argc != 0) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.GridAction", "reverse", argc, 0);
    if (!action) return luaInvalidSelfError(L, "lua_talp_GridAction_reverse");
    return pushReversed<GridAction>(L, action->reverse(), "tp.GridAction");
}

int lua_talp_OrbitCamera_sphericalRadius(lua_State* L)
{
    auto* camera = luaSelf<OrbitCamera>(L, "tp.OrbitCamera");
    int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.OrbitCamera", "sphericalRadius", argc, 3);
    if (!camera) return luaInvalidSelfError(L, "lua_talp_OrbitCamera_sphericalRadius");
    float radius = float(sbind_tonumber(L, 2, 0));
    float zenith = float(sbind_tonumber(L, 3, 0));
    float azimuth = float(sbind_tonumber(L, 4, 0));
    camera->sphericalRadius(&radius, &zenith, &azimuth);
    lua_pushnumber(L, radius);
    lua_pushnumber(L, zenith);
    lua_pushnumber(L, azimuth);
    return 3;
}

namespace {

// A script's own drive of an action: refused (one line, the call returns the action) while a
// manager runs it or an action inside it, as the manager's next step would go on with what the
// script changed, and, for `needsTarget`, when it has no node to work on (never had one, or the
// node is gone).
bool scriptMayDrive(Action* action, const char* method, bool needsTarget)
{
    if (!action->isTreeFree()) {
        logError("tp.Action:%s: the action runs in an action manager; use its node's stopAction, or a clone", method);
        return false;
    }
    if (needsTarget && !action->getTarget()) {
        logError("tp.Action:%s: the action has no target; start it on a node first", method);
        return false;
    }
    return true;
}

// stop, step and update: `argc` numbers after self.
int driveAction(lua_State* L, const char* method, int expected, void (*drive)(Action*, float))
{
    auto* action = luaSelf<Action>(L, "tp.Action");
    int argc = lua_gettop(L) - 1;
    if (argc != expected)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Action", method, argc, expected);
    double value = 0;
    if (expected == 1 && !luaArgNumber(L, 2, &value)) {
        LuaArgMisses misses;
        misses.note(1, "number");
        return luaInvalidArgumentsError(L, (std::string("lua_talp_Action_") + method).c_str(), misses);
    }
    if (!action) return luaInvalidSelfError(L, (std::string("lua_talp_Action_") + method).c_str());
    if (scriptMayDrive(action, method, true)) {
        // A CallFunc inside may release the action the script drives: held to the frame's end.
        action->retain();
        drive(action, float(value));
        action->autorelease();
    }
    return luaReturnSelf(L, action, "tp.Action");
}

// startWithTarget and setTarget.
int targetAction(lua_State* L, const char* method, void (*set)(Action*, Node*))
{
    auto* action = luaSelf<Action>(L, "tp.Action");
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tp.Action", method, argc, 1);
    Node* node = nullptr;
    if (!readRefObject(L, 2, "tp.Node", &node)) {
        LuaArgMisses misses;
        misses.note(1, "tp.Node");
        return luaInvalidArgumentsError(L, (std::string("lua_talp_Action_") + method).c_str(), misses);
    }
    if (!action) return luaInvalidSelfError(L, (std::string("lua_talp_Action_") + method).c_str());
    if (scriptMayDrive(action, method, false)) set(action, node);
    return luaReturnSelf(L, action, "tp.Action");
}

} // namespace

int lua_talp_Action_stop(lua_State* L)
{
    return driveAction(L, "stop", 0, [](Action* a, float) { a->stop(); });
}

int lua_talp_Action_step(lua_State* L)
{
    return driveAction(L, "step", 1, [](Action* a, float dt) { a->step(dt); });
}

int lua_talp_Action_update(lua_State* L)
{
    return driveAction(L, "update", 1, [](Action* a, float t) { a->update(t); });
}

int lua_talp_Action_startWithTarget(lua_State* L)
{
    return targetAction(L, "startWithTarget", [](Action* a, Node* node) {
        // Most actions read their node's state at the start.
        if (!node)
            logError("tp.Action:startWithTarget: the target must be a node");
        else
            a->startWithTarget(node);
    });
}

int lua_talp_Action_setTarget(lua_State* L)
{
    return targetAction(L, "setTarget", [](Action* a, Node* node) { a->setTarget(node); });
}
