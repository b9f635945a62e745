/*
 * Shows a window onto a larger inner container and moves that container by drag, glide,
 * spring-back or jump. Children added to the view go into the container. Touches arrive directly
 * or through a child widget's interceptTouchEvent and end in the same press, move and release
 * steps. Drags and glides pass through scrollChildren, which limits each move and reports events,
 * while update advances the glide and the spring-back once a frame. Positions are the container's
 * own, with y pointing up, so a taller container has a negative y when its top is in view.
 */
#include "talp/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Touch.h"

namespace talp {
namespace ui {

namespace {

// Ties the type name to createInstance during static initialisation, so the factory can build a
// view knowing only the name.
ObjectFactory::TypeInfo s_scrollViewType("ScrollView", &ScrollView::createInstance);

// Every spring-back takes this long.
constexpr float kBounceTime = 0.2f;
// Releases after drags this short start no inertia.
constexpr float kMinSlideTime = 0.016f;
// Caps the speed of a release. A drag of 300 units in 0.2 seconds would give 1500 and is cut to
// 1000, which at the glide's deceleration of 1000 carries the container at most 500 units in one
// second.
constexpr float kMaxInertiaSpeed = 1000.0f;

} // namespace

ScrollView::ScrollView()
{
    setTouchEnabled(true);
}

ScrollView::~ScrollView() = default;

Ref* ScrollView::createInstance()
{
    return ScrollView::create();
}

// The container is made in initRenderer, so it can be used here only after Layout::init has
// succeeded. Its own touch handling is turned off so that the view, not the container, takes the
// drags.
bool ScrollView::init()
{
    if (!Layout::init()) return false;
    setClippingEnabled(true);
    _innerContainer->setTouchEnabled(false);
    return true;
}

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    _innerContainer = Layout::create();
    _innerContainer->setColor(Color3B(255, 255, 255));
    _innerContainer->setOpacity(255);
    _innerContainer->setCascadeColorEnabled(true);
    _innerContainer->setCascadeOpacityEnabled(true);
    // The container has to go in as a protected child. addChild is redirected to the container, so
    // using it here would ask the container to adopt itself.
    addProtectedChild(_innerContainer, 1, 1);
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

void ScrollView::onEnter()
{
    Layout::onEnter();
    // update drives the glide, the spring-back and the drag clock, and none of them advances
    // without this schedule.
    scheduleUpdate();
}

// The scroll events run the script's listener, which may drop the view; the steps that report
// them and go on hold it.
void ScrollView::update(float dt)
{
    RefHold self(this);
    // The glide goes first because its last step may start a spring-back, which then takes its
    // first step in the same frame.
    if (_autoScroll) autoScrollStep(dt);
    if (_bouncing) bounceStep(dt);
    // The clock counts the whole time the finger is down, including pauses, so holding still
    // before letting go lowers the release speed.
    if (_pressed) _slideTime += dt;
}

void ScrollView::onSizeChanged()
{
    Layout::onSizeChanged();
    const Size& size = _contentSize;
    _topBoundary = size.height;
    _rightBoundary = size.width;
    // With bounce on, an edge can be pulled a third of the view inwards. For a height of 300, the
    // container's top may sink to 200 and its bottom may rise to 100.
    _bounceTopBoundary = size.height - size.height / 3.0f;
    _bounceBottomBoundary = size.height / 3.0f;
    _bounceLeftBoundary = size.width / 3.0f;
    _bounceRightBoundary = size.width - size.width / 3.0f;
    const Size inner = _innerContainer->getContentSize();
    // The container grows to cover the view when it has to and is never shrunk here, so no gap can
    // show beside it.
    _innerContainer->setContentSize(Size(std::max(inner.width, size.width), std::max(inner.height, size.height)));
    // Lines up the top edges, which discards the earlier scroll position. A view 300 high with a
    // container 500 high gets y = -200.
    _innerContainer->setPosition(Vec2(0, size.height - _innerContainer->getContentSize().height));
}

// ---- children go to the inner container ----

void ScrollView::addChild(Node* child)
{
    // Null is dropped before the child is asked for its order and tag.
    if (!child) return;
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    if (!child) return;
    addChild(child, localZOrder, child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    _innerContainer->addChild(child, localZOrder, tag);
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    _innerContainer->addChild(child, localZOrder, name);
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    _innerContainer->removeChild(child, cleanup);
}

void ScrollView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    _innerContainer->removeAllChildrenWithCleanup(cleanup);
}

Vector<Node*>& ScrollView::getChildren()
{
    // Callers see the container's children. The container itself is a protected child and does not
    // appear in the list.
    return _innerContainer->getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    // In a const method the pointer is const but the object it points to is not, so without the
    // cast the overload returning a mutable list would be chosen.
    return static_cast<const Layout*>(_innerContainer)->getChildren();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer->getChildrenCount();
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer->getChildByTag(tag);
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer->getChildByName(name);
}

void ScrollView::setLayoutType(int type)
{
    _innerContainer->setLayoutType(type);
}

int ScrollView::getLayoutType() const
{
    return _innerContainer->getLayoutType();
}

void ScrollView::doLayout()
{
    // The inner container lays its children out itself when it is visited.
    _doLayoutDirty = false;
}

void ScrollView::setDirection(int dir)
{
    _direction = dir;
}

void ScrollView::addEventListener(const ccScrollViewCallback& callback)
{
    _scrollEventCallback = callback;
}

// The script's listener runs first and may drop the last reference to the view. The hold keeps the
// object alive for the editor event that follows.
void ScrollView::reportEvent(EventType type)
{
    RefHold self(this);
    // A copy: the listener may replace itself.
    if (auto callback = _scrollEventCallback) callback(this, type);
    fireEditorEvent(static_cast<int>(type));
}

// The reference follows the container, so a caller that needs the old size after a resize has to
// copy it first, as setInnerContainerSize does.
const Size& ScrollView::getInnerContainerSize() const
{
    return _innerContainer->getContentSize();
}

// ---- moving the container ----

void ScrollView::moveInnerContainer(float dx, float dy)
{
    _moveChildPoint = _innerContainer->getPosition() + Vec2(dx, dy);
    _innerContainer->setPosition(_moveChildPoint);
}

// Moves the container by the offset, cut short at the limits, and returns true only if no limit
// was reached. With a bottom limit of 100 and the container's bottom at 90, an offset of 25
// becomes 10, SCROLL_TO_BOTTOM is reported and the result is false. Events go out before the move,
// so a listener still sees the old position.
bool ScrollView::scrollChildren(float touchOffsetX, float touchOffsetY)
{
    RefHold self(this);
    reportEvent(EventType::SCROLLING);
    // The limits are read after the SCROLLING event, so a size or bounce setting changed by the
    // listener already counts for this move.
    const float bBottom = _bounceEnabled ? _bounceBottomBoundary : _bottomBoundary;
    const float bTop = _bounceEnabled ? _bounceTopBoundary : _topBoundary;
    const float bLeft = _bounceEnabled ? _bounceLeftBoundary : _leftBoundary;
    const float bRight = _bounceEnabled ? _bounceRightBoundary : _rightBoundary;
    Layout* inner = _innerContainer;
    bool whole = true;

    switch (_direction) {
    case VERTICAL: {
        float offset = touchOffsetY;
        if (inner->getBottomBoundary() + touchOffsetY >= bBottom) {
            offset = bBottom - inner->getBottomBoundary();
            reportEvent(EventType::SCROLL_TO_BOTTOM);
            whole = false;
        }
        // This test comes second, so if both edges are at their limits the top decides the offset.
        if (inner->getTopBoundary() + touchOffsetY <= bTop) {
            offset = bTop - inner->getTopBoundary();
            reportEvent(EventType::SCROLL_TO_TOP);
            whole = false;
        }
        moveInnerContainer(0, offset);
        break;
    }
    case HORIZONTAL: {
        float offset = touchOffsetX;
        if (inner->getRightBoundary() + touchOffsetX <= bRight) {
            offset = bRight - inner->getRightBoundary();
            reportEvent(EventType::SCROLL_TO_RIGHT);
            whole = false;
        }
        if (inner->getLeftBoundary() + touchOffsetX >= bLeft) {
            offset = bLeft - inner->getLeftBoundary();
            reportEvent(EventType::SCROLL_TO_LEFT);
            whole = false;
        }
        moveInnerContainer(offset, 0);
        break;
    }
    case BOTH: {
        float dx = touchOffsetX;
        float dy = touchOffsetY;
        // The sign tests mean that only the edge the container is heading for is checked. A purely
        // vertical drag with the left edge at its limit reports nothing for the left.
        if (touchOffsetX > 0.0f && inner->getLeftBoundary() + touchOffsetX >= bLeft) {
            dx = bLeft - inner->getLeftBoundary();
            reportEvent(EventType::SCROLL_TO_LEFT);
            whole = false;
        } else if (touchOffsetX < 0.0f && inner->getRightBoundary() + touchOffsetX <= bRight) {
            dx = bRight - inner->getRightBoundary();
            reportEvent(EventType::SCROLL_TO_RIGHT);
            whole = false;
        }
        if (touchOffsetY > 0.0f && inner->getBottomBoundary() + touchOffsetY >= bBottom) {
            dy = bBottom - inner->getBottomBoundary();
            reportEvent(EventType::SCROLL_TO_BOTTOM);
            whole = false;
        } else if (touchOffsetY < 0.0f && inner->getTopBoundary() + touchOffsetY <= bTop) {
            dy = bTop - inner->getTopBoundary();
            reportEvent(EventType::SCROLL_TO_TOP);
            whole = false;
        }
        // Nothing to move, and this counts as a whole move so that the caller does not take it for
        // a limit.
        if (touchOffsetX == 0.0f && touchOffsetY == 0.0f) return true;
        moveInnerContainer(dx, dy);
        break;
    }
    default:
        break;
    }
    return whole;
}

// ---- dragging ----

void ScrollView::handlePressLogic(Touch* /*touch*/)
{
    // A press catches a container in motion: both kinds of movement stop and the drag clock starts
    // from zero.
    stopAutoScroll();
    stopBounce();
    _slideTime = 0.0f;
    _pressed = true;
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    // Both points are converted before subtracting, so the difference is in the view's own units.
    // In a view scaled by two, a finger travel of 20 moves the container by 10.
    const Vec2 delta = convertToNodeSpace(touch->getLocation()) - convertToNodeSpace(touch->getPreviousLocation());
    switch (_direction) {
    case VERTICAL:
        scrollChildren(0, delta.y);
        break;
    case HORIZONTAL:
        scrollChildren(delta.x, 0);
        break;
    case BOTH:
        scrollChildren(delta.x, delta.y);
        break;
    default:
        break;
    }
}

void ScrollView::handleReleaseLogic(Touch* /*touch*/)
{
    // This reads the drag time gathered while _pressed was set. Clearing the flag afterwards stops
    // update from adding to it.
    startInertialScroll();
    _pressed = false;
}

// Chooses what follows a release. Spring-back is tried first, so a container pulled past its edge
// returns even with inertia turned off. Otherwise it glides at the average speed of the whole
// drag: 150 units in 0.25 seconds give 600, which fades out after 0.6 seconds and 180 units.
void ScrollView::startInertialScroll()
{
    if (startBounceIfNeeded() || !_inertiaScrollEnabled || _slideTime <= kMinSlideTime) return;
    const Vec2 b = convertToNodeSpace(getTouchBeganPosition());
    const Vec2 e = convertToNodeSpace(getTouchEndPosition());
    float distance = 0.0f;
    Vec2 dir;
    switch (_direction) {
    case VERTICAL:
        distance = e.y - b.y;
        dir = distance < 0 ? Vec2(0, -1) : Vec2(0, 1);
        break;
    case HORIZONTAL:
        distance = e.x - b.x;
        dir = distance < 0 ? Vec2(-1, 0) : Vec2(1, 0);
        break;
    case BOTH: {
        const Vec2 v = e - b;
        distance = v.length();
        dir = v.getNormalized();
        break;
    }
    default:
        break;
    }
    // The threshold above keeps the divisor above zero. A drag that ends where it began gives
    // speed zero, and the first glide step then ends at once.
    const float speed = std::min(std::fabs(distance) / _slideTime, kMaxInertiaSpeed);
    _autoScrollElapsed = 0.0f;
    _autoScrollDir = dir;
    _autoScrollAttenuated = true;
    _autoScrollSpeed = speed;
    _autoScrollAcceleration = -1000.0f;
    // A glide has no target and ends when its speed is used up or a limit is met.
    _checkAutoScrollDestination = false;
    _autoScroll = true;
    _slideTime = 0.0f;
}

void ScrollView::stopAutoScroll()
{
    _autoScroll = false;
    _autoScrollElapsed = 0.0f;
    _autoScrollSpeed = 0.0f;
}

void ScrollView::autoScrollStep(float dt)
{
    const float t0 = _autoScrollElapsed;
    _autoScrollElapsed += dt;
    if (_autoScrollAttenuated) {
        // The left side is the speed at the end of this step. Without this case the formula below
        // would run past standstill and pull the container backwards.
        if (_autoScrollSpeed + _autoScrollAcceleration * (t0 + dt) <= 0.0f) {
            // The speed reaches zero inside this step: travel up to that moment so a
            // timed scroll ends at its destination instead of one step short.
            const float rest = -_autoScrollSpeed / _autoScrollAcceleration - t0;
            // The time left until standstill. With speed 600, acceleration -1000 and 0.55 seconds
            // gone, 0.05 remain and the last move is 1.25 units. If the target was already
            // reached, speed and acceleration are both zero, the division gives NaN, and this test
            // is false, so nothing moves.
            if (rest > 0.0f) {
                const float offset = (_autoScrollSpeed + _autoScrollAcceleration * (2.0f * t0 + rest) * 0.5f) * rest;
                scrollChildren(offset * _autoScrollDir.x, offset * _autoScrollDir.y);
            }
            // The glide is switched off before the spring-back may start, so that update does not
            // run both against each other in later frames.
            stopAutoScroll();
            startBounceIfNeeded();
            return;
        }
        // Distance is the speed at the middle of the step times its length, which is exact for
        // constant deceleration whatever the frame rate. With speed 600, acceleration -1000, 0.1
        // seconds gone and a step of 0.1, the middle speed is 450 and the move is 45 units.
        const float offset = (_autoScrollSpeed + _autoScrollAcceleration * (2.0f * t0 + dt) * 0.5f) * dt;
        if (!scrollChildren(offset * _autoScrollDir.x, offset * _autoScrollDir.y)) {
            stopAutoScroll();
            startBounceIfNeeded();
        }
        return;
    }
    float dx = _autoScrollDir.x * dt * _autoScrollSpeed;
    float dy = _autoScrollDir.y * dt * _autoScrollSpeed;
    if (_checkAutoScrollDestination) {
        // The clamp shortens dx and dy in place, so it has to run before the move. Both results
        // are stored before they are tested, so the final partial step is still made.
        const bool ahead = clampToDestination(dx, dy);
        const bool whole = scrollChildren(dx, dy);
        if (!ahead || !whole) {
            stopAutoScroll();
            startBounceIfNeeded();
        }
        return;
    }
    if (!scrollChildren(dx, dy)) {
        stopAutoScroll();
        startBounceIfNeeded();
    }
}

// ---- bounce ----

void ScrollView::updateBounceFlags()
{
    // Compares with the view's real edges, not the looser bounce limits, because at rest the
    // container has to cover the view. Each gap found is also reported as a scroll event, before
    // anything moves.
    RefHold self(this);
    Layout* inner = _innerContainer;
    _bottomBounceNeeded = inner->getBottomBoundary() > _bottomBoundary;
    if (_bottomBounceNeeded) reportEvent(EventType::SCROLL_TO_BOTTOM);
    _topBounceNeeded = inner->getTopBoundary() < _topBoundary;
    if (_topBounceNeeded) reportEvent(EventType::SCROLL_TO_TOP);
    _rightBounceNeeded = inner->getRightBoundary() < _rightBoundary;
    if (_rightBounceNeeded) reportEvent(EventType::SCROLL_TO_RIGHT);
    _leftBounceNeeded = inner->getLeftBoundary() > _leftBoundary;
    if (_leftBounceNeeded) reportEvent(EventType::SCROLL_TO_LEFT);
}

bool ScrollView::startBounceIfNeeded()
{
    // With bounce off, scrollChildren already stops at the real edges, so there is no gap to
    // close.
    if (!_bounceEnabled) return false;
    updateBounceFlags();
    if (!_topBounceNeeded && !_bottomBounceNeeded && !_leftBounceNeeded && !_rightBounceNeeded) return false;
    Layout* inner = _innerContainer;
    const float W = _contentSize.width;
    const float H = _contentSize.height;
    Vec2 v;
    // Corners come before single edges. Testing one edge first would correct only one axis of a
    // diagonal pull. The vector runs from the container's corner to the matching corner of the
    // view.
    if (_topBounceNeeded && _leftBounceNeeded)
        v = Vec2(0, H) - Vec2(inner->getLeftBoundary(), inner->getTopBoundary());
    else if (_topBounceNeeded && _rightBounceNeeded)
        v = Vec2(W, H) - Vec2(inner->getRightBoundary(), inner->getTopBoundary());
    else if (_bottomBounceNeeded && _leftBounceNeeded)
        v = Vec2(0, 0) - Vec2(inner->getLeftBoundary(), inner->getBottomBoundary());
    else if (_bottomBounceNeeded && _rightBounceNeeded)
        v = Vec2(W, 0) - Vec2(inner->getRightBoundary(), inner->getBottomBoundary());
    else if (_topBounceNeeded)
        v = Vec2(0, H) - Vec2(0, inner->getTopBoundary());
    else if (_bottomBounceNeeded)
        v = Vec2(0, 0) - Vec2(0, inner->getBottomBoundary());
    else if (_leftBounceNeeded)
        v = Vec2(0, 0) - Vec2(inner->getLeftBoundary(), 0);
    else
        v = Vec2(W, 0) - Vec2(inner->getRightBoundary(), 0);
    _bounceDir = v.getNormalized();
    // The speed follows from the distance so that the time stays fixed. A bottom edge 60 units too
    // high gives a direction of (0, -1) and a speed of 300.
    _bounceSpeed = v.length() / kBounceTime;
    _bouncing = true;
    return true;
}

// Clears the edge flags with the motion, so that no edge stays marked after a new press or an
// arrival.
void ScrollView::stopBounce()
{
    _bouncing = false;
    _bounceSpeed = 0.0f;
    _leftBounceNeeded = _topBounceNeeded = _rightBounceNeeded = _bottomBounceNeeded = false;
}

void ScrollView::bounceStep(float dt)
{
    float speed = _bounceSpeed;
    if (speed <= 0.0f) {
        stopBounce();
        speed = 0.0f;
    }
    if (!bounceMove(_bounceDir.x * dt * speed, _bounceDir.y * dt * speed)) stopBounce();
}

// Moves one spring-back step and returns false once an edge arrives. The direction tells which
// edge was short: moving right closes a gap at the right, moving down one at the bottom. A step
// that would overshoot is cut to the remaining gap, so the edge lands exactly on the boundary.
bool ScrollView::bounceMove(float dx, float dy)
{
    RefHold self(this);
    Layout* inner = _innerContainer;
    bool moving = true;
    if (dx > 0.0f) {
        if (inner->getRightBoundary() + dx >= _rightBoundary) {
            dx = _rightBoundary - inner->getRightBoundary();
            reportEvent(EventType::BOUNCE_RIGHT);
            moving = false;
        }
    } else if (dx < 0.0f) {
        if (inner->getLeftBoundary() + dx <= _leftBoundary) {
            dx = _leftBoundary - inner->getLeftBoundary();
            reportEvent(EventType::BOUNCE_LEFT);
            moving = false;
        }
    }
    if (dy > 0.0f) {
        if (inner->getTopBoundary() + dy >= _topBoundary) {
            dy = _topBoundary - inner->getTopBoundary();
            reportEvent(EventType::BOUNCE_TOP);
            moving = false;
        }
    } else if (dy < 0.0f) {
        if (inner->getBottomBoundary() + dy <= _bottomBoundary) {
            dy = _bottomBoundary - inner->getBottomBoundary();
            reportEvent(EventType::BOUNCE_BOTTOM);
            moving = false;
        }
    }
    if (dx == 0.0f && dy == 0.0f && moving) return true;
    moveInnerContainer(dx, dy);
    return moving;
}

// ---- touches ----

bool ScrollView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    const bool pass = Layout::onTouchBegan(touch, unusedEvent);
    // While a child widget's touch is being passed on through interceptTouchEvent, the view
    // ignores its own touch events, or the same drag would be applied twice. _touchHit is read
    // after Layout has handled the event.
    if (!_isInterceptTouch && _touchHit) handlePressLogic(touch);
    return pass;
}

void ScrollView::onTouchMoved(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchMoved(touch, unusedEvent);
    if (!_isInterceptTouch) handleMoveLogic(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchEnded(touch, unusedEvent);
    if (!_isInterceptTouch) handleReleaseLogic(touch);
    // Cleared after the test, so the release of a touch already handled through a child is skipped
    // and the next touch starts afresh.
    _isInterceptTouch = false;
}

void ScrollView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchCancelled(touch, unusedEvent);
    if (!_isInterceptTouch) handleReleaseLogic(touch);
    _isInterceptTouch = false;
}

// Lets a drag that began on a child widget scroll the view. The child passes its touch here, and
// the view runs the same steps as for a touch of its own.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    RefHold self(this);
    // Removing the highlight or moving the container can run listeners, so the child is held as
    // well as the view.
    RefHold held(sender);
    const Vec2 location = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        _isInterceptTouch = true;
        // The start and end points are recorded by hand because startInertialScroll measures the
        // drag between them.
        touchPositions().began = location;
        handlePressLogic(touch);
        break;
    case TouchEventType::MOVED: {
        const float offset = (sender->getTouchBeganPosition() - location).length();
        touchPositions().moved = location;
        // Small movements leave the child's press alone. Past the allowed distance the touch
        // counts as a scroll, so the child loses its highlight and the container follows the
        // finger.
        if (offset > _childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        touchPositions().ended = location;
        handleReleaseLogic(touch);
        // If the child swallows touches, the view gets no end event of its own to clear the flag,
        // so it is cleared here. Otherwise it stays set until the view's own onTouchEnded or
        // onTouchCancelled has skipped the second release.
        if (sender->isSwallowTouches()) _isInterceptTouch = false;
        break;
    }
}

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    const int type = _innerContainer->getLayoutType();
    // Only a container with a row or column layout picks the next widget among its children. With
    // other layouts the search falls back to Widget's.
    if (type == Layout::VERTICAL || type == Layout::HORIZONTAL)
        return _innerContainer->findNextFocusedWidget(direction, current);
    return Widget::findNextFocusedWidget(direction, current);
}

