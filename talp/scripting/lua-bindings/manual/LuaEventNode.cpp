/*
 * Sends every touch callback, in both phases, down one path: prepareCall lays out the Lua function
 * and its first two arguments, the execute method adds an event table as the third, and finishCall
 * runs the call and reads the answer. These steps share the engine's Lua stack, so they must run
 * in that order with nothing else pushed between them. The lookup and host are file-wide, serving
 * all proxies, and a missing one turns the work that needs it into a no-op or a null or false
 * result.
 */
#include "talp/scripting/lua-bindings/manual/LuaEventNode.h"

#include "talp/scene/Director.h"
#include "talp/scene/Node.h"
#include "talp/scene/Touch.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"

#include <cstdio>
#include <new>

namespace talp {

namespace {

LuaEventNodeLookup s_proxyLookup = nullptr;
LuaEventNodeHost s_proxyHost;

// The names stand in the order of LuaTouchEventKind, so a new kind needs its name at the same
// index and a wider range check. Kind 3 gives "cancelled"; 6 or -1 gives an empty string.
const char* kindName(int kind)
{
    static const char* const names[] = {"began", "moved", "ended", "cancelled", "added", "removed"};
    return kind >= 0 && kind <= 5 ? names[kind] : "";
}

const char* propagationPhaseName(int phase)
{
    return phase == kLuaTouchPhaseCapturing ? "capturing" : "targeting";
}

// Adds the current and previous positions of the touch, both converted from view to GL coordinates
// so that scripts can subtract one from the other to get the movement.
void putLocation(LuaValueDict& dict, Touch* touch)
{
    Director* director = Director::getInstance();
    Vec2 pt = director->convertToGL(touch->getLocationInView());
    Vec2 prev = director->convertToGL(touch->getPreviousLocationInView());
    dict["x"] = LuaValue::floatValue(pt.x);
    dict["y"] = LuaValue::floatValue(pt.y);
    dict["prevX"] = LuaValue::floatValue(prev.x);
    dict["prevY"] = LuaValue::floatValue(prev.y);
}

LuaStack* engineStack()
{
    return s_proxyHost.scriptStack ? s_proxyHost.scriptStack() : nullptr;
}

} // namespace

void LuaEventNode::setLookup(LuaEventNodeLookup lookup)
{
    s_proxyLookup = lookup;
}

void LuaEventNode::setHost(const LuaEventNodeHost& host)
{
    s_proxyHost = host;
}

// The proxy comes back autoreleased, or null when allocation fails; a caller that wants to keep it
// must retain it.
LuaEventNode* LuaEventNode::create(Node* node)
{
    auto* proxy = new (std::nothrow) LuaEventNode(node);
    if (proxy) proxy->autorelease();
    return proxy;
}

// The node is held as a plain pointer without a retain, so detachNode has to be called before the
// node dies. The id is copied here and stays readable after that; a null node gives 0.
LuaEventNode::LuaEventNode(Node* node) : _node(node), _nodeId(node ? node->id : 0) {}

LuaEventNode::~LuaEventNode() = default;

// Finds the nearest ancestor that has a proxy, passing over those without one. With nodes A > B >
// C and proxies on A and C only, C's parent proxy is A's.
LuaEventNode* LuaEventNode::getParent()
{
    if (!_node || !s_proxyLookup) return nullptr;
    for (Node* p = _node->getParent(); p; p = p->getParent()) {
        if (LuaEventNode* proxy = s_proxyLookup(p)) return proxy;
    }
    return nullptr;
}

bool LuaEventNode::isVisible() const
{
    if (!_node) return false;
    // One hidden ancestor is enough to make the proxy count as invisible, even when its own node
    // is shown.
    for (const Node* n = _node; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

bool LuaEventNode::isRunning() const
{
    return _node && _node->isRunning();
}

void LuaEventNode::registerWithTouchManager()
{
    if (s_proxyHost.addTouchable) s_proxyHost.addTouchable(this);
}

void LuaEventNode::unregisterWithTouchManager()
{
    if (s_proxyHost.removeTouchable) s_proxyHost.removeTouchable(this);
}

bool LuaEventNode::isTouchEnabled() const
{
    return _node && _touchEnabled;
}

void LuaEventNode::setTouchEnabled(bool enabled)
{
    // Setting the same value again must not list the proxy twice with the touch manager. The raw
    // flag is compared, not isTouchEnabled, so touch can still be switched off and the proxy
    // unlisted after the node is detached.
    if (enabled == _touchEnabled) return;
    _touchEnabled = enabled;
    if (enabled)
        registerWithTouchManager();
    else
        unregisterWithTouchManager();
}

void LuaEventNode::setTouchMode(int mode)
{
    if (mode == _touchMode) return;
    _touchMode = mode;
    // An enabled proxy is taken off the touch manager's list and added again; the new mode is
    // already stored by then, so the second registration sees it.
    if (_touchEnabled) {
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

bool LuaEventNode::onTouchCaptureBegan(Touch* touch, LuaEventNode*)
{
    return executeTouchHandler(kLuaTouchBegan, touch, kLuaTouchPhaseCapturing);
}

bool LuaEventNode::onTouchCaptureMoved(Touch* touch, LuaEventNode*)
{
    return executeTouchHandler(kLuaTouchMoved, touch, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchCaptureEnded(Touch* touch, LuaEventNode*)
{
    executeTouchHandler(kLuaTouchEnded, touch, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchCaptureCancelled(Touch* touch, LuaEventNode*)
{
    executeTouchHandler(kLuaTouchCancelled, touch, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchesCaptureBegan(const std::vector<Touch*>& touches, LuaEventNode*)
{
    executeTouchesHandler(kLuaTouchBegan, touches, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchesCaptureMoved(const std::vector<Touch*>& touches, LuaEventNode*)
{
    executeTouchesHandler(kLuaTouchMoved, touches, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchesCaptureEnded(const std::vector<Touch*>& touches, LuaEventNode*)
{
    executeTouchesHandler(kLuaTouchEnded, touches, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchesCaptureCancelled(const std::vector<Touch*>& touches, LuaEventNode*)
{
    executeTouchesHandler(kLuaTouchCancelled, touches, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchesCaptureAdded(const std::vector<Touch*>& touches, LuaEventNode*)
{
    executeTouchesHandler(kLuaTouchAdded, touches, kLuaTouchPhaseCapturing);
}

void LuaEventNode::onTouchesCaptureRemoved(const std::vector<Touch*>& touches, LuaEventNode*)
{
    executeTouchesHandler(kLuaTouchRemoved, touches, kLuaTouchPhaseCapturing);
}

// The script's answer is dropped and the touch is accepted in any case, unlike
// onTouchCaptureBegan, which passes the answer on.
bool LuaEventNode::onTouchBegan(Touch* touch, Event*)
{
    executeTouchHandler(kLuaTouchBegan, touch, kLuaTouchPhaseTargeting);
    return true;
}

void LuaEventNode::onTouchMoved(Touch* touch, Event*)
{
    executeTouchHandler(kLuaTouchMoved, touch, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchEnded(Touch* touch, Event*)
{
    executeTouchHandler(kLuaTouchEnded, touch, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchCancelled(Touch* touch, Event*)
{
    executeTouchHandler(kLuaTouchCancelled, touch, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchesBegan(const std::vector<Touch*>& touches, Event*)
{
    executeTouchesHandler(kLuaTouchBegan, touches, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchesMoved(const std::vector<Touch*>& touches, Event*)
{
    executeTouchesHandler(kLuaTouchMoved, touches, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchesEnded(const std::vector<Touch*>& touches, Event*)
{
    executeTouchesHandler(kLuaTouchEnded, touches, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchesCancelled(const std::vector<Touch*>& touches, Event*)
{
    executeTouchesHandler(kLuaTouchCancelled, touches, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchesAdded(const std::vector<Touch*>& touches, Event*)
{
    executeTouchesHandler(kLuaTouchAdded, touches, kLuaTouchPhaseTargeting);
}

void LuaEventNode::onTouchesRemoved(const std::vector<Touch*>& touches, Event*)
{
    executeTouchesHandler(kLuaTouchRemoved, touches, kLuaTouchPhaseTargeting);
}

// On success the stack holds, from the bottom, class table, dispatcher, node userdata and phase
// number. On false no call may follow; exits after the first push clean the stack first.
bool LuaEventNode::prepareCall(int phase)
{
    if (!_node || _node->scriptId < 1) return false;
    LuaStack* stack = engineStack();
    if (!stack) return false;
    stack->clean();
    lua_State* L = stack->getLuaState();

    lua_pushstring(L, "tp.Node");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        stack->clean();
        return false;
    }
    lua_pushstring(L, "EventDispatcher");
    lua_rawget(L, -2);

    lua_pushstring(L, "sbind_ubox");
    lua_rawget(L, -3);
    // A class table without a userdata box of its own falls back to the one in the registry.
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushstring(L, "sbind_ubox");
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
    if (!lua_istable(L, -1)) {
        stack->clean();
        return false;
    }
    // The box is searched by the address of the Ref base, which can differ from the Node address,
    // so the cast must stay.
    lua_pushlightuserdata(L, static_cast<Ref*>(_node));
    lua_rawget(L, -2);
    // Without a userdata for this node in the box there is no object to hand to the script, so the
    // call is given up.
    if (lua_isnil(L, -1)) {
        stack->clean();
        return false;
    }
    lua_pushnumber(L, phase == kLuaTouchPhaseCapturing ? 3 : 2);
    // Index -3 is the box, under the userdata and the number; removing it leaves the arguments
    // directly above the dispatcher, as the call needs.
    lua_remove(L, -3);
    return true;
}

// Only valid after prepareCall returned true, which also proved that the stack exists. The 3
// counts node, phase number and event table; any result other than 1 reads as false.
bool LuaEventNode::finishCall()
{
    LuaStack* stack = engineStack();
    bool verdict = stack->executeFunction(3) == 1;
    stack->clean();
    return verdict;
}

bool LuaEventNode::executeTouchHandler(int kind, Touch* touch, int phase)
{
    // The touch is tested first, so a null one leaves the Lua stack untouched.
    if (!touch || !prepareCall(phase)) return false;
    LuaValueDict event;
    event["name"] = LuaValue::stringValue(kindName(kind));
    event["mode"] = LuaValue::intValue(1);
    event["phase"] = LuaValue::stringValue(propagationPhaseName(phase));
    putLocation(event, touch);
    engineStack()->pushLuaValueDict(event);
    return finishCall();
}

bool LuaEventNode::executeTouchesHandler(int kind, const std::vector<Touch*>& touches, int phase)
{
    if (!prepareCall(phase)) return false;
    LuaValueDict event;
    event["name"] = LuaValue::stringValue(kindName(kind));
    event["mode"] = LuaValue::intValue(0);
    event["phase"] = LuaValue::stringValue(propagationPhaseName(phase));
    LuaValueDict points;
    char id[16];
    for (Touch* touch : touches) {
        // Null touches are skipped, yet the call still goes out, with an empty points table if
        // none remain.
        if (!touch) continue;
        // The longest int, -2147483648, takes 11 characters plus the terminator, so 16 bytes are
        // enough.
        std::snprintf(id, sizeof(id), "%d", touch->getID());
        LuaValueDict point;
        point["id"] = LuaValue::stringValue(id);
        putLocation(point, touch);
        // Points are keyed by the id as text, "0" rather than 0, so a script must look them up
        // with string keys.
        points[id] = LuaValue::dictValue(point);
    }
    event["points"] = LuaValue::dictValue(points);
    engineStack()->pushLuaValueDict(event);
    return finishCall();
}

} // namespace talp
