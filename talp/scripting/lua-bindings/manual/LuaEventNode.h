// The touch proxy of one node that scripts made touchable: its touch settings,
// and the bridge from each touch callback to the scripts' own touch dispatcher
// (the function stored as "EventDispatcher" in the tp.Node class table).
// A proxy knows nothing of the registry, the touch manager or the engine above it:
// what it asks of them goes through the lookup and the host they install.
#pragma once

#include "talp/foundation/Ref.h"

#include <cstdint>
#include <vector>

namespace talp {

class Event;
class LuaEventNode;
class LuaStack;
class Node;
class Touch;

// Touch event kinds, phases and touch modes shared with the script touch dispatch.
enum LuaTouchEventKind
{
    kLuaTouchBegan = 0,
    kLuaTouchMoved = 1,
    kLuaTouchEnded = 2,
    kLuaTouchCancelled = 3,
    kLuaTouchAdded = 4,
    kLuaTouchRemoved = 5,
};

enum LuaTouchPhase
{
    kLuaTouchPhaseCapturing = 0,
    kLuaTouchPhaseTargeting = 1,
};

enum LuaTouchMode
{
    kLuaTouchModeAllAtOnce = 0,
    kLuaTouchModeOneByOne = 1,
};

// The proxy of a node, never made by the asking: the registry installs its lookup as it is
// made. Without one a proxy finds no parent proxy.
using LuaEventNodeLookup = LuaEventNode* (*)(Node* node);

// What the proxies ask of the rooms above them, installed by the engine as it is made. Without
// a host a proxy makes no script call and is listed by no touch manager.
struct LuaEventNodeHost
{
    // The stack the script touch dispatcher runs on; null when there is none.
    LuaStack* (*scriptStack)() = nullptr;
    // The touch manager's list of the proxies whose touch is on.
    void (*addTouchable)(LuaEventNode* proxy) = nullptr;
    void (*removeTouchable)(LuaEventNode* proxy) = nullptr;
};

class LuaEventNode : public Ref
{
public:
    static LuaEventNode* create(Node* node);

    static void setLookup(LuaEventNodeLookup lookup);
    static void setHost(const LuaEventNodeHost& host);

    ~LuaEventNode() override;

    Node* getNode() const { return _node; }
    uint32_t getNodeId() const { return _nodeId; }
    void detachNode() { _node = nullptr; }

    virtual LuaEventNode* getParent();
    virtual bool isVisible() const;
    virtual bool isRunning() const;

    virtual void registerWithTouchManager();
    virtual void unregisterWithTouchManager();

    virtual bool isTouchCaptureEnabled() const { return _touchCaptureEnabled; }
    virtual void setTouchCaptureEnabled(bool value) { _touchCaptureEnabled = value; }
    virtual bool isTouchSwallowEnabled() const { return _touchSwallowEnabled; }
    virtual void setTouchSwallowEnabled(bool value) { _touchSwallowEnabled = value; }

    // Capturing phase: the proxy hears about a touch of the target, root first.
    virtual bool onTouchCaptureBegan(Touch* touch, LuaEventNode* target);
    virtual bool onTouchCaptureMoved(Touch* touch, LuaEventNode* target);
    virtual void onTouchCaptureEnded(Touch* touch, LuaEventNode* target);
    virtual void onTouchCaptureCancelled(Touch* touch, LuaEventNode* target);
    virtual void onTouchesCaptureBegan(const std::vector<Touch*>& touches, LuaEventNode* target);
    virtual void onTouchesCaptureMoved(const std::vector<Touch*>& touches, LuaEventNode* target);
    virtual void onTouchesCaptureEnded(const std::vector<Touch*>& touches, LuaEventNode* target);
    virtual void onTouchesCaptureCancelled(const std::vector<Touch*>& touches, LuaEventNode* target);
    virtual void onTouchesCaptureAdded(const std::vector<Touch*>& touches, LuaEventNode* target);
    virtual void onTouchesCaptureRemoved(const std::vector<Touch*>& touches, LuaEventNode* target);

    virtual bool isTouchEnabled() const;
    virtual void setTouchEnabled(bool enabled);
    virtual void setTouchMode(int mode);
    virtual int getTouchMode() const { return _touchMode; }

    // Targeting phase.
    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);
    virtual void onTouchesBegan(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesMoved(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesEnded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesAdded(const std::vector<Touch*>& touches, Event* event);
    virtual void onTouchesRemoved(const std::vector<Touch*>& touches, Event* event);

    // One call of the script dispatcher; true when it answered true (or 1).
    virtual bool executeTouchHandler(int kind, Touch* touch, int phase);
    virtual bool executeTouchesHandler(int kind, const std::vector<Touch*>& touches, int phase);

private:
    explicit LuaEventNode(Node* node);

    // Leaves class table, dispatcher, node userdata and event index on the stack.
    bool prepareCall(int phase);
    bool finishCall();

    Node* _node;
    uint32_t _nodeId;
    bool _touchCaptureEnabled = true;
    bool _touchSwallowEnabled = true;
    bool _touchEnabled = false;
    int _touchMode = kLuaTouchModeOneByOne;
};

} // namespace talp