// ---- positioning ----

void ScrollView::autoScrollTo(const Vec2& destination, float time, bool attenuated)
{
    // No time to travel: arrive at once rather than at an infinite speed.
    if (!(time > 0.0f)) {
        // The glide stops first, because the jump only sets the position and the next update would
        // carry on from there.
        stopAutoScroll();
        jumpInnerTo(destination);
        return;
    }
    _checkAutoScrollDestination = false;
    _autoScrollDestination = destination;
    const Vec2 d = destination - _innerContainer->getPosition();
    const Vec2 dir = d.getNormalized();
    const float distance = d.length();
    float acceleration = -1000.0f;
    float speed;
    if (attenuated) {
        // Speed and deceleration are chosen so that the speed reaches zero at the target just when
        // the time is up. For 400 units in 2 seconds the speed starts at 400 and falls by 200 a
        // second, and the average of 200 covers the distance.
        acceleration = -2.0f * distance / (time * time);
        speed = 2.0f * distance / time;
    } else {
        // At constant speed the frame steps rarely add up to the exact distance, so each step is
        // checked against the target.
        _checkAutoScrollDestination = true;
        speed = distance / time;
    }
    _autoScrollElapsed = 0.0f;
    _autoScrollDir = dir;
    _autoScrollAttenuated = attenuated;
    _autoScrollSpeed = speed;
    _autoScroll = true;
    _autoScrollAcceleration = acceleration;
}

