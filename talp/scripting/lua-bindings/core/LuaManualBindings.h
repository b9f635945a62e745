// The hand-written bindings of the tp classes, named by their binding tables (auto/tp) as
// { name = ..., hand = ... } entries, and the engine-side helpers they share.
#pragma once

#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <string>
#include <vector>

namespace talp {
class EventListenerAcceleration;
class EventListenerCustom;
class Layer;

// Engine listeners whose callback is the script bridge (handler types 37 and 36).
struct LuaEventListenerCustom
{
    static EventListenerCustom* create(const std::string& eventName);
};
struct LuaEventListenerAcceleration
{
    static EventListenerAcceleration* create();
};

// Switches a layer's script touch input, building its listener from the stored settings.
void setTouchEnabledForLayer(Layer* layer, bool enabled);

// Calls the handler with what push left on the stack of the engine's Lua state.
template <class Push> void callScriptHandler(int handler, int numArgs, Push push)
{
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine || !engine->getLuaStack()) return;
    LuaStack* stack = engine->getLuaStack();
    push(stack->getLuaState());
    stack->executeFunctionByHandler(handler, numArgs);
}
} // namespace talp

// Registers the dispatchers of the event listeners' handler kinds (36 to 51) with the engine.
void registerEventListenerHandlers();

// Node and scene extensions.
int sbind_talp_Node_registerScriptHandler(lua_State* L);
int sbind_talp_Node_unregisterScriptHandler(lua_State* L);
int sbind_talp_Node_scheduleUpdateWithPriorityLua(lua_State* L);
int sbind_talp_Node_unscheduleUpdate(lua_State* L);
int sbind_talp_Node_getPosition(lua_State* L);
int sbind_talp_Node_getAnchorPoint(lua_State* L);
int sbind_talp_Node_getAnchorPointInPoints(lua_State* L);
int sbind_talp_Node_getNormalizedPosition(lua_State* L);
int sbind_talp_Node_getContentSize(lua_State* L);
int sbind_talp_Node_setContentSize(lua_State* L);
int sbind_talp_Node_setAnchorPoint(lua_State* L);
int sbind_talp_Node_enumerateChildren(lua_State* L);
int sbind_talp_Node_setAdditionalTransform(lua_State* L);

// Layer input.
int sbind_talp_Layer_registerScriptTouchHandler(lua_State* L);
int sbind_talp_Layer_unregisterScriptTouchHandler(lua_State* L);
int sbind_talp_Layer_registerScriptKeypadHandler(lua_State* L);
int sbind_talp_Layer_unregisterScriptKeypadHandler(lua_State* L);
int sbind_talp_Layer_registerScriptAccelerateHandler(lua_State* L);
int sbind_talp_Layer_unregisterScriptAccelerateHandler(lua_State* L);
int sbind_talp_Layer_setTouchEnabled(lua_State* L);
int sbind_talp_Layer_isTouchEnabled(lua_State* L);
int sbind_talp_Layer_setTouchMode(lua_State* L);
int sbind_talp_Layer_getTouchMode(lua_State* L);
int sbind_talp_Layer_setSwallowsTouches(lua_State* L);
int sbind_talp_Layer_isSwallowsTouches(lua_State* L);
int lua_talp_Layer_setKeyboardEnabled(lua_State* L);
int sbind_talp_Layer_isKeyboardEnabled(lua_State* L);
int lua_talp_Layer_setAccelerometerEnabled(lua_State* L);
int sbind_talp_Layer_isAccelerometerEnabled(lua_State* L);
int sbind_talp_Layer_setAccelerometerInterval(lua_State* L);

// Menu items (LuaMenuItem.cpp), menus (LuaMenu.cpp) and the scheduler's script timers
// (LuaScheduler.cpp).
int sbind_talp_MenuItem_registerScriptTapHandler(lua_State* L);
int sbind_talp_MenuItem_unregisterScriptTapHandler(lua_State* L);
int sbind_talp_MenuItemImage_create(lua_State* L);
int sbind_talp_MenuItemLabel_create(lua_State* L);
int sbind_talp_MenuItemFont_create(lua_State* L);
int sbind_talp_MenuItemSprite_create(lua_State* L);
int sbind_talp_MenuItemToggle_create(lua_State* L);
int sbind_talp_Menu_create(lua_State* L);
int sbind_talp_Menu_alignItemsInRows(lua_State* L);
int sbind_talp_Menu_alignItemsInColumns(lua_State* L);
int sbind_talp_Scheduler_scheduleScriptFunc(lua_State* L);
int sbind_talp_Scheduler_unscheduleScriptEntry(lua_State* L);

