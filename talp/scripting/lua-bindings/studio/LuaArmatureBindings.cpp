/*
 * Carries armature events to script functions and adds the hand-written methods to the armature
 * classes. A script function is stored as a handler id and recorded under a LuaArmatureWrapper.
 * When a movement, a frame event or loading progress occurs, its data is packed into an event
 * record and sent to the engine with the wrapper as key; the dispatcher finds the handler by that
 * key and pushes arguments to suit the event kind. The dispatcher has to be registered before
 * events arrive, so register_studio_module does that first. The rest are index lookups and small
 * accessors.
 */
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioSupport.h"

#include "talp/editor/armature/Armature.h"
#include "talp/editor/armature/ArmatureAnimation.h"
#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/Bone.h"
#include "talp/editor/armature/ColliderDetector.h"
#include "talp/editor/armature/DisplayManager.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/foundation/Vector.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <new>
#include <string>

using talp::LuaArmatureWrapper;
using talp::ScriptHandlerMgr;
namespace studio = talp::studio;

namespace talp {

// The wrapper is autoreleased, so code that needs it for longer must retain it, as
// ArmatureCallback does through its holder.
LuaArmatureWrapper* LuaArmatureWrapper::create()
{
    auto* wrapper = new (std::nothrow) LuaArmatureWrapper();
    if (wrapper) wrapper->autorelease();
    return wrapper;
}

// The wrapper never gets a script id, so nothing else would drop its records; a later
// wrapper at the same address must not find them.
LuaArmatureWrapper::~LuaArmatureWrapper()
{
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

void LuaArmatureWrapper::onAsyncLoadProgress(float percent)
{
    // A load started without a function has no record under this wrapper, so its progress is
    // dropped here. The id itself is not kept, as the dispatcher looks it up again.
    if (!ScriptHandlerMgr::getInstance()->findObjectHandler(this, ScriptHandlerMgr::HandlerType::ARMATURE_EVENT))
        return;
    LuaEngine* engine = LuaEngine::getInstance();
    if (!engine) return;
    // The record points at the parameter, so it is valid only until this method returns. The
    // dispatcher reads the number before that and passes it on by value.
    LuaArmatureWrapperEventData event(LuaArmatureWrapperEventData::FILE_ASYNC, &percent);
    ObjectScriptPayload payload(this, &event);
    engine->handleEvent(int(ScriptHandlerMgr::HandlerType::ARMATURE_EVENT), &payload);
}

} // namespace talp

namespace {

// One handler type covers the three event kinds; the eventType inside the record tells them apart.
const auto kArmatureEvent = ScriptHandlerMgr::HandlerType::ARMATURE_EVENT;

// The armature kind's dispatcher, registered with the engine.
int dispatchArmatureEvent(talp::LuaStack* stack, int /*handlerType*/, talp::ScriptCallRecord* data)
{
    // The casts are unchecked. The sender must supply an ObjectScriptPayload whose nativeObject is
    // the wrapper the handler was registered under and whose value is a
    // LuaArmatureWrapperEventData.
    auto* args = static_cast<talp::ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || !args->value) return 0;
    int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(args->nativeObject, kArmatureEvent);
    if (!handler) return 0;
    auto* wrapper = static_cast<talp::LuaArmatureWrapperEventData*>(args->value);
    if (!wrapper->eventData) return 0;
    // The engine's door that dispatched the record holds the armature over these calls.
    switch (wrapper->eventType) {
    // The event type alone decides what eventData is cast to, so a sender must pair each type with
    // its own struct. The count given to the call must equal the number of pushes, here 3.
    case talp::LuaArmatureWrapperEventData::MOVEMENT_EVENT: {
        auto* ev = static_cast<talp::LuaArmatureMovementEventData*>(wrapper->eventData);
        stack->pushObject(ev->objTarget, "tps.Armature");
        stack->pushInt(ev->movementType);
        stack->pushString(ev->movementID.c_str());
        stack->executeFunctionByHandler(handler, 3, nullptr);
        break;
    }
    // The script receives the bone, the event name, the original frame index and the current one,
    // in that order.
    case talp::LuaArmatureWrapperEventData::FRAME_EVENT: {
        auto* ev = static_cast<talp::LuaArmatureFrameEventData*>(wrapper->eventData);
        stack->pushObject(ev->objTarget, "tps.Bone");
        stack->pushString(ev->frameEventName.c_str());
        stack->pushInt(ev->originFrameIndex);
        stack->pushInt(ev->currentFrameIndex);
        stack->executeFunctionByHandler(handler, 4, nullptr);
        break;
    }
    // Progress has no struct of its own: eventData points straight at a float.
    case talp::LuaArmatureWrapperEventData::FILE_ASYNC:
        stack->pushFloat(*static_cast<float*>(wrapper->eventData));
        stack->executeFunctionByHandler(handler, 1, nullptr);
        break;
    default:
        break;
    }
    // Runs after an unknown kind too, though nothing was pushed for it. The early returns above
    // skip it, as they leave before any push.
    stack->clean();
    return 0;
}

// ---- index lookups: an index outside the list answers nil ----

template <class Owner, class Item>
int pushListEntry(lua_State* L, const char* type, const char* method, const char* binding,
                  const talp::Vector<Item*> Owner::*list)
{
    // Self is fetched first but tested last, so a call with several mistakes reports the argument
    // count before the index, and the index before self.
    auto* self = luaSelf<Owner>(L, type);
    const int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        int index = 0;
        if (!lua_to_int32(L, 2, &index, binding)) return luaInvalidArgumentsError(L, binding);
        if (!self) return luaInvalidSelfError(L, binding);
        // The list comes in as a pointer to member, which lets one body serve owners with
        // different item types.
        const auto& items = self->*list;
        // With three items, indexes 0 to 2 give an item, while -1 and 3 give null. The range test
        // must come before at, which is reached only with a valid index.
        Item* item = index >= 0 && index < items.size() ? items.at(index) : nullptr;
        // The type name is looked up for each item, with tp.Ref as the fallback, so one list can
        // give values of different script classes.
        luaPushObject(L, scriptTypeOfObject(item, "tp.Ref"), item);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, type, method, argc, 1);
}