// Shortens a step that would pass the target and returns false on arrival. In a vertical view with
// the container's bottom at -30 and a target of 0, a dy of 40 becomes 30. A direction of zero
// takes the second branch and arrives at once, since the container is already there.
bool ScrollView::clampToDestination(float& dx, float& dy)
{
    Layout* inner = _innerContainer;
    const float X = _autoScrollDestination.x;
    const float Y = _autoScrollDestination.y;
    bool ahead = true;
    switch (_direction) {
    case VERTICAL:
        if (_autoScrollDir.y > 0) {
            if (inner->getBottomBoundary() + dy >= Y) {
                dy = Y - inner->getBottomBoundary();
                ahead = false;
            }
        } else if (inner->getBottomBoundary() + dy <= Y) {
            dy = Y - inner->getBottomBoundary();
            ahead = false;
        }
        break;
    case HORIZONTAL:
        if (_autoScrollDir.x > 0) {
            if (inner->getLeftBoundary() + dx >= X) {
                dx = X - inner->getLeftBoundary();
                ahead = false;
            }
        } else if (inner->getLeftBoundary() + dx <= X) {
            dx = X - inner->getLeftBoundary();
            ahead = false;
        }
        break;
    case BOTH:
        if (dx > 0.0f) {
            if (inner->getLeftBoundary() + dx >= X) {
                dx = X - inner->getLeftBoundary();
                ahead = false;
            }
        } else if (dx < 0.0f) {
            if (inner->getRightBoundary() + dx <= X) {
                dx = X - inner->getRightBoundary();
                ahead = false;
            }
        }
        if (dy > 0.0f) {
            if (inner->getBottomBoundary() + dy >= Y) {
                dy = Y - inner->getBottomBoundary();
                ahead = false;
            }
        } else if (dy < 0.0f) {
            if (inner->getTopBoundary() + dy <= Y) {
                dy = Y - inner->getTopBoundary();
                ahead = false;
            }
        }
        break;
    default:
        break;
    }
    return ahead;
}

