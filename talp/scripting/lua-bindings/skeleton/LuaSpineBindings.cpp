/*
 * Gives scripts the Spine animation node and its shared skeleton data. Most functions check the
 * Lua arguments, call the node and answer it again for chaining. A listener has two halves, a
 * callback on the node that carries a handler id and a record in ScriptHandlerMgr, and
 * dispatchSpineEvent calls the script only while both agree. openSpineBindings opens the generated
 * classes first, because the functions here are added to the animation class table, and the
 * skeleton data class follows.
 */
#include "talp/scripting/lua-bindings/skeleton/LuaSpineBindings.h"

#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaScriptTypes.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/LuaValue.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbind_aliases.h"
#include "talp/scripting/lua-bindings/skeleton/LuaSkeletonAnimation.h"

#include <string>
#include <typeinfo>
#include <vector>

using talp::LuaValue;
using talp::LuaValueDict;
using talp::ScriptHandlerMgr;

namespace {

const char* const kAnimationType = "sp.SkeletonAnimation";
const char* const kDataType = "sp.SkeletonData";

// Records the script type under both the native type name and the plain class name, so that it can
// be found from either.
void mapTypes(const std::string& nativeName, const char* className, const char* scriptType)
{
    g_scriptTypeByNativeType[nativeName] = scriptType;
    g_scriptTypeByClassName[className] = scriptType;
}

// The order of the names is the numbering of the listener kinds used throughout: 0 start, 1 end, 2
// complete, 3 event. installListener, clearListener and handlerTypeOf depend on the same order.
const char* eventName(int kind)
{
    static const char* const names[] = {"start", "end", "complete", "event"};
    return kind >= 0 && kind < 4 ? names[kind] : "";
}

// Relies on the four Spine handler types standing next to each other in the enum in the order of
// the kinds, so that kind 2 is the start type plus 2.
ScriptHandlerMgr::HandlerType handlerTypeOf(int kind)
{
    return ScriptHandlerMgr::HandlerType(int(ScriptHandlerMgr::HandlerType::EVENT_SPINE_ANIMATION_START) + kind);
}

// Calls the script handler of one listener kind with the event table.
void dispatchSpineEvent(spine::SkeletonAnimation* anim, int handler, int kind, int track, int loopCount,
                        const spine::Event* event)
{
    // Handler id 0 stands for no function.
    if (!anim || handler == 0) return;
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    if (!stack || !stack->getLuaState()) return;
    std::string animation;
    // A track may have no current entry when the listener fires; the animation field is then an
    // empty string rather than missing, so scripts can read it without a nil check.
    if (const spine::TrackEntry* entry = anim->getCurrent(track))
        if (entry->animation) animation = entry->animation->name;
    LuaValueDict dict;
    dict["type"] = LuaValue::stringValue(eventName(kind));
    dict["trackIndex"] = LuaValue::intValue(track);
    dict["animation"] = LuaValue::stringValue(animation);
    dict["loopCount"] = LuaValue::intValue(loopCount);
    // Only kind 3 passes an event, so the table has an eventData field for that kind alone. An
    // event without its data still gets one, with an empty name.
    if (event) {
        LuaValueDict data;
        data["name"] = LuaValue::stringValue(event->data ? event->data->name : std::string());
        data["intValue"] = LuaValue::intValue(event->intValue);
        data["floatValue"] = LuaValue::floatValue(event->floatValue);
        data["stringValue"] = LuaValue::stringValue(event->stringValue);
        dict["eventData"] = LuaValue::dictValue(data);
    }
    // An unregistered handler keeps its listener; the released id then calls nothing.
    if (ScriptHandlerMgr::getInstance()->findObjectHandler(anim, handlerTypeOf(kind)) != handler) return;
    stack->pushLuaValueDict(dict);
    // Unlike a web socket, the animation is a counted object, so it is passed along with the call
    // instead of being held through its userdata.
    stack->executeFunctionByHandler(handler, 1, anim);
}

// The userdata holds the address as a Ref pointer, so the cast goes through Ref before going down
// to the class. Casting straight from void* would give a wrong address whenever Ref is not at the
// start of the object.
LuaSkeletonAnimation* selfOf(lua_State* L)
{
    return static_cast<LuaSkeletonAnimation*>(static_cast<talp::Ref*>(sbind_to_object(L, 1, nullptr)));
}

// Calls made with "." carry no object; they are refused before reaching it.
LuaSkeletonAnimation* requireSelf(lua_State* L, const char* method)
{
    // The type is checked first, as the cast in selfOf checks nothing itself. luaL_error does not
    // return, so callers can use the result without a null test.
    LuaSkeletonAnimation* self = lua_is_usertype(L, 1, kAnimationType, 0) ? selfOf(L) : nullptr;
    if (!self) luaL_error(L, "invalid 'self' in function 'sp.SkeletonAnimation:%s'", method);
    return self;
}

// Numbers count as text, following Lua's own conversion: a slot named 12 can be given as a number,
// and textAt then reads it as "12".
bool isText(lua_State* L, int lo)
{
    const int t = lua_type(L, lo);
    return t == LUA_TSTRING || t == LUA_TNUMBER;
}

// lua_tolstring turns a number into a string in its stack slot, so later reads of that index see a
// string.
std::string textAt(lua_State* L, int lo)
{
    size_t n = 0;
    const char* s = lua_tolstring(L, lo, &n);
    return s ? std::string(s, n) : std::string();
}

// Listener calls may reset the stack, so self is pushed afresh.
int returnSelf(lua_State* L, LuaSkeletonAnimation* self)
{
    pushRefObject(L, kAnimationType, self);
    return 1;
}

// Full userdata of the data type only; everything else gives null, which the caller reports. The
// cast goes straight to SkeletonResource because createSkeletonData pushes that very pointer.
spine::SkeletonResource* dataOf(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || !sbind_is_kind_of(L, lo, kDataType)) return nullptr;
    return static_cast<spine::SkeletonResource*>(sbind_to_pointer(L, lo, nullptr));
}

