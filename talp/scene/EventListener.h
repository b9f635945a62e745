// Base of the listeners that the event dispatcher stores by listener id and calls.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>

#include "talp/foundation/Ref.h"

namespace talp {

class Event;
class Node;

class EventListener : public Ref
{
public:
    enum class Type
    {
        UNKNOWN = 0,
        TOUCH_ONE_BY_ONE = 1,
        TOUCH_ALL_AT_ONCE = 2,
        KEYBOARD = 3,
        MOUSE = 4,
        ACCELERATION = 5,
        FOCUS = 6,
        GAME_CONTROLLER = 7,
        CUSTOM = 8,
    };

    typedef std::string ListenerID;

    ~EventListener() override;

    bool init(Type t, const ListenerID& listenerID, const std::function<void(Event*)>& callback);

    // False keeps the listener from being registered.
    virtual bool checkAvailable() = 0;
    virtual EventListener* clone() = 0;

    // The user switch; disabled listeners are skipped.
    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    Type getType() const { return _type; }
    const ListenerID& getListenerID() const { return _listenerID; }

    // Kept by the dispatcher.
    void setPaused(bool paused) { _paused = paused; }
    bool isPaused() const { return _paused; }
    void setRegistered(bool registered) { _isRegistered = registered; }
    bool isRegistered() const { return _isRegistered; }
    void setFixedPriority(int fixedPriority) { _fixedPriority = fixedPriority; }
    int getFixedPriority() const { return _fixedPriority; }
    void setAssociatedNode(Node* node) { _node = node; }
    Node* getAssociatedNode() const { return _node; }

    const std::function<void(Event*)>& getCallback() const { return _onEvent; }

    // Listeners come from slabs of their own, so those made together lie together: a touch
    // dispatch walks every listener of its type, and scattered ones cost a cache miss each.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;

protected:
    EventListener();

    std::function<void(Event*)> _onEvent;
    Type _type = Type::UNKNOWN;
    ListenerID _listenerID;
    bool _isRegistered = false;
    int _fixedPriority = 0;
    Node* _node = nullptr;
    bool _paused = true;
    bool _isEnabled = true;
    // Where the dispatcher holds the listener in its group, so removal finds it at once.
    size_t _dispatchSlot = 0;

    friend class EventDispatcher;
};

} // namespace talp