// Events reach the handler through the wrapper, which the callback holds.
struct ArmatureCallback
{
    int handler = 0;
    // Has at most one element. The event lambdas capture this struct by value, and each copy of
    // the vector retains the wrapper, so it lives as long as the animation keeps the callback.
    talp::Vector<LuaArmatureWrapper*> holder;

    // Has to be const, because a lambda can call only const members on what it captured by value.
    void deliver(talp::LuaArmatureWrapperEventData* event) const
    {
        if (!handler || holder.empty()) return;
        // The handler may replace this callback, dropping the wrapper: the wrapper is the call's
        // owner, which the engine then holds to the frame's end.
        LuaArmatureWrapper* wrapper = holder.at(0);
        if (talp::LuaEngine* engine = talp::LuaEngine::getInstance()) {
            talp::ObjectScriptPayload payload(wrapper, event);
            engine->handleEvent(int(kArmatureEvent), &payload);
        }
    }
};

// Reads the handler, makes its wrapper and records the handler under it.
bool makeCallback(lua_State* L, const char* method, ArmatureCallback* out)
{
    const int argc = lua_gettop(L) - 1;
    // luaL_error does not return, so the code below runs only with exactly one argument, found at
    // index 2 after self.
    if (argc != 1)
        luaL_error(L, "'%s' function of ArmatureAnimation has wrong number of arguments: %d, was expecting %d", method,
                   argc, 1);
    out->handler = sbindfix_store_function(L, 2);
    LuaArmatureWrapper* wrapper = LuaArmatureWrapper::create();
    if (!wrapper) return false;
    out->holder.pushBack(wrapper);
    // With id 0 no record is made but the result is still true. The setter then installs a
    // callback whose deliver does nothing, so the animation reports no events to the script.
    if (out->handler) ScriptHandlerMgr::getInstance()->registerScriptHandler(wrapper, out->handler, kArmatureEvent);
    return true;
}

studio::ArmatureAnimation* animationSelf(lua_State* L, const char* binding)
{
    auto* self = luaSelf<studio::ArmatureAnimation>(L, "tps.ArmatureAnimation");
    if (!self) luaInvalidSelfError(L, binding);
    return self;
}

int setMovementEventCallFunc(lua_State* L)
{
    const char* binding = "lua_talp_ArmatureAnimation_setMovementEventCallFunc";
    ArmatureCallback callback;
    if (!makeCallback(L, "setMovementEventCallFunc", &callback)) return 0;
    studio::ArmatureAnimation* self = animationSelf(L, binding);
    self->setMovementEventCallFunc(
        [callback](studio::Armature* armature, studio::MovementEventType type, const std::string& id) {
            // Both records live on this lambda's stack. That is enough because the script function
            // runs inside deliver, before they go out of scope.
            talp::LuaArmatureMovementEventData data{armature, int(type), id};
            talp::LuaArmatureWrapperEventData event(talp::LuaArmatureWrapperEventData::MOVEMENT_EVENT, &data);
            callback.deliver(&event);
        });
    return 0;
}