// The argument count decides the form: two paths with an optional scale, or one data object. The
// class table at index 1 is not counted, so create(a, b) has argc 2 and uses a scale of 1, while
// create(a, b, 0.5) has argc 3 and reads the scale from index 4.
int create(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    LuaSkeletonAnimation* node = nullptr;
    if (argc == 3 || argc == 2) {
        if (!isText(L, 2) || !isText(L, 3))
            return luaL_error(L, "sp.SkeletonAnimation:create: the paths must be strings");
        const float scale = argc == 3 ? (lua_isnumber(L, 4) ? float(lua_tonumber(L, 4)) : 0.0f) : 1.0f;
        node = LuaSkeletonAnimation::createWithFile(textAt(L, 2), textAt(L, 3), scale);
    } else if (argc == 1) {
        spine::SkeletonResource* data = dataOf(L, 2);
        if (!data) return luaL_error(L, "sp.SkeletonAnimation:create: argument 1 is no sp.SkeletonData");
        node = LuaSkeletonAnimation::createWithData(data);
    } else {
        return luaL_error(
            L, "'createWithFile' function of SkeletonAnimation has wrong number of arguments: %d, was expecting %d",
            argc, 1);
    }
    pushRefObject(L, kAnimationType, node);
    return 1;
}

// Puts a listener of one kind in place that calls the script handler with the event table.
void installListener(spine::SkeletonAnimation* self, int kind, int handler)
{
    // Both callers pass kinds 0 to 3 only, so default stands for kind 3. Only complete has a loop
    // count and only event has event data; the others pass 0 and null.
    switch (kind) {
    case 0:
        self->setStartListener([self, handler](int track) { dispatchSpineEvent(self, handler, 0, track, 0, nullptr); });
        break;
    case 1:
        self->setEndListener([self, handler](int track) { dispatchSpineEvent(self, handler, 1, track, 0, nullptr); });
        break;
    case 2:
        self->setCompleteListener(
            [self, handler](int track, int loops) { dispatchSpineEvent(self, handler, 2, track, loops, nullptr); });
        break;
    default:
        self->setEventListener(
            [self, handler](int track, const spine::Event* e) { dispatchSpineEvent(self, handler, 3, track, 0, e); });
        break;
    }
}