// Platform classes (LuaPlatformClasses.cpp).
int sbind_talp_UserDefault_getInstance(lua_State* L);
int sbind_talp_Application_isIOS64bit(lua_State* L);
int sbind_talp_GLView_getAllTouches(lua_State* L);
int sbind_talp_GLView_getSafeAreaRect(lua_State* L);
int sbind_talp_GLView_getSafeAreaInsets(lua_State* L);
int sbind_talp_FileUtils_getStringFromFile(lua_State* L);
int sbind_talp_FileUtils_getDataFromFile(lua_State* L);

// Shader programs (LuaGLProgram.cpp) and their states (LuaGLProgramState.cpp), with the
// node's program-state setter.
int sbind_talp_GLProgram_create(lua_State* L);
int sbind_talp_GLProgram_getProgram(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationF32(lua_State* L);
int sbind_talp_GLProgram_getUniform(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWithMatrix2fv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWithMatrix3fv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWithMatrix4fv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWith2iv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWith3iv(lua_State* L);
int sbind_talp_GLProgram_setUniformLocationWith4iv(lua_State* L);
int sbind_talp_GLProgram_getVertexAttrib(lua_State* L);
int lua_talp_GLProgramState_setVertexAttribPointer(lua_State* L);
int sbind_talp_Node_setGLProgramState(lua_State* L);
int sbind_talp_GLProgramState_setUniformVec2(lua_State* L);
int sbind_talp_GLProgramState_setUniformFloat(lua_State* L);

// Labels, tile maps and their layers, the console, textures and their cache, cameras,
// layer multiplexes and sprite batch nodes: each in the file named after its class.
int lua_talp_Label_createWithTTFConfig(lua_State* L);
int lua_talp_Label_createWithTTF(lua_State* L);
int lua_talp_TMXTiledMap_getPropertiesForGID(lua_State* L);
int sbind_talp_TMXLayer_getTileGIDAt(lua_State* L);
int sbind_talp_TMXLayer_setTiles(lua_State* L);
int lua_talp_Console_wait(lua_State* L);
int lua_talp_Console_send(lua_State* L);
int lua_talp_Console_addCommand(lua_State* L);
int lua_talp_TextureCache_addImageAsync(lua_State* L);
int sbind_talp_Texture2D_setTexParameters(lua_State* L);
int sbind_talp_Camera_unproject(lua_State* L);
int sbind_talp_LayerMultiplex_create(lua_State* L);
int sbind_talp_SpriteBatchNode_getDescendants(lua_State* L);

// Event listeners.
int sbind_talp_EventListenerKeyboard_create(lua_State* L);
int sbind_talp_EventListenerKeyboard_registerScriptHandler(lua_State* L);
int sbind_talp_EventListenerKeyboard_clone(lua_State* L);
int sbind_talp_EventListenerTouchOneByOne_create(lua_State* L);
int sbind_talp_EventListenerTouchOneByOne_registerScriptHandler(lua_State* L);
int sbind_talp_EventListenerTouchOneByOne_clone(lua_State* L);
int sbind_talp_EventListenerTouchAllAtOnce_create(lua_State* L);
int sbind_talp_EventListenerTouchAllAtOnce_registerScriptHandler(lua_State* L);
int sbind_talp_EventListenerTouchAllAtOnce_clone(lua_State* L);
int sbind_talp_EventListenerMouse_create(lua_State* L);
int sbind_talp_EventListenerMouse_registerScriptHandler(lua_State* L);
int sbind_talp_EventListenerMouse_clone(lua_State* L);
int sbind_talp_EventListenerCustom_create(lua_State* L);
int sbind_talp_EventListenerAcceleration_create(lua_State* L);
