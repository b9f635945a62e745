// A clipping layout that shows a larger inner container through its rectangle
// and lets the user drag it, with inertia after release and an optional bounce
// past the edges; it takes over drags that start on its child widgets.
#pragma once

#include <functional>

#include "talp/foundation/Macros.h"
#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

// Holds the state and operations for moving one inner Layout by drag, timed scroll, direct jump or
// bounce. Touches arrive through the onTouch overrides or, from child widgets, through
// interceptTouchEvent, and the press, move and release handlers take the same Touch. Motion over
// time is kept in two groups of fields, one for auto scroll and one for bounce, with a running
// flag, direction, speed and step method for each. The child, layout-type and lookup calls of the
// base are overridden as well, so callers go through this class although the content has a
// container of its own.
class ScrollView : public Layout
{
public:
    ScrollView();
    // Scroll directions, passed as plain ints.
    enum Direction : int32_t
    {
        // The values work as bits: BOTH (3) is VERTICAL (1) | HORIZONTAL (2), so one axis can be
        // tested with a mask, and NONE has neither bit.
        NONE = 0,
        VERTICAL = 1,
        HORIZONTAL = 2,
        BOTH = 3,
    };
    enum class EventType : int32_t
    {
        // The numbers are explicit, so reordering the names leaves their values alone. The enum is
        // scoped and needs a cast to become an int.
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM = 1,
        SCROLL_TO_LEFT = 2,
        SCROLL_TO_RIGHT = 3,
        SCROLLING = 4,
        BOUNCE_TOP = 5,
        BOUNCE_BOTTOM = 6,
        BOUNCE_LEFT = 7,
        BOUNCE_RIGHT = 8,
    };
    // The Ref* is a plain pointer and gives the listener no ownership. An empty std::function is a
    // valid value of this type, but calling one throws std::bad_function_call, so test it before
    // the call.
    typedef std::function<void(Ref*, EventType)> ccScrollViewCallback;

    TP_CREATE_FUNC(ScrollView);
    static Ref* createInstance();

    // Virtual operations of the scroll view, in slot order.
    virtual void setDirection(int dir);
    // There is one _scrollEventCallback field, so the class has room for a single listener.
    virtual void addEventListener(const ccScrollViewCallback& callback);
    virtual bool scrollChildren(float touchOffsetX, float touchOffsetY);
    virtual void startInertialScroll();
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

    int getDirection() const { return _direction; }
    // Null until _innerContainer has been assigned, as the field starts as nullptr.
    Layout* getInnerContainer() const { return _innerContainer; }
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;
    // Only stores the flag; this call does not touch a bounce that is already running.
    void setBounceEnabled(bool enabled) { _bounceEnabled = enabled; }
    bool isBounceEnabled() const { return _bounceEnabled; }
    void setInertiaScrollEnabled(bool enabled) { _inertiaScrollEnabled = enabled; }
    bool isInertiaScrollEnabled() const { return _inertiaScrollEnabled; }

    // Scrolling to edges, corners and percentages (corners only in both directions).
    void scrollToBottom(float time, bool attenuated);
    void scrollToTop(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToTopLeft(float time, bool attenuated);
    void scrollToTopRight(float time, bool attenuated);
    void scrollToBottomLeft(float time, bool attenuated);
    void scrollToBottomRight(float time, bool attenuated);
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);
    void jumpToBottom();
    void jumpToTop();
    void jumpToLeft();
    void jumpToRight();
    void jumpToTopLeft();
    void jumpToTopRight();
    void jumpToBottomLeft();
    void jumpToBottomRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToPercentBothDirection(const Vec2& percent);

    bool isAutoScrolling() const { return _autoScroll; }
    bool isBouncing() const { return _bouncing; }
    float getAutoScrollSpeed() const { return _autoScrollSpeed; }
    float getAutoScrollAcceleration() const { return _autoScrollAcceleration; }

    std::string getDescription() const override;
    bool init() override;
    void onEnter() override;
    void update(float dt) override;
    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;
    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;
    void setLayoutType(int type) override;
    int getLayoutType() const override;
    void doLayout() override;

    // The overloads are overridden together because in C++ declaring one addChild here hides the
    // base overloads of that name from calls made through a ScrollView.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Hands out a mutable reference, so edits made directly on the vector bypass addChild and
    // removeChild.
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;

protected:
    // Protected, so outside code can neither delete a scroll view directly nor place one on the
    // stack.
    ~ScrollView() override;

    void initRenderer() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;

    void moveInnerContainer(float dx, float dy);
    void reportEvent(EventType type);
    void autoScrollStep(float dt);
    void stopAutoScroll();
    void autoScrollTo(const Vec2& destination, float time, bool attenuated);
    // dx and dy are taken by reference, so a step can be changed in place before the caller
    // applies it.
    bool clampToDestination(float& dx, float& dy);
    void jumpInnerTo(const Vec2& destination);
    void updateBounceFlags();
    bool startBounceIfNeeded();
    void bounceStep(float dt);
    void stopBounce();
    bool bounceMove(float dx, float dy);

    Layout* _innerContainer = nullptr;
    int32_t _direction = VERTICAL;
    Vec2 _autoScrollDir;
    // The plain limits and the bounce limits are separate sets; both start at zero and say nothing
    // about the content until computed.
    float _topBoundary = 0.0f;
    float _bottomBoundary = 0.0f;
    float _leftBoundary = 0.0f;
    float _rightBoundary = 0.0f;
    float _bounceTopBoundary = 0.0f;
    float _bounceBottomBoundary = 0.0f;
    float _bounceLeftBoundary = 0.0f;
    float _bounceRightBoundary = 0.0f;
    bool _autoScroll = false;
    float _autoScrollElapsed = 0.0f;
    float _autoScrollSpeed = 0.0f;
    // Negative, so adding acceleration times dt to a positive speed slows it: a speed of 500
    // reaches zero after 0.5 of dt's unit.
    float _autoScrollAcceleration = -1000.0f;
    bool _autoScrollAttenuated = false;
    bool _checkAutoScrollDestination = false;
    Vec2 _autoScrollDestination;
    bool _pressed = false;
    float _slideTime = 0.0f;
    Vec2 _moveChildPoint;
    float _childFocusCancelOffset = 5.0f;
    bool _leftBounceNeeded = false;
    bool _topBounceNeeded = false;
    bool _rightBounceNeeded = false;
    bool _bottomBounceNeeded = false;
    bool _bounceEnabled = false;
    bool _bouncing = false;
    Vec2 _bounceDir;
    float _bounceSpeed = 0.0f;
    bool _inertiaScrollEnabled = true;
    ccScrollViewCallback _scrollEventCallback;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(ScrollView);
};

} // namespace ui
} // namespace talp