// The counterpart of installListener, with the same numbering and the same use of default for kind
// 3.
void clearListener(spine::SkeletonAnimation* self, int kind)
{
    switch (kind) {
    case 0:
        self->setStartListener(nullptr);
        break;
    case 1:
        self->setEndListener(nullptr);
        break;
    case 2:
        self->setCompleteListener(nullptr);
        break;
    default:
        self->setEventListener(nullptr);
        break;
    }
}

// The listener setters keep the script function: a function installs it as the
// handler of its kind (as registerSpineEventHandler does), nil removes the listener.
int setListener(lua_State* L, int kind, const char* method, const char* binding)
{
    auto* self = luaSelf<spine::SkeletonAnimation>(L, kAnimationType);
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaWrongArgCountError(L, LuaArgCountStyle::Method, kAnimationType, method, argc, 1);
    const int t = lua_type(L, 2);
    if (t != LUA_TFUNCTION && t != LUA_TNIL) return luaInvalidArgumentsError(L, binding);
    if (!self) return luaInvalidSelfError(L, binding);
    if (t == LUA_TNIL) {
        // Both halves go: the callback on the node and the record in the manager.
        // unregisterSpineEventHandler removes only the record.
        clearListener(self, kind);
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(self, handlerTypeOf(kind));
    } else {
        // The same id goes into the callback and into the manager; if they differed,
        // dispatchSpineEvent would never call the function.
        const int handler = sbindfix_store_function(L, 2);
        installListener(self, kind, handler);
        ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, handlerTypeOf(kind));
    }
    return luaReturnSelf(L, self, kAnimationType);
}

// Track listeners take a track entry, which scripts cannot give: the call always fails.
int setTrackListener(lua_State* L, const char* method, const char* binding)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaWrongArgCountError(L, LuaArgCountStyle::Method, kAnimationType, method, argc, 2);
    return luaInvalidArgumentsError(L, binding);
}

// Takes the function at index 2 and the kind at index 3. Nothing is returned to the script, so
// unlike the listener setters this call can't be chained.
int registerSpineEventHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kAnimationType, 0, &err) ||
        !sbindfix_check_function(L, 2, "LUA_FUNCTION", 0, &err) || !sbind_check_number(L, 3, 0, &err) ||
        !sbind_check_end(L, 4, &err)) {
        luaCheckFailedError(L, "registerSpineEventHandler", &err);
        return 0;
    }
    LuaSkeletonAnimation* self = selfOf(L);
    if (!self) return 0;
    int kind = -1;
    if (!luaIntegerArgument(L, 3, 2, "sp.SkeletonAnimation:registerSpineEventHandler", &kind)) return 0;
    // Refused before the function is stored, so a wrong kind neither keeps the function referenced
    // nor reaches the default case of installListener.
    if (kind < 0 || kind > 3) return 0;
    const int handler = sbindfix_store_function(L, 2);
    installListener(self, kind, handler);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, handlerTypeOf(kind));
    return 0;
}

