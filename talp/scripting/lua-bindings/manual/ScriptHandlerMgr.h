// Which script handler id serves which kind of callback of a native object, so
// that dispatchers can find an object's handler and every id is released when
// the object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>
#include <utility>
#include <vector>

namespace talp {

class ScriptHandlerMgr
{
public:
    // Fixed numbers: scripts pass them as plain numbers.
    enum class HandlerType : int
    {
        NODE = 0,
        MENU_CLICKED = 1,
        CALLFUNC = 2,
        SCHEDULE = 3,
        TOUCHES = 4,
        KEYPAD = 5,
        ACCELEROMETER = 6,

        CONTROL_TOUCH_DOWN = 7,
        CONTROL_TOUCH_DRAG_INSIDE,
        CONTROL_TOUCH_DRAG_OUTSIDE,
        CONTROL_TOUCH_DRAG_ENTER,
        CONTROL_TOUCH_DRAG_EXIT,
        CONTROL_TOUCH_UP_INSIDE,
        CONTROL_TOUCH_UP_OUTSIDE,
        CONTROL_TOUCH_CANCEL,
        CONTROL_VALUE_CHANGED = 15,

        WEBSOCKET_OPEN = 16,
        WEBSOCKET_MESSAGE,
        WEBSOCKET_CLOSE,
        WEBSOCKET_ERROR = 19,

        GL_NODE_DRAW = 20,

        SCROLLVIEW_SCROLL = 21,
        SCROLLVIEW_ZOOM = 22,

        TABLECELL_TOUCHED = 23,
        TABLECELL_HIGHLIGHT,
        TABLECELL_UNHIGHLIGHT,
        TABLECELL_WILL_RECYCLE = 26,
        TABLECELL_SIZE_FOR_INDEX = 27,
        TABLECELL_AT_INDEX = 28,
        TABLEVIEW_NUMS_OF_CELLS = 29,

        XMLHTTPREQUEST_READY_STATE_CHANGE = 30,

        ASSETSMANAGER_PROGRESS = 31,
        ASSETSMANAGER_SUCCESS = 32,
        ASSETSMANAGER_ERROR = 33,

        ARMATURE_EVENT = 35,

        EVENT_ACC = 36,
        EVENT_CUSTOM = 37,
        EVENT_KEYBOARD_PRESSED = 38,
        EVENT_KEYBOARD_RELEASED = 39,
        EVENT_TOUCH_BEGAN = 40,
        EVENT_TOUCH_MOVED,
        EVENT_TOUCH_ENDED,
        EVENT_TOUCH_CANCELLED = 43,
        EVENT_TOUCHES_BEGAN = 44,
        EVENT_TOUCHES_MOVED,
        EVENT_TOUCHES_ENDED,
        EVENT_TOUCHES_CANCELLED = 47,
        EVENT_MOUSE_DOWN = 48,
        EVENT_MOUSE_UP,
        EVENT_MOUSE_MOVE,
        EVENT_MOUSE_SCROLL = 51,

        EVENT_PHYSICS_CONTACT_BEGIN = 53,
        EVENT_PHYSICS_CONTACT_PRESOLVE,
        EVENT_PHYSICS_CONTACT_POSTSOLVE,
        EVENT_PHYSICS_CONTACT_SEPARATE = 56,
        EVENT_FOCUS = 57,

        EVENT_SPINE_ANIMATION_START = 64,
        EVENT_SPINE_ANIMATION_END,
        EVENT_SPINE_ANIMATION_COMPLETE,
        EVENT_SPINE_ANIMATION_EVENT = 67,

        EVENT_CUSTOM_BEGAN = 10000,
    };

    typedef int Handler;
    typedef std::pair<HandlerType, Handler> HandlerPair;
    typedef std::vector<HandlerPair> VecHandlerPairs;

    // Looked up on every node event. Open addressing over the pointer with a multiplicative
    // hash: a prime-modulo hash map spent most of each lookup in its division.
    class MapObjectHandlers
    {
    public:
        VecHandlerPairs* find(const void* object)
        {
            if (_count == 0) return nullptr;
            Slot& slot = _slots[slotOf(object)];
            return slot.object ? &slot.list : nullptr;
        }
        const VecHandlerPairs* find(const void* object) const
        {
            return const_cast<MapObjectHandlers*>(this)->find(object);
        }
        VecHandlerPairs& operator[](void* object);
        void erase(const void* object);
        size_t size() const { return _count; }

    private:
        struct Slot
        {
            void* object = nullptr;
            VecHandlerPairs list;
        };
        // Fibonacci hashing: the top bits of the product spread aligned pointers evenly.
        size_t home(const void* object) const
        {
            return size_t((uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull) >> _shift);
        }
        // The slot holding the object, or the empty slot where it would go; never full.
        size_t slotOf(const void* object) const
        {
            size_t mask = _slots.size() - 1;
            size_t i = home(object);
            while (_slots[i].object && _slots[i].object != object)
                i = (i + 1) & mask;
            return i;
        }
        void grow();

        std::vector<Slot> _slots;
        size_t _count = 0;
        unsigned _shift = 64;
    };

    static ScriptHandlerMgr* getInstance();

    virtual ~ScriptHandlerMgr();

    // Replaces (and releases) a handler of the same kind registered before.
    void registerScriptHandler(void* object, int handler, HandlerType handlerType);
    void unregisterScriptHandler(void* object, HandlerType handlerType);
    void removeObjectAllHandlers(void* object);
    int findObjectHandler(void* object, HandlerType handlerType) const
    {
        const VecHandlerPairs* list = object ? _mapObjectHandlers.find(object) : nullptr;
        if (!list) return 0;
        for (const auto& p : *list)
            if (p.first == handlerType) return p.second;
        return 0;
    }
    // A new per-object kind, always above every built-in kind.
    HandlerType addCustomTypeHandler(void* object, int handler);

private:
    ScriptHandlerMgr() = default;

    MapObjectHandlers _mapObjectHandlers;
};

} // namespace talp

// Script bindings of the manager ("ScriptHandlerMgr" in the global table).
int registerScriptHandlerMgr(lua_State* L);