int setFrameEventCallFunc(lua_State* L)
{
    const char* binding = "lua_talp_ArmatureAnimation_setFrameEventCallFunc";
    ArmatureCallback callback;
    if (!makeCallback(L, "setFrameEventCallFunc", &callback)) return 0;
    studio::ArmatureAnimation* self = animationSelf(L, binding);
    // Follows the same path as the movement callback; origin and current become the third and
    // fourth script arguments.
    self->setFrameEventCallFunc([callback](studio::Bone* bone, const std::string& name, int origin, int current) {
        talp::LuaArmatureFrameEventData data{bone, name, origin, current};
        talp::LuaArmatureWrapperEventData event(talp::LuaArmatureWrapperEventData::FRAME_EVENT, &data);
        callback.deliver(&event);
    });
    return 0;
}

// Reads an argument leniently: a string keeps its full length, embedded zeros included, the number
// 12 becomes "12", and nil, a table or an absent argument gives empty text instead of an error.
std::string textAt(lua_State* L, int lo)
{
    size_t n = 0;
    const char* s =
        lua_type(L, lo) == LUA_TSTRING || lua_type(L, lo) == LUA_TNUMBER ? lua_tolstring(L, lo, &n) : nullptr;
    return s ? std::string(s, n) : std::string();
}

int addArmatureFileInfoAsync(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    // Two forms are accepted: one text and a function, or three texts and a function.
    if (argc != 2 && argc != 4)
        return luaL_error(L,
                          "'addArmatureFileInfoAsync' function of ArmatureDataManager has wrong number of arguments: "
                          "%d, was expecting %d",
                          argc, 1);
    auto* self = luaSelf<studio::ArmatureDataManager>(L, "tps.ArmatureDataManager");
    if (!self) return luaInvalidSelfError(L, "lua_talp_ArmatureDataManager_addArmatureFileInfoAsync");
    // The function comes last. Self takes index 1, so that is index 3 with two arguments and index
    // 5 with four. It is stored only after the count and self have passed, so a rejected call
    // stores nothing.
    const int handler = sbindfix_store_function(L, argc + 1);
    LuaArmatureWrapper* wrapper = LuaArmatureWrapper::create();
    if (!wrapper) return 0;
    // Without a function the load still starts, and onAsyncLoadProgress finds no handler to call.
    if (handler) ScriptHandlerMgr::getInstance()->registerScriptHandler(wrapper, handler, kArmatureEvent);
    // A pointer to member needs an object to be called on, so the wrapper is passed along as its
    // target. The method must keep the single float parameter that this selector type calls for.
    auto selector = static_cast<talp::SEL_SCHEDULE>(&LuaArmatureWrapper::onAsyncLoadProgress);
    if (argc == 4)
        self->addArmatureFileInfoAsync(textAt(L, 2), textAt(L, 3), textAt(L, 4), wrapper, selector);
    else
        self->addArmatureFileInfoAsync(textAt(L, 2), wrapper, selector);
    return 0;
}

int setIgnoreMovementBoneData(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(
            L, "'setIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was expecting %d",
            argc, 1);
    auto* self = luaSelf<studio::Bone>(L, "tps.Bone");
    if (!self) return luaInvalidSelfError(L, "lua_talp_studio_Bone_setIgnoreMovementBoneData");
    // Follows Lua's truth rule: only false and nil turn the flag off, while 0 and an empty string
    // turn it on.
    self->setIgnoreMovementBoneData(lua_toboolean(L, 2) != 0);
    return 0;
}

int getIgnoreMovementBoneData(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(
            L, "'getIgnoreMovementBoneData' function of Bone  has wrong number of arguments: %d, was expecting %d",
            argc, 0);
    auto* self = luaSelf<studio::Bone>(L, "tps.Bone");
    if (!self) return luaInvalidSelfError(L, "lua_talp_studio_Bone_getIgnoreMovementBoneData");
    lua_pushboolean(L, self->getIgnoreMovementBoneData());
    return 1;
}

} // namespace

// ---- bodies of the generated classes' hand-written methods ----

int lua_talp_studio_BoneData_getDisplayData(lua_State* L)
{
    return pushListEntry(L, "tps.BoneData", "getDisplayData", "lua_talp_studio_BoneData_getDisplayData",
                         &studio::BoneData::displays);
}