// Removes the manager's record but leaves the callback on the node. When it fires again, the id it
// carries no longer matches and dispatchSpineEvent returns before calling the script.
int unregisterSpineEventHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, kAnimationType, 0, &err) || !sbind_check_number(L, 2, 0, &err) ||
        !sbind_check_end(L, 3, &err)) {
        luaCheckFailedError(L, "unregisterScriptHandler", &err);
        return 0;
    }
    LuaSkeletonAnimation* self = selfOf(L);
    if (!self) return 0;
    int n = 0;
    luaIntegerArgument(L, 2, 1, "sp.SkeletonAnimation:unregisterSpineEventHandler", &n);
    // 1, 2 and 3 select end, complete and event; all other numbers select start.
    const int kind = (n >= 1 && n <= 3) ? n : 0;
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(self, handlerTypeOf(kind));
    return 0;
}

int setBlendFunc(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "setBlendFunc");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "'setBlendFunc' has wrong number of arguments: %d, was expecting %d", argc, 2);
    const std::string fn = std::string(kAnimationType) + ":setBlendFunc";
    int src = 0, dst = 0;
    // Every argument is read, so each bad one is reported.
    bool ok = lua_to_int32(L, 2, &src, fn.c_str());
    ok &= lua_to_int32(L, 3, &dst, fn.c_str());
    if (ok) self->setBlendFunc(talp::BlendFunc{GLenum(src), GLenum(dst)});
    return 0;
}

int addAnimation(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "addAnimation");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3 && argc != 4)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "addAnimation", argc, 3);
    int track = 0;
    std::string name;
    bool loop = false;
    double delay = 0;
    // The results are joined with &=, which does not stop at the first failure, so each bad
    // argument is converted and reported in one call. If one is bad, the node is left untouched
    // and the script gets no value back.
    bool ok = lua_to_int32(L, 2, &track);
    ok &= lua_to_std_string(L, 3, &name);
    ok &= lua_to_boolean(L, 4, &loop);
    // The delay is optional: with three arguments it stays 0 and index 5 is not read.
    if (argc == 4) ok &= lua_to_number(L, 5, &delay);
    if (!ok) return 0;
    self->addAnimation(track, name, loop, float(delay));
    return returnSelf(L, self);
}

int setAnimation(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "setAnimation");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "setAnimation", argc, 3);
    int track = 0;
    std::string name;
    bool loop = false;
    bool ok = lua_to_int32(L, 2, &track);
    ok &= lua_to_std_string(L, 3, &name);
    ok &= lua_to_boolean(L, 4, &loop);
    if (!ok) return 0;
    // May fire listeners and with them script code, which is why self is pushed again below
    // instead of reusing index 1.
    self->setAnimation(track, name, loop);
    return returnSelf(L, self);
}

int setAttachment(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "setAttachment");
    if (lua_gettop(L) < 2) return 0;
    if (!isText(L, 2)) {
        sbind_raise_error(L, "sp.SkeletonAnimation:setAttachment arg 1 must string", nullptr);
        return 0;
    }
    const std::string slot = textAt(L, 2);
    // A nil or missing attachment becomes an empty name. Reading index 3 is allowed even with two
    // values on the stack, since lua_type answers "none" past the top.
    const std::string attachment = isText(L, 3) ? textAt(L, 3) : std::string();
    self->setAttachment(slot, attachment);
    return returnSelf(L, self);
}

// Raises through luaL_error, which does not return, so callers can ignore the result and carry on
// as if the count were right.
int checkOneArgument(lua_State* L, const char* method)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", method, argc, 1);
    return 0;
}

// Expects the table on top of the stack. After the two pushes it sits at -3, and lua_rawset pops
// key and value, leaving the table on top for the next field.
void setNumberField(lua_State* L, const char* key, double v)
{
    lua_pushstring(L, key);
    lua_pushnumber(L, v);
    lua_rawset(L, -3);
}

// Answers a table of four numbers copied from the bone at this moment; it does not follow the bone
// as the animation moves on. An unknown name gives nil.
int findBone(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "findBone");
    checkOneArgument(L, "findBone");
    if (!isText(L, 2)) {
        sbind_raise_error(L, "sp.SkeletonAnimation:findBone arg 1 must string", nullptr);
        return 0;
    }
    const spine::Bone* bone = self->findBone(textAt(L, 2));
    if (!bone) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    setNumberField(L, "worldX", bone->worldX);
    setNumberField(L, "worldY", bone->worldY);
    setNumberField(L, "worldSignX", bone->worldSignX);
    setNumberField(L, "worldSignY", bone->worldSignY);
    return 1;
}

