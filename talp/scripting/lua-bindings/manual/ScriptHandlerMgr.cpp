/*
 * Keeps a list of callback kinds and script handler ids for each native object, and exposes the
 * manager to Lua. The lists sit in an open-addressed table keyed by the object's pointer, where a
 * null pointer marks a free slot. Whenever an id is dropped, it leaves the table first and is
 * handed to the script engine afterwards, because that release can lead back into the manager. The
 * Lua functions check their arguments, unwrap the native pointers and forward to the singleton's
 * methods.
 */
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include "talp/foundation/Ref.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "talp/scripting/lua-bindings/manual/sbindfix.h"

#include <algorithm>

namespace talp {

namespace {

ScriptHandlerMgr* s_handlerManager = nullptr;

// Without a script engine there is nobody to tell, so the id is just forgotten.
void releaseHandler(int handler)
{
    if (ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine()) engine->removeScriptHandler(handler);
}

} // namespace

// Finds the object's list or inserts an empty one. The object must not be null, and the reference
// points into the slot array, so it holds only until the next insertion or erase. With 16 slots
// the ninth object triggers growth, since 9 * 2 exceeds 16; the slot is looked up after that
// because growing moves entries.
ScriptHandlerMgr::VecHandlerPairs& ScriptHandlerMgr::MapObjectHandlers::operator[](void* object)
{
    if (VecHandlerPairs* list = find(object)) return *list;
    // At most half full, so probes stay short.
    if ((_count + 1) * 2 > _slots.size()) grow();
    Slot& slot = _slots[slotOf(object)];
    slot.object = object;
    ++_count;
    return slot.list;
}

void ScriptHandlerMgr::MapObjectHandlers::grow()
{
    std::vector<Slot> old = std::move(_slots);
    // The size must stay a power of two, because probing wraps with size - 1 as a bit mask.
    size_t size = old.empty() ? 16 : old.size() * 2;
    _slots = std::vector<Slot>(size);
    // Leaves as many top hash bits as the size needs: 16 slots give a shift of 60 and home slots 0
    // to 15, 32 slots give 59.
    _shift = 64;
    for (size_t s = size; s > 1; s >>= 1)
        --_shift;
    // Every entry is placed anew, as its home slot depends on the shift. The number of objects
    // does not change, so _count is left alone.
    for (Slot& slot : old) {
        if (!slot.object) continue;
        Slot& to = _slots[slotOf(slot.object)];
        to.object = slot.object;
        to.list = std::move(slot.list);
    }
}

// Drops the object's list without releasing the ids in it; that is the caller's job.
void ScriptHandlerMgr::MapObjectHandlers::erase(const void* object)
{
    // Before the first insertion there are no slots, and the mask below would wrap around.
    if (_count == 0) return;
    size_t mask = _slots.size() - 1;
    size_t hole = slotOf(object);
    if (!_slots[hole].object) return;
    // Backward shift: later entries of the same probe run move up, so no tombstones are needed.
    for (size_t i = (hole + 1) & mask; _slots[i].object; i = (i + 1) & mask) {
        // Distances are taken modulo the table size, so runs that wrap work too. With 16 slots, an
        // entry in slot 1 whose home is 15 has distance 2, the hole at 0 has distance 1, and the
        // entry moves. An entry already in its home slot has distance 0 and stays, or lookups
        // would miss it.
        size_t want = home(_slots[i].object);
        // The entry may fill the hole when the hole lies on its way from its home slot.
        if (((i - want) & mask) >= ((i - hole) & mask)) {
            _slots[hole].object = _slots[i].object;
            _slots[hole].list = std::move(_slots[i].list);
            hole = i;
        }
    }
    // The hole has now travelled to the last entry moved, or is still the erased one; clearing it
    // ends the probe run there.
    _slots[hole].object = nullptr;
    _slots[hole].list = VecHandlerPairs();
    --_count;
}

ScriptHandlerMgr* ScriptHandlerMgr::getInstance()
{
    if (!s_handlerManager) s_handlerManager = new ScriptHandlerMgr();
    return s_handlerManager;
}

ScriptHandlerMgr::~ScriptHandlerMgr() = default;

void ScriptHandlerMgr::registerScriptHandler(void* object, int handler, HandlerType handlerType)
{
    if (!object) return;
    // Keeps one entry per kind. This comes before the list is looked up, since releasing the old
    // id may change the table and leave a reference dangling.
    unregisterScriptHandler(object, handlerType);
    _mapObjectHandlers[object].emplace_back(handlerType, handler);
}

void ScriptHandlerMgr::unregisterScriptHandler(void* object, HandlerType handlerType)
{
    if (!object) return;
    VecHandlerPairs* found = _mapObjectHandlers.find(object);
    if (!found) return;
    auto& list = *found;
    auto entry = std::find_if(list.begin(), list.end(), [&](const HandlerPair& p) { return p.first == handlerType; });
    if (entry == list.end()) return;
    // The id is copied because erasing invalidates the iterator. A list that becomes empty keeps
    // its slot until removeObjectAllHandlers is called.
    int handler = entry->second;
    list.erase(entry);
    releaseHandler(handler);
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object)
{
    if (!object) return;
    VecHandlerPairs* found = _mapObjectHandlers.find(object);
    if (!found) return;
    // Taken out first: releasing may destroy objects that come back here.
    VecHandlerPairs list = std::move(*found);
    // The slot is looked up again by object; found must not be used after this, as the shift may
    // have put another object's list there.
    _mapObjectHandlers.erase(object);
    for (const auto& p : list)
        releaseHandler(p.second);
}

// The first custom kind of an object is 10000; with 10000 and 10001 present the next is 10002. If
// 10001 is then unregistered, it is handed out again, so a kind identifies a handler only while
// that handler is registered.
ScriptHandlerMgr::HandlerType ScriptHandlerMgr::addCustomTypeHandler(void* object, int handler)
{
    // Counting on from the object's last entry would hand out built-in kinds (a node whose
    // last entry is kind 0 would get 1, the menu kind); custom kinds stay above them all.
    int next = int(HandlerType::EVENT_CUSTOM_BEGAN);
    auto& list = _mapObjectHandlers[object];
    for (const auto& p : list)
        next = std::max(next, int(p.first) + 1);
    HandlerType type = HandlerType(next);
    list.emplace_back(type, handler);
    return type;
}

} // namespace talp