int lua_talp_studio_MovementBoneData_getFrameData(lua_State* L)
{
    return pushListEntry(L, "tps.MovementBoneData", "getFrameData", "lua_talp_studio_MovementBoneData_getFrameData",
                         &studio::MovementBoneData::frames);
}

int lua_talp_studio_TextureData_getContourData(lua_State* L)
{
    return pushListEntry(L, "tps.TextureData", "getContourData", "lua_talp_studio_TextureData_getContourData",
                         &studio::TextureData::contours);
}

// Decorative displays have no script class: elements without one are left out.
int lua_talp_studio_DisplayManager_getDecorativeDisplayList(lua_State* L)
{
    const char* binding = "lua_talp_studio_DisplayManager_getDecorativeDisplayList";
    auto* self = luaSelf<studio::DisplayManager>(L, "tps.DisplayManager");
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        if (!self) return luaInvalidSelfError(L, binding);
        pushRefVector(L, self->getDecorativeDisplayList());
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tps.DisplayManager", "getDecorativeDisplayList", argc,
                                 0);
}

// The detector has no script class, so a script gets nil rather than a value it cannot use.
int lua_talp_studio_Bone_getColliderDetector(lua_State* L)
{
    const char* binding = "lua_talp_studio_Bone_getColliderDetector";
    auto* self = luaSelf<studio::Bone>(L, "tps.Bone");
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) {
        if (!self) return luaInvalidSelfError(L, binding);
        studio::ColliderDetector* detector = self->getColliderDetector();
        // The fallback is null here, not tp.Ref as in the index lookups, so a missing script class
        // shows up as a null name and leads to nil. A null detector skips the lookup and ends the
        // same way.
        const char* type = detector ? scriptTypeOfObject(detector, nullptr) : nullptr;
        if (type)
            luaPushObject(L, type, detector);
        else
            lua_pushnil(L);
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::Method, "tps.Bone", "getColliderDetector", argc, 0);
}

// The function it calls is local to this file; this one has external linkage, so other code can
// link to it by name.
int lua_talp_ArmatureAnimation_setMovementEventCallFunc(lua_State* L)
{
    return setMovementEventCallFunc(L);
}

int lua_talp_ArmatureAnimation_setFrameEventCallFunc(lua_State* L)
{
    return setFrameEventCallFunc(L);
}

int register_all_talp_studio_manual(lua_State* L)
{
    // The installer is given no length, so each table must end with the null pair.
    static const luaL_Reg animation[] = {
        {"setMovementEventCallFunc", lua_talp_ArmatureAnimation_setMovementEventCallFunc},
        {"setFrameEventCallFunc", lua_talp_ArmatureAnimation_setFrameEventCallFunc},
        {nullptr, nullptr}};
    static const luaL_Reg manager[] = {{"addArmatureFileInfoAsync", addArmatureFileInfoAsync}, {nullptr, nullptr}};
    static const luaL_Reg bone[] = {{"setIgnoreMovementBoneData", setIgnoreMovementBoneData},
                                    {"getIgnoreMovementBoneData", getIgnoreMovementBoneData},
                                    {nullptr, nullptr}};
    // These calls add methods to classes known by name, so the generated registration has to run
    // before this function.
    luaStudioInstallMethods(L, "tps.ArmatureAnimation", animation);
    luaStudioInstallMethods(L, "tps.ArmatureDataManager", manager);
    luaStudioInstallMethods(L, "tps.Bone", bone);
    luaStudioInstallTimelineMethods(L);
    return 0;
}

void registerArmatureEventHandlers()
{
    // The number must be the one that deliver and onAsyncLoadProgress pass to handleEvent, or
    // their events would not reach the dispatcher.
    talp::LuaEngine::registerEventHandler(int(kArmatureEvent), dispatchArmatureEvent);
}

int register_studio_module(lua_State* L)
{
    // Stands outside the table test, so the dispatcher is set even if no class gets registered.
    registerArmatureEventHandlers();
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_istable(L, -1)) {
        // The hand-written functions replace generated ones of the same name.
        register_all_talp_studio(L);
        register_all_talp_csloader(L);
        register_all_talp_studio_manual(L);
        register_all_talp_csloader_manual(L);
        lua_register_talp_studio_CustomGUIReader(L);
    }
    // Removes the value lua_getfield pushed, which is there whether or not it was a table.
    lua_pop(L, 1);
    return 1;
}