// Answers the attachment's size and its outline as a list of points, computed for the slot's
// current pose. An unknown slot and a slot with nothing attached both give nil.
int findSlot(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "findSlot");
    checkOneArgument(L, "findSlot");
    std::string name;
    if (!luaToldArgument(L, lua_to_std_string(L, 2, &name, "sp.SkeletonAnimation:findSlot"),
                         "sp.SkeletonAnimation:findSlot", 1, 2, "string"))
        return 0;
    const spine::Slot* slot = self->findSlot(name);
    if (!slot || !slot->attachment) {
        lua_pushnil(L);
        return 1;
    }
    const float sx = self->getScaleX(), sy = self->getScaleY();
    std::vector<float> world;
    float width = 0, height = 0;
    const spine::Attachment* att = slot->attachment;
    // The type field decides which class the attachment is cast to, so a cast may stand only under
    // its own test.
    if (att->type == spine::AttachmentType::Mesh) {
        const auto* m = static_cast<const spine::MeshAttachment*>(att);
        // Sized from the mesh, however many vertices it has.
        world.resize(size_t(m->worldVerticesLength()));
        m->computeWorldVertices(*slot, world.data());
        width = m->width;
        height = m->height;
    } else if (att->type == spine::AttachmentType::Region) {
        const auto* r = static_cast<const spine::RegionAttachment*>(att);
        // A region is a quad: four corners with x and y each make 8 floats.
        world.resize(8);
        r->computeWorldVertices(slot->bone, world.data());
        width = r->width;
        height = r->height;
    } else {
        // Raised before the result table is begun, so a kind with no outline handled here gives an
        // error rather than a table without points.
        return luaL_error(L, "findSlot unsupport attachment type");
    }
    lua_newtable(L);
    // The size is the attachment's own; only the points below are multiplied by the node's scale.
    setNumberField(L, "attachmentWidth", width);
    setNumberField(L, "attachmentHeight", height);
    lua_pushstring(L, "points");
    lua_newtable(L);
    // The floats are x and y pairs and Lua lists start at 1: i = 0, 2, 4, 6 fill entries 1 to 4
    // for a region. Testing i + 1 rather than size - 1 keeps an empty vector from wrapping around.
    for (size_t i = 0; i + 1 < world.size(); i += 2) {
        lua_newtable(L);
        setNumberField(L, "x", sx * world[i]);
        setNumberField(L, "y", sy * world[i + 1]);
        // The new point is on top and the points list just below it at -2; the call pops the
        // point.
        lua_rawseti(L, -2, int(i / 2 + 1));
    }
    // Now the list is on top, its key "points" below it and the result table at -3.
    lua_rawset(L, -3);
    return 1;
}

int setFlipped(lua_State* L, const char* method, bool x)
{
    LuaSkeletonAnimation* self = requireSelf(L, method);
    checkOneArgument(L, method);
    // Lua's notion of truth applies: only false and nil are false, so passing 0 flips the node.
    const bool flip = lua_toboolean(L, 2) != 0;
    if (x)
        self->setFlippedX(flip);
    else
        self->setFlippedY(flip);
    return 0;
}

int setFlippedX(lua_State* L)
{
    return setFlipped(L, "setFlippedX", true);
}

int setFlippedY(lua_State* L)
{
    return setFlipped(L, "setFlippedY", false);
}

int findAnimation(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "findAnimation");
    checkOneArgument(L, "findAnimation");
    const spine::Skeleton* skeleton = self->getSkeleton();
    // An argument that is not text, a node without a skeleton and an unknown name all answer
    // false; no error is raised for them.
    const bool found = isText(L, 2) && skeleton && skeleton->data.findAnimation(textAt(L, 2)) != nullptr;
    lua_pushboolean(L, found);
    return 1;
}