using talp::ScriptHandlerMgr;

namespace {

ScriptHandlerMgr* selfOf(lua_State* L)
{
    return static_cast<ScriptHandlerMgr*>(sbind_to_object(L, 1, nullptr));
}

int lua_ScriptHandlerMgr_getInstance(lua_State* L)
{
    SbindCheckError err;
    // The checks stop at the first failure, so err describes that one.
    if (!sbind_check_class_table(L, 1, "ScriptHandlerMgr", 0, &err) || !sbind_check_noarg(L, 2, &err))
        return luaCheckFailedError(L, "getInstance", &err);
    sbind_push_object(L, ScriptHandlerMgr::getInstance(), "ScriptHandlerMgr");
    return 1;
}

int lua_ScriptHandlerMgr_registerScriptHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, "ScriptHandlerMgr", 0, &err) || !sbind_check_usertype(L, 2, "tp.Ref", 0, &err) ||
        !sbindfix_check_function(L, 3, "LUA_FUNCTION", 0, &err) || !sbind_check_number(L, 4, 0, &err) ||
        !sbind_check_noarg(L, 5, &err))
        return luaCheckFailedError(L, "registerScriptHandler", &err);
    ScriptHandlerMgr* self = selfOf(L);
    auto* object = static_cast<talp::Ref*>(sbind_to_object(L, 2, nullptr));
    if (!self) {
        sbind_raise_error(
            L, "invalid 'scriptHanlderMgr' in function 'sbind_Talp_ScriptHandlerMgr_registerScriptHandler00'", nullptr);
        return 0;
    }
    // Without an object the function would be stored for nobody and never released.
    if (!object) return 0;
    int kind = 0;
    lua_to_int32(L, 4, &kind);
    // The function is stored only once both objects are known to exist, because from here on the
    // manager has to release the id.
    int handler = sbindfix_store_function(L, 3);
    // The number is cast without a range check, which lets kinds from addCustomTypeHandler through
    // as well.
    self->registerScriptHandler(object, handler, ScriptHandlerMgr::HandlerType(kind));
    return 0;
}

