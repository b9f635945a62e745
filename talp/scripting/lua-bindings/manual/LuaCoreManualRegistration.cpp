// register_all_talp_manual: the hand-written functions go into the generated class tables
// in one fixed order, adding methods the tables lack and replacing a few. Steps whose
// function is not built yet keep their place with no function and install nothing.
#include "talp/scripting/lua-bindings/manual/LuaManualBindings.h"

#include "talp/scripting/lua-bindings/manual/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/manual/LuaPhysicsBindings.h"

#include <cstring>

namespace {

// One method to put into one class table. The members point at string literals and functions, so a
// row can be read at any time and owns nothing.
struct InstallStep
{
    // The class's script name, which is also the registry key its table is looked up under.
    const char* type;
    // The key in that table; a function already there under it is replaced when the row has a
    // function.
    const char* method;
    // Null marks a row that keeps its place: it is counted and listed, but the class table is left
    // as it is.
    lua_CFunction function;
};

// Rows run top to bottom, so of two rows with the same class and method the later function would
// win. Rows of one class stand together to share a lookup: the twelve tp.Node rows at the head
// need one, while tp.Node's setGLProgramState near the end stands between tp.GLProgramState rows
// and costs a fresh one. Such a split changes the number of lookups, not the result.
const InstallStep kSteps[] = {
    {"tp.Node", "registerScriptHandler", sbind_talp_Node_registerScriptHandler},
    {"tp.Node", "unregisterScriptHandler", sbind_talp_Node_unregisterScriptHandler},
    {"tp.Node", "scheduleUpdateWithPriorityLua", sbind_talp_Node_scheduleUpdateWithPriorityLua},
    {"tp.Node", "unscheduleUpdate", sbind_talp_Node_unscheduleUpdate},
    {"tp.Node", "getPosition", sbind_talp_Node_getPosition},
    {"tp.Node", "setContentSize", sbind_talp_Node_setContentSize},
    {"tp.Node", "setAnchorPoint", sbind_talp_Node_setAnchorPoint},
    {"tp.Node", "enumerateChildren", sbind_talp_Node_enumerateChildren},
    {"tp.Node", "setAdditionalTransform", sbind_talp_Node_setAdditionalTransform},
    {"tp.Node", "setPhysicsBody", sbind_talp_Node_setPhysicsBody},
    {"tp.Node", "removeFromPhysicsWorld", sbind_talp_Node_removeFromPhysicsWorld},
    {"tp.Node", "getPhysicsBody", sbind_talp_Node_getPhysicsBody},
    {"tp.Scene", "getPhysicsWorld", sbind_talp_Scene_getPhysicsWorld},
    {"tp.Scene", "createWithPhysics", sbind_talp_Scene_createWithPhysics},
    {"tp.Layer", "registerScriptTouchHandler", sbind_talp_Layer_registerScriptTouchHandler},
    {"tp.Layer", "unregisterScriptTouchHandler", sbind_talp_Layer_unregisterScriptTouchHandler},
    {"tp.Layer", "registerScriptKeypadHandler", sbind_talp_Layer_registerScriptKeypadHandler},
    {"tp.Layer", "unregisterScriptKeypadHandler", sbind_talp_Layer_unregisterScriptKeypadHandler},
    {"tp.Layer", "registerScriptAccelerateHandler", sbind_talp_Layer_registerScriptAccelerateHandler},
    {"tp.Layer", "unregisterScriptAccelerateHandler", sbind_talp_Layer_unregisterScriptAccelerateHandler},
    {"tp.Layer", "setTouchEnabled", sbind_talp_Layer_setTouchEnabled},
    {"tp.Layer", "isTouchEnabled", sbind_talp_Layer_isTouchEnabled},
    {"tp.Layer", "setTouchMode", sbind_talp_Layer_setTouchMode},
    {"tp.Layer", "getTouchMode", sbind_talp_Layer_getTouchMode},
    {"tp.Layer", "setSwallowsTouches", sbind_talp_Layer_setSwallowsTouches},
    {"tp.Layer", "isSwallowsTouches", sbind_talp_Layer_isSwallowsTouches},
    {"tp.Layer", "setKeyboardEnabled", lua_talp_Layer_setKeyboardEnabled},
    {"tp.Layer", "isKeyboardEnabled", sbind_talp_Layer_isKeyboardEnabled},
    {"tp.Layer", "setAccelerometerEnabled", lua_talp_Layer_setAccelerometerEnabled},
    {"tp.Layer", "isAccelerometerEnabled", sbind_talp_Layer_isAccelerometerEnabled},
    {"tp.Layer", "setAccelerometerInterval", sbind_talp_Layer_setAccelerometerInterval},
    {"tp.MenuItem", "registerScriptTapHandler", sbind_talp_MenuItem_registerScriptTapHandler},
    {"tp.MenuItem", "unregisterScriptTapHandler", sbind_talp_MenuItem_unregisterScriptTapHandler},
    {"tp.MenuItemImage", "create", sbind_talp_MenuItemImage_create},
    {"tp.MenuItemLabel", "create", sbind_talp_MenuItemLabel_create},
    {"tp.MenuItemFont", "create", sbind_talp_MenuItemFont_create},
    {"tp.MenuItemSprite", "create", sbind_talp_MenuItemSprite_create},
    {"tp.MenuItemToggle", "create", sbind_talp_MenuItemToggle_create},
    {"tp.Menu", "create", sbind_talp_Menu_create},
    {"tp.Menu", "alignItemsInRows", sbind_talp_Menu_alignItemsInRows},
    {"tp.Menu", "alignItemsInColumns", sbind_talp_Menu_alignItemsInColumns},
    {"tp.Scheduler", "scheduleScriptFunc", sbind_talp_Scheduler_scheduleScriptFunc},
    {"tp.Scheduler", "unscheduleScriptEntry", sbind_talp_Scheduler_unscheduleScriptEntry},
    {"tp.Sequence", "create", nullptr},
    {"tp.CallFunc", "create", nullptr},
    {"tp.Spawn", "create", nullptr},
    {"tp.CardinalSplineBy", "create", nullptr},
    {"tp.CardinalSplineTo", "create", nullptr},
    {"tp.CatmullRomBy", "create", nullptr},
    {"tp.CatmullRomTo", "create", nullptr},
    {"tp.BezierBy", "create", nullptr},
    {"tp.BezierTo", "create", nullptr},
    {"tp.DrawNode", "drawPolygon", nullptr},
    {"tp.DrawNode", "drawSolidPoly", nullptr},
    {"tp.DrawNode", "drawPoly", nullptr},
    {"tp.DrawNode", "drawCardinalSpline", nullptr},
    {"tp.DrawNode", "drawCatmullRom", nullptr},
    {"tp.DrawNode", "drawPoints", nullptr},
    {"tp.DrawNode", "setBlendFunc", nullptr},
    {"tp.Sprite", "setBlendFunc", nullptr},
    {"tp.LayerColor", "setBlendFunc", nullptr},
    {"tp.LayerMultiplex", "create", nullptr},
    {"tp.ParticleSystem", "setBlendFunc", nullptr},
    {"tp.FileUtils", "getStringFromFile", nullptr},
    {"tp.FileUtils", "getDataFromFile", nullptr},
    {"tp.UserDefault", "getInstance", sbind_talp_UserDefault_getInstance},
    {"tp.GLProgram", "create", nullptr},
    {"tp.GLProgram", "getProgram", nullptr},
    {"tp.GLProgram", "setUniformLocationF32", nullptr},
    {"tp.GLProgram", "getUniform", nullptr},
    {"tp.GLProgram", "setUniformLocationWithMatrix2fv", nullptr},
    {"tp.GLProgram", "setUniformLocationWithMatrix3fv", nullptr},
    {"tp.GLProgram", "setUniformLocationWithMatrix4fv", nullptr},
    {"tp.GLProgram", "setUniformLocationWith2iv", nullptr},
    {"tp.GLProgram", "setUniformLocationWith3iv", nullptr},
    {"tp.GLProgram", "setUniformLocationWith4iv", nullptr},
    {"tp.GLProgram", "getVertexAttrib", nullptr},
    {"tp.Texture2D", "setTexParameters", nullptr},
    {"tp.SpriteBatchNode", "getDescendants", nullptr},
    {"tp.SpriteBatchNode", "setBlendFunc", nullptr},
    {"tp.EventListenerKeyboard", "create", sbind_talp_EventListenerKeyboard_create},
    {"tp.EventListenerKeyboard", "registerScriptHandler", sbind_talp_EventListenerKeyboard_registerScriptHandler},
    {"tp.EventListenerKeyboard", "clone", sbind_talp_EventListenerKeyboard_clone},
    {"tp.EventListenerTouchOneByOne", "create", sbind_talp_EventListenerTouchOneByOne_create},
    {"tp.EventListenerTouchOneByOne", "registerScriptHandler", sbind_talp_EventListenerTouchOneByOne_registerScriptHandler},
    {"tp.EventListenerTouchOneByOne", "clone", sbind_talp_EventListenerTouchOneByOne_clone},
    {"tp.EventListenerTouchAllAtOnce", "create", sbind_talp_EventListenerTouchAllAtOnce_create},
    {"tp.EventListenerTouchAllAtOnce", "registerScriptHandler", sbind_talp_EventListenerTouchAllAtOnce_registerScriptHandler},
    {"tp.EventListenerTouchAllAtOnce", "clone", sbind_talp_EventListenerTouchAllAtOnce_clone},
    {"tp.EventListenerMouse", "create", sbind_talp_EventListenerMouse_create},
    {"tp.EventListenerMouse", "registerScriptHandler", sbind_talp_EventListenerMouse_registerScriptHandler},
    {"tp.EventListenerMouse", "clone", sbind_talp_EventListenerMouse_clone},
    {"tp.EventListenerCustom", "create", sbind_talp_EventListenerCustom_create},
    {"tp.EventListenerAcceleration", "create", sbind_talp_EventListenerAcceleration_create},
    {"tp.ActionCamera", "reverse", nullptr},
    {"tp.GridAction", "reverse", nullptr},
    {"tp.MotionStreak", "setBlendFunc", nullptr},
    {"tp.AtlasNode", "setBlendFunc", nullptr},
    {"tp.ParticleBatchNode", "setBlendFunc", nullptr},
    {"tp.Label", "createWithTTF", nullptr},
    {"tp.Label", "createWithTTF", nullptr},
    {"tp.TMXTiledMap", "getPropertiesForGID", nullptr},
    {"tp.Console", "wait", nullptr},
    {"tp.Console", "send", nullptr},
    {"tp.Console", "addCommand", nullptr},
    {"tp.GLProgramState", "setVertexAttribPointer", nullptr},
    {"tp.Node", "setGLProgramState", nullptr},
    {"tp.GLProgramState", "setUniformVec2", nullptr},
    {"tp.GLProgramState", "setUniformFloat", nullptr},
    {"tp.OrbitCamera", "sphericalRadius", nullptr},
    {"tp.TMXLayer", "getTileGIDAt", nullptr},
    {"tp.TMXLayer", "setTiles", nullptr},
    {"tp.Application", "isIOS64bit", nullptr},
    {"tp.TextureCache", "addImageAsync", nullptr},
    {"tp.GLView", "getAllTouches", nullptr},
    {"tp.GLView", "getSafeAreaRect", nullptr},
    {"tp.GLView", "getSafeAreaInsets", nullptr},
    {"tp.Camera", "unproject", nullptr},
};
// Adding or dropping a row stops the build until the count is changed with it. Rows count whether
// or not they have a function, and the two equal tp.Label createWithTTF rows count as two.
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == 118, "the installation has 118 steps");

} // namespace