int getBoundingBox(lua_State* L)
{
    LuaSkeletonAnimation* self = requireSelf(L, "getBoundingBox");
    rect_to_lua(L, self->getBoundingBox());
    return 1;
}

// ---- sp.SkeletonData ----

int collectSkeletonData(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
    auto* data = static_cast<spine::SkeletonResource*>(*static_cast<void**>(lua_touserdata(L, 1)));
    // Animations made from the data hold their own references.
    if (data) data->release();
    return 0;
}

int createSkeletonData(lua_State* L)
{
    const int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "'create' function of SkeletonData has wrong number of arguments: %d, was expecting %d",
                          argc, 2);
    if (!isText(L, 2) || !isText(L, 3)) return luaL_error(L, "sp.SkeletonData:create: the paths must be strings");
    // Always loaded at scale 1, as only the two paths can be given. A failed load answers nil,
    // which scripts can test.
    spine::SkeletonResource* data = spine::SkeletonResource::load(textAt(L, 2), textAt(L, 3), 1.0f);
    if (!data) {
        lua_pushnil(L);
        return 1;
    }
    // The userdata's own reference, taken before the push. Marking the userdata as owned below is
    // what makes the collector run and release it again.
    data->retain();
    sbind_push_object(L, data, kDataType);
    sbind_own_object(L, lua_gettop(L));
    return 1;
}

} // namespace

// ---- hand-written functions of the generated classes ----

// The skeleton has no script form: the call answers the renderer itself.
int lua_talp_spine_SkeletonRenderer_getSkeleton(lua_State* L)
{
    const char* binding = "lua_talp_spine_SkeletonRenderer_getSkeleton";
    auto* self = luaSelf<spine::SkeletonRenderer>(L, "sp.SkeletonRenderer");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaWrongArgCountError(L, LuaArgCountStyle::Method, "sp.SkeletonRenderer", "getSkeleton", argc, 0);
    if (!self) return luaInvalidSelfError(L, binding);
    self->getSkeleton();
    // Cuts off everything above self, so that index 1 is the value returned.
    lua_settop(L, 1);
    return 1;
}

// Answers self whether or not both animations exist, so calls can be chained.
int lua_talp_spine_SkeletonAnimation_setMix(lua_State* L)
{
    const char* binding = "lua_talp_spine_SkeletonAnimation_setMix";
    auto* self = luaSelf<spine::SkeletonAnimation>(L, kAnimationType);
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return luaWrongArgCountError(L, LuaArgCountStyle::Method, kAnimationType, "setMix", argc, 3);
    std::string from, to;
    double duration = 0;
    // Joined with &&, so conversion stops at the first bad argument, unlike the &= in
    // addAnimation. The mix is set only after all three were read and self was found.
    bool ok = lua_to_std_string(L, 2, &from, binding);
    ok = ok && lua_to_std_string(L, 3, &to, binding);
    ok = ok && lua_to_number(L, 4, &duration, binding);
    if (!ok) return luaInvalidArgumentsError(L, binding);
    if (!self) return luaInvalidSelfError(L, binding);
    self->setMix(from, to, float(duration));
    return luaReturnSelf(L, self, kAnimationType);
}

int lua_talp_spine_SkeletonAnimation_setStartListener(lua_State* L)
{
    return setListener(L, 0, "setStartListener", "lua_talp_spine_SkeletonAnimation_setStartListener");
}

int lua_talp_spine_SkeletonAnimation_setEndListener(lua_State* L)
{
    return setListener(L, 1, "setEndListener", "lua_talp_spine_SkeletonAnimation_setEndListener");
}

int lua_talp_spine_SkeletonAnimation_setCompleteListener(lua_State* L)
{
    return setListener(L, 2, "setCompleteListener", "lua_talp_spine_SkeletonAnimation_setCompleteListener");
}

