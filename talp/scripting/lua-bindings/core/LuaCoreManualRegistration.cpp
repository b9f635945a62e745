// register_all_talp_manual: the hand-written functions go into the generated class tables
// in one fixed order, adding methods the tables lack and replacing a few. Steps whose
// function is not built yet keep their place with no function and install nothing.
#include "talp/scripting/lua-bindings/core/LuaManualBindings.h"

#include "talp/scripting/lua-bindings/core/LuaDrawNode.h"

#include "talp/scripting/lua-bindings/core/LuaActions.h"
#include "talp/scripting/lua-bindings/core/LuaModuleRegistrations.h"
#include "talp/scripting/lua-bindings/core/LuaPhysics.h"

#include <cstring>

namespace {

// Patches Lua class tables from a constant list of class name, method name and C function. The
// installer walks the list once, fetches each class table from the Lua registry by its name and
// stores the functions in it, so those tables have to exist before it runs. A class without a
// table is passed over without an error. A second function hands out the same list as data and
// needs no Lua state. Both read the one array, so they cannot disagree about content or order.
struct InstallStep
{
    // Registry key of the class table. The installer compares it with the previous step's type to
    // decide whether a new lookup is needed.
    const char* type;
    // Key written in the class table. It need not be unique within a class, since a later step
    // simply overwrites an earlier one.
    const char* method;
    // May be null, in which case the step writes nothing and whatever the class table already
    // holds under that method stays.
    lua_CFunction function;
};

// Order matters where a class and method pair repeats: tp.Label has two createWithTTF steps, and
// the second one's function is what remains in the table. Steps of one class need not be adjacent,
// but each new run of a class costs another lookup. tp.Node, for example, is looked up for the run
// at the start and again for setGLProgramState, which sits between tp.GLProgramState steps.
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
    {"tp.Sequence", "create", sbind_talp_Sequence_create},
    {"tp.CallFunc", "create", sbind_talp_CallFunc_create},
    {"tp.Spawn", "create", sbind_talp_Spawn_create},
    {"tp.CardinalSplineBy", "create", sbind_talp_CardinalSplineBy_create},
    {"tp.CardinalSplineTo", "create", sbind_talp_CardinalSplineTo_create},
    {"tp.CatmullRomBy", "create", sbind_talp_CatmullRomBy_create},
    {"tp.CatmullRomTo", "create", sbind_talp_CatmullRomTo_create},
    {"tp.BezierBy", "create", sbind_talp_BezierBy_create},
    {"tp.BezierTo", "create", sbind_talp_BezierTo_create},
    {"tp.DrawNode", "drawPolygon", sbind_talp_DrawNode_drawPolygon},
    {"tp.DrawNode", "drawSolidPoly", sbind_talp_DrawNode_drawSolidPoly},
    {"tp.DrawNode", "drawPoly", sbind_talp_DrawNode_drawPoly},
    {"tp.DrawNode", "drawCardinalSpline", sbind_talp_DrawNode_drawCardinalSpline},
    {"tp.DrawNode", "drawCatmullRom", sbind_talp_DrawNode_drawCatmullRom},
    {"tp.DrawNode", "drawPoints", sbind_talp_DrawNode_drawPoints},
    {"tp.DrawNode", "setBlendFunc", sbind_talp_DrawNode_setBlendFunc},
    {"tp.Sprite", "setBlendFunc", sbind_talp_Sprite_setBlendFunc},
    {"tp.LayerColor", "setBlendFunc", sbind_talp_LayerColor_setBlendFunc},
    {"tp.LayerMultiplex", "create", sbind_talp_LayerMultiplex_create},
    {"tp.ParticleSystem", "setBlendFunc", sbind_talp_ParticleSystem_setBlendFunc},
    {"tp.FileUtils", "getStringFromFile", sbind_talp_FileUtils_getStringFromFile},
    {"tp.FileUtils", "getDataFromFile", sbind_talp_FileUtils_getDataFromFile},
    {"tp.UserDefault", "getInstance", sbind_talp_UserDefault_getInstance},
    {"tp.GLProgram", "create", sbind_talp_GLProgram_create},
    {"tp.GLProgram", "getProgram", sbind_talp_GLProgram_getProgram},
    {"tp.GLProgram", "setUniformLocationF32", sbind_talp_GLProgram_setUniformLocationF32},
    {"tp.GLProgram", "getUniform", sbind_talp_GLProgram_getUniform},
    {"tp.GLProgram", "setUniformLocationWithMatrix2fv", sbind_talp_GLProgram_setUniformLocationWithMatrix2fv},
    {"tp.GLProgram", "setUniformLocationWithMatrix3fv", sbind_talp_GLProgram_setUniformLocationWithMatrix3fv},
    {"tp.GLProgram", "setUniformLocationWithMatrix4fv", sbind_talp_GLProgram_setUniformLocationWithMatrix4fv},
    {"tp.GLProgram", "setUniformLocationWith2iv", sbind_talp_GLProgram_setUniformLocationWith2iv},
    {"tp.GLProgram", "setUniformLocationWith3iv", sbind_talp_GLProgram_setUniformLocationWith3iv},
    {"tp.GLProgram", "setUniformLocationWith4iv", sbind_talp_GLProgram_setUniformLocationWith4iv},
    {"tp.GLProgram", "getVertexAttrib", sbind_talp_GLProgram_getVertexAttrib},
    {"tp.Texture2D", "setTexParameters", sbind_talp_Texture2D_setTexParameters},
    {"tp.SpriteBatchNode", "getDescendants", sbind_talp_SpriteBatchNode_getDescendants},
    {"tp.SpriteBatchNode", "setBlendFunc", sbind_talp_SpriteBatchNode_setBlendFunc},
    {"tp.EventListenerKeyboard", "create", sbind_talp_EventListenerKeyboard_create},
    {"tp.EventListenerKeyboard", "registerScriptHandler", sbind_talp_EventListenerKeyboard_registerScriptHandler},
    {"tp.EventListenerKeyboard", "clone", sbind_talp_EventListenerKeyboard_clone},
    {"tp.EventListenerTouchOneByOne", "create", sbind_talp_EventListenerTouchOneByOne_create},
    {"tp.EventListenerTouchOneByOne", "registerScriptHandler",
     sbind_talp_EventListenerTouchOneByOne_registerScriptHandler},
    {"tp.EventListenerTouchOneByOne", "clone", sbind_talp_EventListenerTouchOneByOne_clone},
    {"tp.EventListenerTouchAllAtOnce", "create", sbind_talp_EventListenerTouchAllAtOnce_create},
    {"tp.EventListenerTouchAllAtOnce", "registerScriptHandler",
     sbind_talp_EventListenerTouchAllAtOnce_registerScriptHandler},
    {"tp.EventListenerTouchAllAtOnce", "clone", sbind_talp_EventListenerTouchAllAtOnce_clone},
    {"tp.EventListenerMouse", "create", sbind_talp_EventListenerMouse_create},
    {"tp.EventListenerMouse", "registerScriptHandler", sbind_talp_EventListenerMouse_registerScriptHandler},
    {"tp.EventListenerMouse", "clone", sbind_talp_EventListenerMouse_clone},
    {"tp.EventListenerCustom", "create", sbind_talp_EventListenerCustom_create},
    {"tp.EventListenerAcceleration", "create", sbind_talp_EventListenerAcceleration_create},
    {"tp.ActionCamera", "reverse", lua_talp_ActionCamera_reverse},
    {"tp.GridAction", "reverse", lua_talp_GridAction_reverse},
    {"tp.MotionStreak", "setBlendFunc", sbind_talp_MotionStreak_setBlendFunc},
    {"tp.AtlasNode", "setBlendFunc", sbind_talp_AtlasNode_setBlendFunc},
    {"tp.ParticleBatchNode", "setBlendFunc", sbind_talp_ParticleBatchNode_setBlendFunc},
    {"tp.Label", "createWithTTF", lua_talp_Label_createWithTTFConfig},
    {"tp.Label", "createWithTTF", lua_talp_Label_createWithTTF},
    {"tp.TMXTiledMap", "getPropertiesForGID", lua_talp_TMXTiledMap_getPropertiesForGID},
    {"tp.Console", "wait", lua_talp_Console_wait},
    {"tp.Console", "send", lua_talp_Console_send},
    {"tp.Console", "addCommand", lua_talp_Console_addCommand},
    {"tp.GLProgramState", "setVertexAttribPointer", lua_talp_GLProgramState_setVertexAttribPointer},
    {"tp.Node", "setGLProgramState", sbind_talp_Node_setGLProgramState},
    {"tp.GLProgramState", "setUniformVec2", sbind_talp_GLProgramState_setUniformVec2},
    {"tp.GLProgramState", "setUniformFloat", sbind_talp_GLProgramState_setUniformFloat},
    {"tp.OrbitCamera", "sphericalRadius", lua_talp_OrbitCamera_sphericalRadius},
    {"tp.TMXLayer", "getTileGIDAt", sbind_talp_TMXLayer_getTileGIDAt},
    {"tp.TMXLayer", "setTiles", sbind_talp_TMXLayer_setTiles},
    {"tp.Application", "isIOS64bit", sbind_talp_Application_isIOS64bit},
    {"tp.TextureCache", "addImageAsync", lua_talp_TextureCache_addImageAsync},
    {"tp.GLView", "getAllTouches", sbind_talp_GLView_getAllTouches},
    {"tp.GLView", "getSafeAreaRect", sbind_talp_GLView_getSafeAreaRect},
    {"tp.GLView", "getSafeAreaInsets", sbind_talp_GLView_getSafeAreaInsets},
    {"tp.Camera", "unproject", sbind_talp_Camera_unproject},
};
// Checked at compile time, so adding or removing a step fails the build until this number is
// changed with it. Steps with a null function count too.
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == 118, "the installation has 118 steps");

} // namespace

