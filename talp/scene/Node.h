// The scene-graph element: children ordered by local z-order and arrival, a
// transform in the parent's space, the enter/exit lifecycle, and the target
// of actions, scheduled callbacks, event listeners and script events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "talp/foundation/AffineTransform.h"
#include "talp/foundation/Geometry.h"
#include "talp/foundation/Macros.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"
#include "talp/foundation/Vec3.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/PhysicsLink.h"
#include "talp/scene/Scheduler.h"

namespace talp {

class Action;
class ActionManager;
struct ActionTargetEntry;
class Component;
class ComponentContainer;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Renderer;
class Scene;
class Touch;

class Node : public Ref
{
public:
    // Bits of the flags a visit passes from parent to child.
    enum
    {
        FLAGS_TRANSFORM_DIRTY = (1 << 0),
        FLAGS_CONTENT_SIZE_DIRTY = (1 << 1),
        FLAGS_DIRTY_MASK = (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY),
    };

    static constexpr int INVALID_TAG = -1;

    TP_CREATE_FUNC(Node);

    virtual std::string getDescription() const;

    virtual void setLocalZOrder(int localZOrder);
    virtual int getLocalZOrder() const { return _localZOrder; }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return _globalZOrder; }

    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return _scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return _scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return _scaleZ; }
    virtual void setScale(float scale);
    virtual float getScale() const { return _scaleX; }
    virtual void setScale(float scaleX, float scaleY);

    virtual void setPosition(const Vec2& position);
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getPosition() const { return _position; }
    virtual const Vec2& getNormalizedPosition() const
    {
        return _attachments ? _attachments->normalizedPosition : Vec2::ZERO;
    }
    // Stores the position directly; does not go through the Vec2 form.
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return _position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return _position.y; }
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const { return Vec3(_position.x, _position.y, _positionZ); }
    // The depth position is also the global z-order.
    virtual void setPositionZ(float positionZ);
    virtual float getPositionZ() const { return _positionZ; }

    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return _skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return _skewY; }
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const { return _anchorPoint; }
    virtual const Vec2& getAnchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return _contentSize; }

    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }
    virtual void setRotation(float rotation);
    virtual float getRotation() const { return _rotationZ_X; }
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const { return Vec3(_rotationX, _rotationY, _rotationZ_X); }
    virtual void setRotationSkewX(float rotationX);
    virtual float getRotationSkewX() const { return _rotationZ_X; }
    virtual void setRotationSkewY(float rotationY);
    virtual float getRotationSkewY() const { return _rotationZ_Y; }
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

    // With ancestors: false as soon as the node or one of its ancestors is hidden.
    bool isVisible(bool includeAncestors) const;

    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    virtual Node* getChildByTag(int tag) const;
    virtual Node* getChildByName(const std::string& name) const;
    template <typename T> T getChildByName(const std::string& name) const
    {
        return static_cast<T>(getChildByName(name));
    }
    // "//" in front searches the whole subtree, "/.." at the end climbs one level;
    // each path component is a regular expression that must match a whole name.
    virtual void enumerateChildren(const std::string& name, const std::function<bool(Node* node)>& callback) const;
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    virtual ssize_t getChildrenCount() const { return _children.size(); }

    // A parent that is the node itself or one of its descendants is refused with a log line.
    virtual void setParent(Node* parent);
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    virtual void sortAllChildren();

    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    virtual std::string getName() const { return _name; }
    virtual void setName(const std::string& name);
    virtual void* getUserData() { return _attachments ? _attachments->userData : nullptr; }
    virtual const void* getUserData() const { return _attachments ? _attachments->userData : nullptr; }
    virtual void setUserData(void* userData)
    {
        if (userData || _attachments) attachments().userData = userData;
    }
    virtual Ref* getUserObject() { return _attachments ? _attachments->userObject : nullptr; }
    virtual const Ref* getUserObject() const { return _attachments ? _attachments->userObject : nullptr; }
    virtual void setUserObject(Ref* userObject);
    virtual void setGLProgramState(GLProgramState* glProgramState);
    // Back to the program the node's own class draws with (a script's setGLProgramState(nil)):
    // a sprite's quads are transformed already, so its program is not the one that transforms.
    virtual void restoreOwnGLProgramState();
    // Takes the shared state of the program, unless the node already draws with it.
    virtual void setGLProgram(GLProgram* glprogram);
    virtual bool isRunning() const { return _running; }

    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    virtual void cleanup();

    // Fills render commands; nothing is drawn while visiting.
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void draw();
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    virtual void visit();
    virtual Scene* getScene() const;
    virtual Rect getBoundingBox() const;

    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return _actionManager; }
    virtual const ActionManager* getActionManager() const { return _actionManager; }
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return _scheduler; }
    virtual const Scheduler* getScheduler() const { return _scheduler; }
    virtual void resume();
    virtual void pause();
    virtual void update(float delta);
    virtual void updateTransform();

    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;

    virtual bool addComponent(Component* component);
    virtual bool removeComponent(const std::string& name);
    virtual bool removeComponent(Component* component);
    virtual void removeAllComponents();
    Component* getComponent(const std::string& name);

    virtual uint8_t getOpacity() const { return _realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled);
    virtual const Color3B& getColor() const { return _realColor; }
    virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled);
    virtual void setOpacityModifyRGB(bool /*value*/) {}
    virtual bool isOpacityModifyRGB() const { return false; }
    virtual void setCameraMask(unsigned short mask, bool applyChildren = true);
    unsigned short getCameraMask() const { return _cameraMask; }

    virtual bool init();
    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    // Drawable kinds rebuild their vertex colours from the displayed values here.
    virtual void updateColor() {}

    // Non-virtual helpers.
    void setOrderOfArrival(int orderOfArrival) { _orderOfArrival = orderOfArrival; }
    int getOrderOfArrival() const { return _orderOfArrival; }
    void setAdditionalTransform(const Mat4* additionalTransform);
    void setAdditionalTransform(const AffineTransform& additionalTransform);
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }
    void setModelViewTransform(const Mat4& transform) { _modelViewTransform = transform; }
    // The first step of every visit: refreshes the model-view transform when needed.
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
    // Children below z-order 0, then this node's own drawing, then the rest; with the
    // model-view transform already computed by processParentFlags.
    void visitChildrenAndDraw(Renderer* renderer, uint32_t flags);
    bool isVisitableByVisitingCamera() const;

    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;

    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;

    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void unschedule(SEL_SCHEDULE selector);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;
    int getUpdateScriptHandler() const { return _updateScriptHandler; }
    int getScriptType() const { return _scriptType; }

    GLProgramState* getGLProgramState() const { return _glProgramState; }
    GLProgram* getGLProgram() const;

    void setOnEnterCallback(const std::function<void()>& callback) { extras().onEnterCallback = callback; }
    void setOnExitCallback(const std::function<void()>& callback) { extras().onExitCallback = callback; }
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& callback)
    {
        extras().onEnterTransitionDidFinishCallback = callback;
    }
    void setonExitTransitionDidStartCallback(const std::function<void()>& callback)
    {
        extras().onExitTransitionDidStartCallback = callback;
    }

    // Kept by the physics layer when a physics body component is attached.
    PhysicsBody* getPhysicsBody() const
    {
        PhysicsBodyLink* body = getPhysicsBodyLink();
        return body ? body->asBody() : nullptr;
    }
    PhysicsBodyLink* getPhysicsBodyLink() const { return _attachments ? _attachments->physicsBody : nullptr; }
    // Records the tie only; a body attaches as a component, which sets it.
    void setPhysicsBody(PhysicsBodyLink* body)
    {
        if (body || _attachments) attachments().physicsBody = body;
    }

    bool isTransformUpdated() const { return _transformUpdated; }
    bool isContentSizeDirty() const { return _contentSizeDirty; }

    // The camera pass running now: 0 outside camera passes. Cameras set it.
    static unsigned short getVisitingCameraFlag();
    static void setVisitingCameraFlag(unsigned short flag);

    // The child order: local z-order, then order of arrival.
    static bool childLess(const Node* a, const Node* b);
    // Hands out the next order of arrival, for containers that keep children of their own.
    static int nextOrderOfArrival();
    // Run for every node as its destruction begins, for registries that key nodes
    // without retaining them; added once at start-up or on first use, never removed.
    using DestructionHook = void (*)(Node* node);
    static void addDestructionHook(DestructionHook hook);