int lua_talp_spine_SkeletonAnimation_setEventListener(lua_State* L)
{
    return setListener(L, 3, "setEventListener", "lua_talp_spine_SkeletonAnimation_setEventListener");
}

int lua_talp_spine_SkeletonAnimation_setTrackStartListener(lua_State* L)
{
    return setTrackListener(L, "setTrackStartListener", "lua_talp_spine_SkeletonAnimation_setTrackStartListener");
}

int lua_talp_spine_SkeletonAnimation_setTrackEndListener(lua_State* L)
{
    return setTrackListener(L, "setTrackEndListener", "lua_talp_spine_SkeletonAnimation_setTrackEndListener");
}

int lua_talp_spine_SkeletonAnimation_setTrackCompleteListener(lua_State* L)
{
    return setTrackListener(L, "setTrackCompleteListener", "lua_talp_spine_SkeletonAnimation_setTrackCompleteListener");
}

int lua_talp_spine_SkeletonAnimation_setTrackEventListener(lua_State* L)
{
    return setTrackListener(L, "setTrackEventListener", "lua_talp_spine_SkeletonAnimation_setTrackEventListener");
}

// Adds the functions above to the class table that must already be in the registry under the type
// name. An entry of the same name is replaced, so these take the place of generated ones. Without
// the table no function is added, but the type names are still recorded.
int openSpineHandlerBindings(lua_State* L)
{
    lua_pushstring(L, kAnimationType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        static const luaL_Reg functions[] = {
            {"create", create},
            {"registerSpineEventHandler", registerSpineEventHandler},
            {"unregisterSpineEventHandler", unregisterSpineEventHandler},
            {"setBlendFunc", setBlendFunc},
            {"addAnimation", addAnimation},
            {"setAnimation", setAnimation},
            {"setAttachment", setAttachment},
            {"findBone", findBone},
            {"findSlot", findSlot},
            {"setFlippedX", setFlippedX},
            {"setFlippedY", setFlippedY},
            {"findAnimation", findAnimation},
            {"getBoundingBox", getBoundingBox},
        };
        for (const auto& f : functions) {
            lua_pushstring(L, f.name);
            lua_pushcfunction(L, f.func);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
    // Uses the typeid name of the derived class, since that is the class create makes; its base
    // class has a different name.
    mapTypes(typeid(LuaSkeletonAnimation).name(), "SkeletonAnimation", kAnimationType);
    return 0;
}

// Declares the class inside the sp module. Both enters are matched by a leave, and create is added
// while the class table is the current one.
int openSkeletonDataBindings(lua_State* L)
{
    sbind_open_runtime(L);
    sbind_open_module(L, "sp", 0);
    sbind_enter_module(L, "sp");
    sbind_declare_usertype(L, kDataType);
    // Naming collectSkeletonData here makes it the collector of the userdata that
    // createSkeletonData marks as owned.
    sbind_declare_class(L, "SkeletonData", kDataType, "", collectSkeletonData);
    sbind_enter_module(L, "SkeletonData");
    sbind_add_function(L, "create", createSkeletonData);
    sbind_leave_module(L);
    // The native name is written out because the C++ class here is spine::SkeletonResource, whose
    // typeid name would not give this key.
    mapTypes("14spSkeletonData", "SkeletonData", kDataType);
    sbind_leave_module(L);
    return 0;
}

// Puts the global table on the stack as the place to register in, and removes it again afterwards.
// The order of the three calls matters: openSpineHandlerBindings looks up the sp.SkeletonAnimation
// table and adds nothing if it is not there yet.
int openSpineBindings(lua_State* L)
{
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        openSpineGeneratedBindings(L);
        openSpineHandlerBindings(L);
        openSkeletonDataBindings(L);
    }
    lua_pop(L, 1);
    return 1;
}