// Looks each class table up in the registry by name and writes the functions straight into it. The
// generated registration must have put the tables there first, since a missing class is passed
// over with no error and its methods are not added later. Running it again writes the same
// functions once more. The caller's stack is left at its former height.
int register_all_talp_manual(lua_State* L)
{
    if (!L) return 0;
    // The caller's height. Above it lie at most three values at a time: the class table, a method
    // name and its function.
    int top = lua_gettop(L);
    const char* current = nullptr;
    // Belongs to current: whether that class has a table, which then lies on top of the stack
    // between rows.
    bool found = false;
    for (const InstallStep& step : kSteps) {
        // Consecutive steps of one class share the one lookup of its table.
        if (!current || std::strcmp(current, step.type) != 0) {
            // Drops the previous class's table, or the nil of a missing one, so the stack does not
            // grow with the number of classes.
            lua_settop(L, top);
            lua_getfield(L, LUA_REGISTRYINDEX, step.type);
            // A class that was not registered gives nil here. The nil stays on the stack until the
            // next class, and the rows in between are skipped.
            found = lua_istable(L, -1);
            // Set for a missing class too, so its other rows share the failed lookup instead of
            // repeating it.
            current = step.type;
        }
        // A null function must not reach lua_pushcfunction: it would replace a working generated
        // method with one that cannot be called.
        if (!found || !step.function) continue;
        lua_pushstring(L, step.method);
        lua_pushcfunction(L, step.function);
        // With the name and the function pushed, the table is third from the top. The raw write
        // goes into this table itself, past any __newindex of its metatable, and pops both, so the
        // table is on top again for the next row.
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
    return 0;
}

// Gives the plan, not the outcome: rows come in table order with null functions included, and no
// Lua state is asked whether the class exists or the method was installed.
std::vector<LuaInstallStepInfo> luaManualInstallSteps()
{
    std::vector<LuaInstallStepInfo> out;
    for (const InstallStep& step : kSteps)
        out.push_back({step.type, step.method, step.function});
    return out;
}