protected:
    Node();
    ~Node() override;

    // Whether node is this node or one of its ancestors: as a child of this node it would be its
    // own ancestor, and every walk up the tree would go round for ever.
    bool isSelfOrAncestor(const Node* node) const;
    // Shared by every addChild form.
    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    void detachChild(Node* child, ssize_t index, bool doCleanup);
    // enumerateChildren's walk (Node.cpp).
    class NameSearch;
    // What few nodes use, made on first use: the lifecycle callbacks, the additional transform
    // and the inverse (a hit test's), which kept in every node would make each 250 bytes larger.
    struct Extras
    {
        Mat4 inverse;
        Mat4 additionalTransform;
        std::function<void()> onEnterCallback;
        std::function<void()> onExitCallback;
        std::function<void()> onEnterTransitionDidFinishCallback;
        std::function<void()> onExitTransitionDidStartCallback;
    };
    Extras& extras() const
    {
        if (!_extras) _extras.reset(new Extras());
        return *_extras;
    }
    // What a script, a game or the physics layer ties to a node, and a position relative to the
    // parent's size, made on first use: few of the thousands of nodes a UI file's widgets carry
    // have any, and in every node they took 40 bytes.
    struct Attachments
    {
        Vec2 normalizedPosition;
        void* userData = nullptr;
        Ref* userObject = nullptr;
        ComponentContainer* components = nullptr;
        PhysicsBodyLink* physicsBody = nullptr;
    };
    Attachments& attachments()
    {
        if (!_attachments) _attachments.reset(new Attachments());
        return *_attachments;
    }
    ComponentContainer* components() const { return _attachments ? _attachments->components : nullptr; }
    void markTransformDirty()
    {
        _inverseDirty = true;
        _transformDirty = true;
        _transformUpdated = true;
    }

    // Laid out by size, widest first, so that no padding falls between fields: a UI file's
    // widgets carry thousands of nodes.
    float _rotationX = 0.0f;
    float _rotationY = 0.0f;
    float _rotationZ_X = 0.0f;
    float _rotationZ_Y = 0.0f;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    Vec2 _position;
    float _positionZ = 0.0f;
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;
    Size _contentSize;
    int _localZOrder = 0;
    float _globalZOrder = 0.0f;
    Mat4 _modelViewTransform;
    mutable Mat4 _transform;
    Vector<Node*> _children;
    Node* _parent = nullptr;
    std::string _name;
    size_t _hashOfName = 0;
    GLProgramState* _glProgramState = nullptr;
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    // The entry of the first manager that runs actions on this node, and how many managers
    // hold one, so that starting an action looks up no table (ActionManager.cpp).
    friend class ActionManager;
    ActionManager* _actionEntryOwner = nullptr;
    ActionTargetEntry* _actionEntry = nullptr;
    unsigned _actionEntries = 0;
    mutable std::unique_ptr<Extras> _extras;
    std::unique_ptr<Attachments> _attachments;
    int _tag = INVALID_TAG;
    int _orderOfArrival = 0;
    int _updateScriptHandler = 0;
    int _scriptType = 0;
    unsigned short _cameraMask = 1;
    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    Color3B _displayedColor{255, 255, 255};
    Color3B _realColor{255, 255, 255};
    bool _usingNormalizedPosition = false;
    bool _normalizedPositionDirty = false;
    bool _contentSizeDirty = true;
    mutable bool _transformDirty = true;
    mutable bool _inverseDirty = true;
    bool _useAdditionalTransform = false;
    bool _transformUpdated = true;
    bool _running = false;
    bool _visible = true;
    bool _ignoreAnchorPointForPosition = false;
    bool _reorderChildDirty = false;
    bool _isTransitionFinished = false;
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(Node);
};

} // namespace talp