// Takes no arguments from the stack and leaves it at the height it had on entry. Running it again
// writes the same functions to the same keys. It has to come after the class tables are
// registered, because it creates none itself and reports nothing about those it could not find.
int register_all_talp_manual(lua_State* L)
{
    if (!L) return 0;
    // Everything at or below this height belongs to the caller. The loop works above it with at
    // most three slots: the class table, a method name and a function.
    int top = lua_gettop(L);
    // Class of the table now on the stack, null before the first step. The names are compared by
    // their text, as equal string literals are not guaranteed to share one address.
    const char* current = nullptr;
    // Outcome of the last lookup, kept for the whole run of steps with the same class, so a
    // missing class is looked up once per run and not once per step.
    bool found = false;
    for (const InstallStep& step : kSteps) {
        // Consecutive steps of one class share the one lookup of its table.
        if (!current || std::strcmp(current, step.type) != 0) {
            // Drops the previous class's table, or the nil left by a failed lookup, so the stack
            // does not grow with the number of classes.
            lua_settop(L, top);
            // Pushes one value in either case: the class table, or nil when nothing is registered
            // under that name.
            lua_getfield(L, LUA_REGISTRYINDEX, step.type);
            found = lua_istable(L, -1);
            // Set even when the lookup failed; otherwise each further step of a missing class
            // would repeat it.
            current = step.type;
        }
        // Skips just this step. Later steps of the same class, and other classes, are still
        // handled.
        if (!found || !step.function) continue;
        lua_pushstring(L, step.method);
        lua_pushcfunction(L, step.function);
        // The table is at -3 beneath the name and the function, and the call pops those two, so
        // the table is on top again for the next step. With an entry height of 0, the table stays
        // at index 1 while the name and function pass through 2 and 3. The raw store bypasses any
        // __newindex metamethod, so the entry goes into the class table itself.
        lua_rawset(L, -3);
    }
    // Removes the last class's table or nil, which no later step is there to clear.
    lua_settop(L, top);
    return 0;
}

// Gives the list as declared, not what was installed: repeated methods and null functions are
// included, and a class whose table was missing looks no different. It can be called before or
// after register_all_talp_manual, with the same result.
std::vector<LuaInstallStepInfo> luaManualInstallSteps()
{
    std::vector<LuaInstallStepInfo> out;
    for (const InstallStep& step : kSteps)
        out.push_back({step.type, step.method, step.function});
    // Holds 118 entries in installation order, so for a repeated class and method the last entry
    // with a function is the one that takes effect.
    return out;
}