// Sets the position directly, so no scroll event is reported. On the axes the view scrolls, a
// negative target is held to the lowest useful position: with a view height of 300 and a container
// of 500, a y of -350 becomes -200.
void ScrollView::jumpInnerTo(const Vec2& destination)
{
    float x = destination.x;
    float y = destination.y;
    const Size& inner = _innerContainer->getContentSize();
    const float lowestY = _contentSize.height - inner.height;
    const float lowestX = _contentSize.width - inner.width;
    if (_direction == VERTICAL || _direction == BOTH) {
        if (y <= 0.0f) y = std::max(y, lowestY);
    }
    if (_direction == HORIZONTAL || _direction == BOTH) {
        if (x <= 0.0f) x = std::max(x, lowestX);
    }
    _innerContainer->setPosition(Vec2(x, y));
}

void ScrollView::setInnerContainerSize(const Size& size)
{
    const Size old = _innerContainer->getContentSize();
    const float W = _contentSize.width;
    const float H = _contentSize.height;
    // The container is never made smaller than the view, whatever size is asked for.
    _innerContainer->setContentSize(Size(size.width < W ? W : size.width, size.height < H ? H : size.height));
    const Size now = _innerContainer->getContentSize();
    switch (_direction) {
    case VERTICAL:
        // The container grows upwards from its bottom, so it is moved down by the growth to keep
        // the top in place. Going from 500 to 700 gives an offset of -200.
        scrollChildren(0, old.height - now.height);
        break;
    case HORIZONTAL:
        // A container that shrank may leave a gap at the right. Going from 500 to 400 wide, it is
        // moved 100 to the right to close it.
        if (_innerContainer->getRightBoundary() <= W) scrollChildren(old.width - now.width, 0);
        break;
    case BOTH: {
        const float dx = _innerContainer->getRightBoundary() <= W ? old.width - now.width : 0.0f;
        scrollChildren(dx, old.height - now.height);
        break;
    }
    default:
        break;
    }
    Layout* inner = _innerContainer;
    const Vec2 a = inner->getAnchorPoint();
    if (inner->getLeftBoundary() > 0.0f) inner->setPosition(Vec2(a.x * now.width, inner->getPosition().y));
    // The anchor is where the position lies inside the container, so the right edge is the
    // position plus (1 - a.x) times the width. With a view 300 wide, a container of 500 and anchor
    // 0, x becomes -200.
    if (inner->getRightBoundary() < W) inner->setPosition(Vec2(W - (1.0f - a.x) * now.width, inner->getPosition().y));
    if (inner->getPosition().y > 0.0f) inner->setPosition(Vec2(inner->getPosition().x, a.y * now.height));
    if (inner->getTopBoundary() < H) inner->setPosition(Vec2(inner->getPosition().x, H - (1.0f - a.y) * now.height));
}

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    // A y of zero shows the bottom of the content, and the view height minus the container height
    // shows its top. The current x is kept.
    autoScrollTo(Vec2(_innerContainer->getPosition().x, 0), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    autoScrollTo(Vec2(_innerContainer->getPosition().x, _contentSize.height - getInnerContainerSize().height), time,
                 attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    autoScrollTo(Vec2(0, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    autoScrollTo(Vec2(_contentSize.width - getInnerContainerSize().width, _innerContainer->getPosition().y), time,
                 attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    // A corner needs movement on both axes, so views that scroll in one direction ignore the call.
    if (_direction != BOTH) return;
    autoScrollTo(Vec2(0, _contentSize.height - getInnerContainerSize().height), time, attenuated);
}

void ScrollView::scrollToTopRight(float time, bool attenuated)
{
    if (_direction != BOTH) return;
    autoScrollTo(
        Vec2(_contentSize.width - getInnerContainerSize().width, _contentSize.height - getInnerContainerSize().height),
        time, attenuated);
}

void ScrollView::scrollToBottomLeft(float time, bool attenuated)
{
    if (_direction != BOTH) return;
    autoScrollTo(Vec2::ZERO, time, attenuated);
}

void ScrollView::scrollToBottomRight(float time, bool attenuated)
{
    if (_direction != BOTH) return;
    autoScrollTo(Vec2(_contentSize.width - getInnerContainerSize().width, 0), time, attenuated);
}

// Counts from the top: 0 is the top and 100 the bottom. With a view height of 300 and a container
// of 500, m is -200, so 25 percent gives y = -150.
void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    const float m = _contentSize.height - getInnerContainerSize().height;
    autoScrollTo(Vec2(_innerContainer->getPosition().x, m - m * percent / 100.0f), time, attenuated);
}

// Counts from the left. With a container 200 wider than the view, 25 percent gives x = -50 and 100
// percent x = -200.
void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    const float w = getInnerContainerSize().width - _contentSize.width;
    autoScrollTo(Vec2(-w * percent / 100.0f, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    if (_direction != BOTH) return;
    const float m = _contentSize.height - getInnerContainerSize().height;
    const float w = getInnerContainerSize().width - _contentSize.width;
    autoScrollTo(Vec2(-w * percent.x / 100.0f, m - m * percent.y / 100.0f), time, attenuated);
}

void ScrollView::jumpToBottom()
{
    jumpInnerTo(Vec2(_innerContainer->getPosition().x, 0));
}

void ScrollView::jumpToTop()
{
    jumpInnerTo(Vec2(_innerContainer->getPosition().x, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToLeft()
{
    jumpInnerTo(Vec2(0, _innerContainer->getPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpInnerTo(Vec2(_contentSize.width - getInnerContainerSize().width, _innerContainer->getPosition().y));
}

void ScrollView::jumpToTopLeft()
{
    if (_direction != BOTH) return;
    jumpInnerTo(Vec2(0, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToTopRight()
{
    if (_direction != BOTH) return;
    jumpInnerTo(
        Vec2(_contentSize.width - getInnerContainerSize().width, _contentSize.height - getInnerContainerSize().height));
}

void ScrollView::jumpToBottomLeft()
{
    if (_direction != BOTH) return;
    jumpInnerTo(Vec2::ZERO);
}

void ScrollView::jumpToBottomRight()
{
    if (_direction != BOTH) return;
    jumpInnerTo(Vec2(_contentSize.width - getInnerContainerSize().width, 0));
}

void ScrollView::jumpToPercentVertical(float percent)
{
    const float m = _contentSize.height - getInnerContainerSize().height;
    // Percentages below zero end at the top through the limit in jumpInnerTo. With m at -200,
    // minus 50 percent asks for -300 and gets -200.
    jumpInnerTo(Vec2(_innerContainer->getPosition().x, m - m * percent / 100.0f));
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    const float w = getInnerContainerSize().width - _contentSize.width;
    jumpInnerTo(Vec2(-w * percent / 100.0f, _innerContainer->getPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (_direction != BOTH) return;
    const float m = _contentSize.height - getInnerContainerSize().height;
    const float w = getInnerContainerSize().width - _contentSize.width;
    // The x part grows towards the right and the y part towards the bottom, as in the single-axis
    // versions.
    jumpInnerTo(Vec2(-w * percent.x / 100.0f, m - m * percent.y / 100.0f));
}

// ---- cloning ----

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copySpecialProperties(Widget* widget)
{
    auto* view = dynamic_cast<ScrollView*>(widget);
    // A null or a widget of another type leaves this view unchanged.
    if (!view) return;
    Layout::copySpecialProperties(widget);
    // The container is held to at least this view's size, so this comes after Layout has copied
    // its properties. It also runs before the listener is copied, so the events the resize reports
    // do not reach the source's listener.
    setInnerContainerSize(view->getInnerContainerSize());
    setDirection(view->_direction);
    setBounceEnabled(view->_bounceEnabled);
    setInertiaScrollEnabled(view->_inertiaScrollEnabled);
    _scrollEventCallback = view->_scrollEventCallback;
    copyEditorEventCallback(view);
}

} // namespace ui
} // namespace talp
