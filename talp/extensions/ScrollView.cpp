/*
 * Scrolls and zooms one container node behind a fixed-size view: the container's position is the
 * content offset and its scale is the zoom. A one-finger drag moves it and leaves the last step in
 * _scrollDistance, which a scheduled step wears down after release before easing the container
 * back into range. A two-finger pinch goes through setZoomScale, and animated scrolls run as an
 * action on the container while a scheduled method reports to the delegate. Drawing is bracketed
 * by two render commands that set and undo the scissor rectangle. The view needs a container from
 * create, init or initWithViewSize before it can do any of this.
 */
#include "talp/extensions/ScrollView.h"

#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/platform/Device.h"
#include "talp/platform/GLExtensions.h"
#include "talp/platform/GLView.h"
#include "talp/render/GLStateCache.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Camera.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Touch.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace talp {
namespace extension {

namespace {

// Share of the scroll step kept from one inertia step to the next: 20 points become 19, then
// 18.05.
constexpr float SCROLL_DEACCEL_RATE = 0.95f;
// Inertia stops once both components of the step are down to this many points.
constexpr float SCROLL_DEACCEL_DIST = 1.0f;
constexpr float BOUNCE_DURATION = 0.15f;
// How far inertia may overshoot, as a share of the view size: 40 points for a view 200 wide.
constexpr float INSET_RATIO = 0.2f;
// Finger travel, in inches, that turns a touch into a drag. At 160 dots per inch and a view scale
// of 1 it is 7 points.
constexpr float MOVE_INCH = 7.0f / 160.0f;
// Share of the finger's movement the container follows while out of range: 10 points of finger
// move it 3.5.
constexpr float BOUNCE_BACK_FACTOR = 0.35f;

// Uses the mean of the two view scales, or 1 without a GL view. At scale 2 and 320 dots per inch,
// 10 points are 0.0625 inch. The sign is kept, so a caller that wants a length takes the absolute
// value.
float convertDistanceFromPointToInch(float pointDis)
{
    GLView* view = Director::getInstance()->getOpenGLView();
    const float scale = view ? (view->getScaleX() + view->getScaleY()) / 2 : 1.0f;
    return pointDis * scale / float(Device::getDPI());
}

} // namespace

ScrollView::ScrollView() = default;

bool ScrollView::hasContainer(const char* method) const
{
    if (_container) return true;
    return refuse("%s: the view has no container yet (make it with create, or call init or initWithViewSize after new)",
                  method);
}

ScrollView::~ScrollView()
{
    // The action's callback holds a bare pointer to this view, and the container can outlive the
    // view if someone else retains it. Stopping comes before both releases, while the two pointers
    // are still good.
    if (_animatedScroll) {
        if (_container) _container->stopAction(_animatedScroll);
        _animatedScroll->release();
    }
    if (_container) _container->release();
}

ScrollView* ScrollView::create(Size size, Node* container)
{
    // A failed allocation or a failed init both end in delete and nullptr. On success the object
    // is autoreleased, so a caller that keeps it must retain it or add it to a parent.
    auto* ret = new (std::nothrow) ScrollView();
    if (ret && ret->initWithViewSize(size, container)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool ScrollView::init()
{
    return initWithViewSize(Size(200, 200), nullptr);
}

bool ScrollView::initWithViewSize(Size size, Node* container)
{
    if (!Layer::init()) return false;
    // The default container is anchored at its lower left corner, so that its position can be read
    // directly as the content offset.
    if (!container) {
        container = Layer::create();
        container->ignoreAnchorPointForPosition(false);
        container->setAnchorPoint(Vec2::ZERO);
    }
    // Retained before the old one is released, so passing the current container again cannot
    // destroy it in between.
    container->retain();
    if (_container) _container->release();
    _container = container;
    setViewSize(size);
    setTouchEnabled(true);
    _touches.reserve(15);
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    _container->setPosition(Vec2::ZERO);
    _touchLength = 0.0f;
    // Needs _container to be set already: the addChild overrides send any other node into the
    // container and refuse when there is none.
    addChild(_container);
    // Equal limits pin the zoom at 1 until setMinScale or setMaxScale widens the range.
    _minScale = _maxScale = 1.0f;
    return true;
}

bool ScrollView::isNodeVisible(Node* node)
{
    if (!node) {
        logError("ScrollView:isNodeVisible: the node must not be null");
        return false;
    }
    if (!hasContainer("ScrollView:isNodeVisible")) return false;
    const Vec2 offset = getContentOffset();
    const Size size = getViewSize();
    const float scale = getZoomScale();
    // The visible window in the container's own coordinates. With offset -100, scale 2 and a view
    // 200 wide it starts at x 50 and is 100 wide. A bounding box is in its parent's space, so the
    // node should be a direct child of the container.
    const Rect viewRect(-offset.x / scale, -offset.y / scale, size.width / scale, size.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

// The sender is ignored and only separates this overload from the node's own pause. It reaches the
// container and its direct children, not deeper nodes.
void ScrollView::pause(Ref*)
{
    if (!hasContainer("ScrollView:pause")) return;
    _container->pause();
    for (Node* child : _container->getChildren())
        child->pause();
}

void ScrollView::resume(Ref*)
{
    if (!hasContainer("ScrollView:resume")) return;
    for (Node* child : _container->getChildren())
        child->resume();
    _container->resume();
}

// Checks the ancestors only; onTouchBegan tests the view's own flag separately.
bool ScrollView::hasVisibleParents() const
{
    for (const Node* p = getParent(); p; p = p->getParent()) {
        if (!p->isVisible()) return false;
    }
    return true;
}

void ScrollView::setTouchEnabled(bool enabled)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    // The old listener goes first, so enabling twice does not deliver each touch twice.
    if (_touchListener) dispatcher->removeEventListener(_touchListener);
    _touchListener = nullptr;
    if (enabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        _touchListener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        _touchListener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        _touchListener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        _touchListener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        dispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else {
        // With the listener gone, no end or cancel event will come to reset this state.
        _dragging = false;
        _touchMoved = false;
        _touches.clear();
    }
}

void ScrollView::setContentOffset(Vec2 offset, bool animated)
{
    if (!hasContainer("ScrollView:setContentOffset")) return;
    if (animated) {
        setContentOffsetInDuration(offset, BOUNCE_DURATION);
        return;
    }
    // Only a view that does not bounce is clamped here. With a view 200 wide and content 500 wide
    // the range is -300 to 0, so -350 becomes -300. A bouncing view may leave the range and is
    // brought back by relocateContainer.
    if (!_bounceable) {
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        offset.x = std::max(minOffset.x, std::min(maxOffset.x, offset.x));
        offset.y = std::max(minOffset.y, std::min(maxOffset.y, offset.y));
    }
    _container->setPosition(offset);
    // Called after the move, so the delegate reads the new offset.
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

void ScrollView::setContentOffsetInDuration(Vec2 offset, float dt)
{
    if (!hasContainer("ScrollView:setContentOffsetInDuration")) return;
    FiniteTimeAction* scroll = MoveTo::create(dt, offset);
    // Runs when the move is complete and ends the per-frame delegate calls scheduled below.
    FiniteTimeAction* expire = CallFuncN::create([this](Node* node) { stoppedAnimatedScroll(node); });
    Action* animated = Sequence::create(scroll, expire, nullptr);
    animated->retain();
    if (_animatedScroll) _animatedScroll->release();
    _animatedScroll = animated;
    _container->runAction(animated);
    // The action moves the container without passing through setContentOffset, so this scheduled
    // method tells the delegate about the movement.
    schedule(TP_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
}

Vec2 ScrollView::getContentOffset()
{
    if (!hasContainer("ScrollView:getContentOffset")) return Vec2::ZERO;
    return _container->getPosition();
}

void ScrollView::setZoomScale(float s)
{
    if (!hasContainer("ScrollView:setZoomScale")) return;
    // An unchanged scale returns early, without a zoom or scroll callback.
    if (_container->getScale() == s) return;
    Vec2 centre;
    if (_touchLength == 0.0f)
        centre = convertToWorldSpace(Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f));
    else
        centre = _touchPoint;
    // Keeps the content under the centre in place: note which container point lies there, scale,
    // then shift by the drift. With the container at 0, scale 1 and centre 100, doubling the scale
    // carries that point to 200, so the container moves by -100.
    const Vec2 oldCentre = _container->convertToNodeSpace(centre);
    _container->setScale(std::max(_minScale, std::min(_maxScale, s)));
    const Vec2 newCentre = _container->convertToWorldSpace(oldCentre);
    const Vec2 offset = centre - newCentre;
    // The delegate may drop the last reference to the view, which is still used on the next lines.
    RefHold self(this);
    if (_delegate) _delegate->scrollViewDidZoom(this);
    setContentOffset(_container->getPosition() + offset);
}

float ScrollView::getZoomScale()
{
    if (!hasContainer("ScrollView:getZoomScale")) return 1.0f;
    return _container->getScale();
}

void ScrollView::setZoomScale(float s, bool animated)
{
    if (animated)
        setZoomScaleInDuration(s, BOUNCE_DURATION);
    else
        setZoomScale(s);
}

void ScrollView::setZoomScaleInDuration(float s, float dt)
{
    if (!hasContainer("ScrollView:setZoomScaleInDuration")) return;
    if (dt > 0) {
        // The tween calls updateTweenAction with each intermediate value, so every step gets the
        // limits and centring of setZoomScale.
        if (_container->getScale() != s) runAction(ActionTween::create(dt, "zoomScale", _container->getScale(), s));
    } else {
        setZoomScale(s);
    }
}

void ScrollView::updateTweenAction(float value, const std::string&)
{
    // The key needs no check, since zoomScale is the only one this class starts a tween for.
    setZoomScale(value);
}

void ScrollView::setViewSize(Size size)
{
    _viewSize = size;
    // Calls the Node version by name, because this class's own setContentSize resizes the
    // container instead of the view.
    Node::setContentSize(size);
}

void ScrollView::setContainer(Node* container)
{
    if (!container) return;
    if (container->getParent() && container->getParent() != this) {
        logError("ScrollView:setContainer: the container already has a parent");
        return;
    }
    // Adding the view itself or an ancestor as a child would make a cycle in the node tree. The
    // walk starts at the view, so both cases are caught.
    for (Node* n = this; n; n = n->getParent()) {
        if (n == container) {
            logError("ScrollView:setContainer: the container is the view or one of its ancestors");
            return;
        }
    }
    // The children's exit handlers may drop the view or the new container.
    RefHold self(this);
    // The new container may be the current one, which the removal below would otherwise be able to
    // destroy.
    container->retain();
    removeAllChildrenWithCleanup(true);
    if (_container) _container->release();
    _container = container;
    _container->ignoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2::ZERO);
    addChild(_container);
    setViewSize(_viewSize);
}

void ScrollView::relocateContainer(bool animated)
{
    if (!_container) return;
    const Vec2 min = minContainerOffset();
    const Vec2 max = maxContainerOffset();
    const Vec2 old = _container->getPosition();
    float newX = old.x;
    float newY = old.y;
    // An axis outside the scroll direction keeps its position. The order of the limits matters
    // when the content is smaller than the view: for a view of 200 and content of 100, min is 100
    // and max is 0. Here max is applied last, giving x 0 and content at the left; below, min is
    // applied last, giving y 100 and content at the top.
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL)
        newX = std::min(std::max(old.x, min.x), max.x);
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL)
        newY = std::max(std::min(old.y, max.y), min.y);
    // A container already in range starts no action and causes no callback.
    if (newY != old.y || newX != old.x) setContentOffset(Vec2(newX, newY), animated);
}

Vec2 ScrollView::maxContainerOffset()
{
    // At offset zero the container's lower left corner meets the view's, the furthest right and up
    // it rests.
    return Vec2::ZERO;
}

Vec2 ScrollView::minContainerOffset()
{
    if (!hasContainer("ScrollView:minContainerOffset")) return Vec2::ZERO;
    // The offset at which the content's far edge meets the view's. A view 200 wide over content
    // 500 wide gives -300 at scale 1 and -800 at scale 2; content smaller than the view gives a
    // positive value.
    return Vec2(_viewSize.width - _container->getContentSize().width * _container->getScaleX(),
                _viewSize.height - _container->getContentSize().height * _container->getScaleY());
}

void ScrollView::deaccelerateScrolling(float)
{
    // A new drag sets _dragging, which ends leftover inertia at its next step.
    if (_dragging || !_container) {
        unschedule(TP_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        return;
    }
    _container->setPosition(_container->getPosition() + _scrollDistance);
    Vec2 maxInset, minInset;
    // A bouncing view may coast as far as the insets, which are as fresh as the last updateInset
    // call; otherwise the exact range is the limit.
    if (_bounceable) {
        maxInset = _maxInset;
        minInset = _minInset;
    } else {
        maxInset = maxContainerOffset();
        minInset = minContainerOffset();
    }
    const float newX = _container->getPosition().x;
    const float newY = _container->getPosition().y;
    _scrollDistance = _scrollDistance * SCROLL_DEACCEL_RATE;
    RefHold self(this);
    // The position is already set; this call adds the clamp for a view that does not bounce, and
    // the delegate callback.
    setContentOffset(Vec2(newX, newY));
    // Ends when the step is small on both axes or when either axis reaches a limit. A first step
    // of 20 points takes 59 reductions to fall to 1 or less. The container is then eased back into
    // range.
    if ((std::fabs(_scrollDistance.x) <= SCROLL_DEACCEL_DIST && std::fabs(_scrollDistance.y) <= SCROLL_DEACCEL_DIST) ||
        newY >= maxInset.y || newY <= minInset.y || newX >= maxInset.x || newX <= minInset.x) {
        unschedule(TP_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        relocateContainer(true);
    }
}

void ScrollView::stoppedAnimatedScroll(Node*)
{
    unschedule(TP_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
    // One last report, so the delegate sees the final position after the scheduled calls have
    // ended.
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

void ScrollView::performedAnimatedScroll(float)
{
    if (_dragging) {
        unschedule(TP_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
        return;
    }
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

const Size& ScrollView::getContentSize() const
{
    // Without a container it has the size of an empty one.
    if (!_container) return Size::ZERO;
    // This is the size of the content, not of the window; getViewSize gives the latter.
    return _container->getContentSize();
}

void ScrollView::setContentSize(const Size& size)
{
    // Without a container the call is dropped silently. The insets depend on the content size, so
    // they are refreshed with it.
    if (_container) {
        _container->setContentSize(size);
        updateInset();
    }
}

void ScrollView::updateInset()
{
    if (!_container) return;
    // Widens the resting range by a fifth of the view at each end. A view 200 wide over content
    // 500 wide rests between -300 and 0 and gets insets of -340 and 40.
    _maxInset = maxContainerOffset();
    _maxInset = Vec2(_maxInset.x + _viewSize.width * INSET_RATIO, _maxInset.y + _viewSize.height * INSET_RATIO);
    _minInset = minContainerOffset();
    _minInset = Vec2(_minInset.x - _viewSize.width * INSET_RATIO, _minInset.y - _viewSize.height * INSET_RATIO);
}

void ScrollView::addChild(Node* child, int zOrder, int tag)
{
    if (!hasContainer("ScrollView:addChild")) return;
    // Callers add content to the view as if it were the container. Only the container itself
    // becomes a real child, since it cannot be added to itself.
    if (_container != child)
        _container->addChild(child, zOrder, tag);
    else
        Layer::addChild(child, zOrder, tag);
}

void ScrollView::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!hasContainer("ScrollView:addChild")) return;
    if (_container != child)
        _container->addChild(child, zOrder, name);
    else
        Layer::addChild(child, zOrder, name);
}

void ScrollView::beforeDraw()
{
    _beforeDrawCommand.init(_globalZOrder);
    // The callback runs when the renderer works through its queue, not during visit. Setting the
    // scissor directly in visit would therefore not line up with the children's drawing.
    _beforeDrawCommand.callback = [this] { onBeforeDraw(); };
    Director::getInstance()->getRenderer()->addCommand(&_beforeDrawCommand);
}

void ScrollView::onBeforeDraw()
{
    if (!_clippingToBounds) return;
    // Cleared on each pass, so a nested clip from an earlier frame does not decide what
    // onAfterDraw does.
    _scissorRestored = false;
    const Rect frame = getViewRect();
    GLView* glview = Director::getInstance()->getOpenGLView();
    if (!glview) return;
    if (glview->isScissorEnabled()) {
        _scissorRestored = true;
        // Another clip is active, so it is remembered and narrowed to the overlap. An outer range
        // of 0 to 100 and a view from 50 to 200 give x 50 and width 50.
        _parentScissorRect = glview->getScissorRect();
        if (frame.intersectsRect(_parentScissorRect)) {
            const float x = std::max(frame.origin.x, _parentScissorRect.origin.x);
            const float y = std::max(frame.origin.y, _parentScissorRect.origin.y);
            const float xx = std::min(frame.origin.x + frame.size.width,
                                      _parentScissorRect.origin.x + _parentScissorRect.size.width);
            const float yy = std::min(frame.origin.y + frame.size.height,
                                      _parentScissorRect.origin.y + _parentScissorRect.size.height);
            glview->setScissorInPoints(x, y, xx - x, yy - y);
        }
    } else {
        GL::enable(GL_SCISSOR_TEST);
        glview->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
}

void ScrollView::afterDraw()
{
    _afterDrawCommand.init(_globalZOrder);
    _afterDrawCommand.callback = [this] { onAfterDraw(); };
    Director::getInstance()->getRenderer()->addCommand(&_afterDrawCommand);
}

void ScrollView::onAfterDraw()
{
    if (!_clippingToBounds) return;
    GLView* glview = Director::getInstance()->getOpenGLView();
    // Inside an outer clip the test stays on and the outer rectangle returns; otherwise the test
    // is switched off for whatever is drawn next.
    if (_scissorRestored) {
        if (glview)
            glview->setScissorInPoints(_parentScissorRect.origin.x, _parentScissorRect.origin.y,
                                       _parentScissorRect.size.width, _parentScissorRect.size.height);
    } else {
        GL::disable(GL_SCISSOR_TEST);
    }
}

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible() || !isVisitableByVisitingCamera()) return;
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);
    // Queued ahead of the children's commands, with afterDraw behind them, so that the clip
    // encloses their drawing.
    beforeDraw();
    const bool visibleByCamera = isVisitableByVisitingCamera();
    if (!_children.empty()) {
        ssize_t i = 0;
        // Children with a negative z order are drawn behind the view itself and the rest in front.
        // The loop stops at the first one at 0 or above, so it relies on ascending order.
        for (; i < _children.size(); i++) {
            Node* child = _children.at(i);
            if (child->getLocalZOrder() < 0)
                child->visit(renderer, _modelViewTransform, flags);
            else
                break;
        }
        if (visibleByCamera) draw(renderer, _modelViewTransform, flags);
        for (; i < _children.size(); i++)
            _children.at(i)->visit(renderer, _modelViewTransform, flags);
    } else if (visibleByCamera) {
        draw(renderer, _modelViewTransform, flags);
    }
    afterDraw();
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

bool ScrollView::onTouchBegan(Touch* touch, Event*)
{
    if (!isVisible() || !hasVisibleParents()) return false;
    const Rect frame = getViewRect();
    // Once a drag has passed the threshold no further finger is accepted, so it cannot turn into a
    // pinch halfway.
    if (_touches.size() > 2 || _touchMoved || !frame.containsPoint(touch->getLocation())) return false;
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) _touches.push_back(touch);
    if (_touches.size() == 1) {
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        _dragging = true;
        // Drops what is left of earlier inertia, and the zero length below makes setZoomScale
        // centre on the view again.
        _scrollDistance = Vec2::ZERO;
        _touchLength = 0.0f;
    } else if (_touches.size() == 2 && _container) {
        _touchPoint = convertTouchToNodeSpace(_touches[0]).getMidpoint(convertTouchToNodeSpace(_touches[1]));
        _touchLength = _container->convertTouchToNodeSpace(_touches[0])
                           .getDistance(_container->convertTouchToNodeSpace(_touches[1]));
        // Sends later moves to the pinch branch of onTouchMoved instead of the drag branch.
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*)
{
    if (!isVisible() || !_container) return;
    if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) return;
    if (_touches.size() == 1 && _dragging) {
        const Vec2 newPoint = convertTouchToNodeSpace(_touches[0]);
        Vec2 moveDistance = newPoint - _touchPoint;
        // Takes the travel before damping, so the bounce factor does not make the drag threshold
        // harder to reach.
        float dis = 0.0f;
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        const Vec2 pos = _container->getPosition();
        const bool outY = pos.y < minOffset.y || pos.y > maxOffset.y;
        const bool outX = pos.x < minOffset.x || pos.x > maxOffset.x;
        if (_direction == Direction::VERTICAL) {
            dis = moveDistance.y;
            if (outY) moveDistance.y *= BOUNCE_BACK_FACTOR;
        } else if (_direction == Direction::HORIZONTAL) {
            dis = moveDistance.x;
            if (outX) moveDistance.x *= BOUNCE_BACK_FACTOR;
        } else {
            dis = std::sqrt(moveDistance.x * moveDistance.x + moveDistance.y * moveDistance.y);
            if (outY) moveDistance.y *= BOUNCE_BACK_FACTOR;
            if (outX) moveDistance.x *= BOUNCE_BACK_FACTOR;
        }
        // Returns without updating _touchPoint, so slow small moves add up until they cross the
        // threshold.
        if (!_touchMoved && std::fabs(convertDistanceFromPointToInch(dis)) < MOVE_INCH) return;
        // The move that crosses the threshold only starts the drag; applying it would make the
        // content jump by that distance.
        if (!_touchMoved) moveDistance = Vec2::ZERO;
        _touchPoint = newPoint;
        _touchMoved = true;
        if (_direction == Direction::VERTICAL)
            moveDistance = Vec2(0.0f, moveDistance.y);
        else if (_direction == Direction::HORIZONTAL)
            moveDistance = Vec2(moveDistance.x, 0.0f);
        // The latest step doubles as the starting speed of the inertia after release.
        _scrollDistance = moveDistance;
        setContentOffset(_container->getPosition() + moveDistance);
    } else if (_touches.size() == 2 && !_dragging) {
        // Measured in the container's space, so the length already allows for the current zoom.
        // Fingers spread from 100 to 150 at scale 1 give scale 1.5; if they then rest, the length
        // reads 100 again and the scale stays.
        const float len = _container->convertTouchToNodeSpace(_touches[0])
                              .getDistance(_container->convertTouchToNodeSpace(_touches[1]));
        // A pinch whose fingers started at one point has no scale to follow.
        if (_touchLength > 0.0f) setZoomScale(getZoomScale() * len / _touchLength);
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event*)
{
    if (!isVisible()) return;
    auto it = std::find(_touches.begin(), _touches.end(), touch);
    if (it != _touches.end()) {
        // Only the last finger of a real drag starts inertia; a tap does not. The count is tested
        // before the erase, while this touch is still in it.
        if (_touches.size() == 1 && _touchMoved) schedule(TP_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        _touches.erase(it);
    }
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

void ScrollView::onTouchCancelled(Touch* touch, Event*)
{
    if (!isVisible()) return;
    auto it = std::find(_touches.begin(), _touches.end(), touch);
    // Unlike onTouchEnded, a cancelled touch starts no inertia.
    if (it != _touches.end()) _touches.erase(it);
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

Rect ScrollView::getViewRect()
{
    Vec2 screenPos = convertToWorldSpace(Vec2::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    // Multiplies the scales up to the root, because the view's size is in its own units while the
    // rectangle is in world units.
    for (Node* p = _parent; p; p = p->getParent()) {
        scaleX *= p->getScaleX();
        scaleY *= p->getScaleY();
    }
    // A mirrored axis puts the origin on the opposite edge. With width 200, scale -1 and origin
    // 300 the rectangle starts at 100 and keeps a positive width, as the hit test and the scissor
    // need.
    if (scaleX < 0.0f) {
        screenPos.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0.0f) {
        screenPos.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(screenPos.x, screenPos.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

} // namespace extension
} // namespace talp