int lua_ScriptHandlerMgr_unregisterScriptHandler(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, "ScriptHandlerMgr", 0, &err) || !sbind_check_usertype(L, 2, "tp.Ref", 0, &err) ||
        !sbind_check_number(L, 3, 0, &err) || !sbind_check_noarg(L, 4, &err))
        return luaCheckFailedError(L, "unregisterScriptHandler", &err);
    ScriptHandlerMgr* self = selfOf(L);
    auto* object = static_cast<talp::Ref*>(sbind_to_object(L, 2, nullptr));
    if (!self) {
        sbind_raise_error(
            L, "invalid 'scriptHanlderMgr' in function 'sbind_Talp_ScriptHandlerMgr_unregisterScriptHandler00'",
            nullptr);
        return 0;
    }
    int kind = 0;
    lua_to_int32(L, 3, &kind);
    // A null object needs no test here, since the manager ignores it and no function has been
    // stored.
    self->unregisterScriptHandler(object, ScriptHandlerMgr::HandlerType(kind));
    return 0;
}

int lua_ScriptHandlerMgr_removeObjectAllHandlers(lua_State* L)
{
    SbindCheckError err;
    if (!sbind_check_usertype(L, 1, "ScriptHandlerMgr", 0, &err) || !sbind_check_usertype(L, 2, "tp.Ref", 0, &err) ||
        !sbind_check_noarg(L, 3, &err))
        return luaCheckFailedError(L, "removeObjectAllHandlers", &err);
    ScriptHandlerMgr* self = selfOf(L);
    auto* object = static_cast<talp::Ref*>(sbind_to_object(L, 2, nullptr));
    if (!self) {
        sbind_raise_error(
            L, "invalid 'scriptHanlderMgr' in function 'sbind_Talp_ScriptHandlerMgr_removeObjectAllHandlers00'",
            nullptr);
        return 0;
    }
    self->removeObjectAllHandlers(object);
    return 0;
}

} // namespace

int registerScriptHandlerMgr(lua_State* L)
{
    if (!L) return 0;
    sbind_open_runtime(L);
    sbind_declare_usertype(L, "ScheduleHandlerDelegate");
    sbind_declare_usertype(L, "ScriptHandlerMgr");
    // The global table stays on the stack as the place the module calls work in. The two leave
    // calls match the two enter calls, and the final pop removes this table.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    sbind_open_module(L, nullptr, 0);
    sbind_enter_module(L, nullptr);
    sbind_declare_class(L, "ScriptHandlerMgr", "ScriptHandlerMgr", "", nullptr);
    sbind_enter_module(L, "ScriptHandlerMgr");
    sbind_add_function(L, "getInstance", lua_ScriptHandlerMgr_getInstance);
    sbind_add_function(L, "registerScriptHandler", lua_ScriptHandlerMgr_registerScriptHandler);
    sbind_add_function(L, "unregisterScriptHandler", lua_ScriptHandlerMgr_unregisterScriptHandler);
    sbind_add_function(L, "removeObjectAllHandlers", lua_ScriptHandlerMgr_removeObjectAllHandlers);
    sbind_leave_module(L);
    sbind_leave_module(L);
    lua_pop(L, 1);
    return 0;
}
