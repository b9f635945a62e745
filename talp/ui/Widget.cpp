/*
 * Implements the base behaviour of UI widgets: size and position relative to a parent, touch
 * handling, looks, cloning and keyboard focus. Sizes and positions are kept both as absolute
 * values and as fractions of the parent, and a resize runs down through child widgets. A touch
 * passes the hit and clipping tests, sets the highlight, is offered to the parent chain and then
 * reaches the listeners; the highlight at release decides between click and cancel. Focus is
 * shared by all widgets through two static pointers, which the destructor clears when they would
 * dangle.
 */
#include "talp/ui/Widget.h"

#include <new>

#include "talp/foundation/RefHold.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventFocus.h"
#include "talp/scene/EventListenerKeyboard.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Touch.h"
#include "talp/ui/Layout.h"

namespace talp {
namespace ui {

// Not an owning reference: the destructor resets it when the focused widget dies.
Widget* Widget::_focusedWidget = nullptr;
// One controller serves all widgets. It is created by enableDpadNavigation(true) and deleted by
// enableDpadNavigation(false) or with the focused widget.
Widget::FocusNavigationController* Widget::_focusNavigationController = nullptr;

namespace {

// Keeps a widget alive while its listeners run: a callback may remove it.
struct RetainGuard
{
    explicit RetainGuard(Ref* r) : ref(r) { ref->retain(); }
    ~RetainGuard() { ref->release(); }
    Ref* ref;
};

// Works per axis and gives 0 where the reference has no extent, avoiding a division by zero: 50x20
// against 200x0 gives (0.25, 0).
Vec2 percentOf(const Size& size, const Size& reference)
{
    return Vec2(reference.width > 0.0f ? size.width / reference.width : 0.0f,
                reference.height > 0.0f ? size.height / reference.height : 0.0f);
}

} // namespace

Widget::Widget() = default;

Widget::~Widget()
{
    // The listener's lambdas capture this, so it has to leave the dispatcher before the widget is
    // gone.
    setTouchEnabled(false);
    // Destroying the focused widget also ends key navigation; a later enableDpadNavigation(true)
    // builds a new controller.
    if (_focusedWidget == this) {
        delete _focusNavigationController;
        _focusNavigationController = nullptr;
        _focusedWidget = nullptr;
    }
    // The controller does not own its tracked widget; a later key release must not reach a freed one.
    if (_focusNavigationController && _focusNavigationController->getTrackedWidget() == this)
        _focusNavigationController->setTrackedWidget(nullptr);
    // Gives back the references taken by setLayoutParameter().
    if (_widgetExtras) {
        for (auto& entry : _widgetExtras->layoutParameters)
            entry.second->release();
        _widgetExtras->layoutParameters.clear();
    }
}

bool Widget::init()
{
    if (!ProtectedNode::init()) return false;
    // Comes before setBright(), which calls the normal-look hook; a subclass hook may need the
    // renderers created here.
    initRenderer();
    setBright(true);
    // This default callback is what moves the focus flags and the focused pointer. Code that
    // replaces it takes over that work, since dispatchFocusChange() doesn't do it itself.
    focusChangedCallback = [this](Widget* losing, Widget* gaining) { applyFocusChange(losing, gaining); };
    nextFocusCallback = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreContentAdaptWithSize(true);
    return true;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

void Widget::onEnter()
{
    // Off stage, the percent setters merely store their values, so this is where they are first
    // resolved against the actual parent.
    updateSizeAndPosition();
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible && isVisitableByVisitingCamera()) return;
    // Lets subclasses refit their renderers before this node and its children are drawn.
    adaptRenderers();
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
}

Widget* Widget::getWidgetParent()
{
    // Looks at the direct parent alone and gives null if that is a plain node; getAncestorWidget()
    // climbs past plain nodes instead.
    return dynamic_cast<Widget*>(getParent());
}

Widget* Widget::getAncestorWidget(Node* node)
{
    if (!node) return nullptr;
    for (Node* parent = node->getParent(); parent; parent = parent->getParent()) {
        if (auto* widget = dynamic_cast<Widget*>(parent)) return widget;
    }
    return nullptr;
}

// ---- enablement, touch listener, flipping ----

void Widget::setEnabled(bool enabled)
{
    // Changes neither the look nor the touch listener. The flag is read when a touch begins, here
    // and in descendants through isAncestorsEnabled().
    _enabled = enabled;
}

void Widget::setTouchEnabled(bool enable)
{
    // Repeating the current state does nothing, so there is at most one listener to register and
    // release.
    if (enable == _touchEnabled) return;
    _touchEnabled = enable;
    if (_touchEnabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        // This reference belongs to the widget and is paired with the release in the disabling
        // branch.
        _touchListener->retain();
        _touchListener->setSwallowTouches(true);
        _touchListener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
        _touchListener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
        _touchListener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
        _touchListener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
        if (_eventDispatcher) _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
    } else if (_touchListener) {
        if (_eventDispatcher) _eventDispatcher->removeEventListener(_touchListener);
        _touchListener->release();
        _touchListener = nullptr;
    }
}

void Widget::setSwallowTouches(bool swallow)
{
    // Has no effect while touch is disabled, because the setting lives in the listener. Enabling
    // touch again creates a new listener that swallows touches.
    if (_touchListener) _touchListener->setSwallowTouches(swallow);
}

bool Widget::isSwallowTouches() const
{
    return _touchListener ? _touchListener->isSwallowTouches() : false;
}

void Widget::addTPSEventListener(const ccWidgetEventCallback& callback)
{
    widgetExtras().editorEventCallback = callback;
}

void Widget::fireEditorEvent(int code)
{
    // Copies: a listener may replace itself, destroying the function that runs.
    if (!_widgetExtras || !_widgetExtras->editorEventCallback) return;
    RetainGuard guard(this);
    auto callback = _widgetExtras->editorEventCallback;
    callback(this, code);
}

void Widget::copyEditorEventCallback(const Widget* model)
{
    // Mirrors the model in both directions: a callback it lacks is cleared here too, and no extras
    // are created just to hold an empty one.
    if (model->_widgetExtras && model->_widgetExtras->editorEventCallback)
        widgetExtras().editorEventCallback = model->_widgetExtras->editorEventCallback;
    else if (_widgetExtras)
        _widgetExtras->editorEventCallback = nullptr;
}

namespace {
// The two getters return references, so the empty answer must be an object that outlives the call.
const std::string kNoCallbackText;
}

const std::string& Widget::getCallbackName() const
{
    return _widgetExtras ? _widgetExtras->callbackName : kNoCallbackText;
}

const std::string& Widget::getCallbackType() const
{
    return _widgetExtras ? _widgetExtras->callbackType : kNoCallbackText;
}

void Widget::setFlippedX(bool flippedX)
{
    // The scale is read under the old flag and written back under the new one, so the visible
    // scale value stays the same while the stored sign flips. With scale 2, turning the flip on
    // stores -2 in the node and getScaleX() still returns 2.
    const float realScale = getScaleX();
    _flippedX = flippedX;
    setScaleX(realScale);
}

void Widget::setFlippedY(bool flippedY)
{
    const float realScale = getScaleY();
    _flippedY = flippedY;
    setScaleY(realScale);
}

void Widget::setScaleX(float scaleX)
{
    ProtectedNode::setScaleX(_flippedX ? -scaleX : scaleX);
}

float Widget::getScaleX() const
{
    const float s = ProtectedNode::getScaleX();
    return _flippedX ? -s : s;
}

void Widget::setScaleY(float scaleY)
{
    ProtectedNode::setScaleY(_flippedY ? -scaleY : scaleY);
}

float Widget::getScaleY() const
{
    const float s = ProtectedNode::getScaleY();
    return _flippedY ? -s : s;
}

void Widget::setScale(float scale)
{
    // X and Y go through the setters that apply the flips; Z has no flip and goes straight to the
    // node.
    setScaleX(scale);
    setScaleY(scale);
    ProtectedNode::setScaleZ(scale);
}

void Widget::setScale(float scaleX, float scaleY)
{
    setScaleX(scaleX);
    setScaleY(scaleY);
}

float Widget::getScale() const
{
    // Reports X alone, so after setScale(2, 3) the answer is 2.
    return getScaleX();
}

// ---- size and position ----

void Widget::setSize(const Size& size)
{
    setContentSize(size);
}

void Widget::setContentSize(const Size& contentSize)
{
    ProtectedNode::setContentSize(contentSize);
    // Remembers the requested size even if the next step replaces the actual one, so it can be
    // restored when the widget stops ignoring it.
    _customSize = contentSize;
    // Must follow the first base call: the default getVirtualRendererSize() returns the content
    // size just stored there.
    if (!_unifySize && _ignoreSize) ProtectedNode::setContentSize(getVirtualRendererSize());
    // The fraction has meaning only on stage. A 100x50 request in a 400x200 parent gives (0.25,
    // 0.25); without a parent it is zero.
    if (_running) {
        Node* parent = getParent();
        const Size reference = parent ? parent->getContentSize() : Size::ZERO;
        _sizePercent = percentOf(_customSize, reference);
    }
    onSizeChanged();
}

void Widget::setSizePercent(const Vec2& percent)
{
    _sizePercent = percent;
    Size candidate = _customSize;
    if (_running && getParent()) {
        const Size& ps = getParent()->getContentSize();
        // Percentages are fractions, not hundredths: (0.5, 0.25) of a 400x200 parent gives 200x50.
        // Off stage the last custom size stands in.
        candidate = Size(ps.width * percent.x, ps.height * percent.y);
    }
    setContentSize(_ignoreSize ? getVirtualRendererSize() : candidate);
    // setContentSize() recorded its argument as the custom size, which is the renderer's size when
    // _ignoreSize is set. The computed size is put back so that it isn't lost.
    _customSize = candidate;
}

void Widget::setPosition(const Vec2& pos)
{
    // Keeps the fraction in step with the absolute position: (50, 30) in a 200x100 parent widget
    // gives (0.25, 0.3). If either side of the parent is not positive, both fractions become zero.
    // A parent that is no widget leaves them unchanged.
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& ps = parent->getContentSize();
            if (ps.width > 0.0f && ps.height > 0.0f)
                _positionPercent = Vec2(pos.x / ps.width, pos.y / ps.height);
            else
                _positionPercent = Vec2::ZERO;
        }
    }
    ProtectedNode::setPosition(pos);
}

void Widget::setPositionPercent(const Vec2& percent)
{
    _positionPercent = percent;
    // Off stage, or under a parent that is no widget, the fraction is merely stored;
    // updateSizeAndPosition() applies it later if the position type is PERCENT.
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size& ps = parent->getContentSize();
            setPosition(Vec2(ps.width * percent.x, ps.height * percent.y));
        }
    }
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    // With _unifySize set, the argument is not recorded and the custom size is applied again.
    if (_unifySize) {
        setContentSize(_customSize);
        return;
    }
    if (_ignoreSize == ignore) return;
    // Set before the resize, because setContentSize() reads the flag to choose between the
    // renderer's size and the requested one.
    _ignoreSize = ignore;
    if (_ignoreSize)
        setContentSize(getVirtualRendererSize());
    else
        setContentSize(_customSize);
}

void Widget::fitContentSizeToTexture(const Size& size)
{
    // The given size is taken when the widget follows its content; otherwise the size asked for
    // earlier is reasserted.
    if (_unifySize || _ignoreSize)
        setContentSize(size);
    else
        setContentSize(_customSize);
}

void Widget::updateSizeAndPosition()
{
    Node* parent = getParent();
    // Without a parent the reference is zero, so a PERCENT widget collapses to a zero custom size
    // and position.
    updateSizeAndPosition(parent ? parent->getContentSize() : Size::ZERO);
}

void Widget::updateSizeAndPosition(const Size& parentSize)
{
    // The size type says which value leads. ABSOLUTE keeps the size and recomputes the fraction;
    // PERCENT keeps the fraction and recomputes the size, so 0.5 of a parent that grows from 200
    // to 300 wide goes from 100 to 150.
    switch (_sizeType) {
    case SizeType::ABSOLUTE:
        setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
        _sizePercent = percentOf(_customSize, parentSize);
        break;
    case SizeType::PERCENT: {
        const Size candidate(parentSize.width * _sizePercent.x, parentSize.height * _sizePercent.y);
        setContentSize(_ignoreSize ? getVirtualRendererSize() : candidate);
        // Restores the computed size after setContentSize() may have recorded the renderer's size
        // instead.
        _customSize = candidate;
        break;
    }
    default:
        break;
    }
    Vec2 position = getPosition();
    // The same choice for position, independent of the size type: a widget can have a fixed size
    // and still sit at a fraction of its parent.
    switch (_positionType) {
    case PositionType::ABSOLUTE:
        if (parentSize.width > 0.0f && parentSize.height > 0.0f)
            _positionPercent = Vec2(position.x / parentSize.width, position.y / parentSize.height);
        else
            _positionPercent = Vec2::ZERO;
        break;
    case PositionType::PERCENT:
        position = Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y);
        break;
    default:
        break;
    }
    setPosition(position);
}

void Widget::onSizeChanged()
{
    // The resize cascades: a child's update calls setContentSize(), which ends here again for its
    // own children. Plain nodes are skipped, and so are widgets below them.
    for (Node* child : getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child)) widget->updateSizeAndPosition();
    }
}

Node* Widget::getVirtualRenderer()
{
    return this;
}

Size Widget::getVirtualRendererSize() const
{
    // The default is the widget's own size, so for a plain Widget _ignoreSize doesn't change the
    // result; subclasses with content can report its natural size.
    return _contentSize;
}

float Widget::getLeftBoundary() const
{
    // Measured in the parent's coordinates from the unscaled, unrotated size: x 100, anchor 0.5
    // and width 40 give 80 here and 120 for the right boundary.
    return getPosition().x - getAnchorPoint().x * getContentSize().width;
}

float Widget::getBottomBoundary() const
{
    return getPosition().y - getAnchorPoint().y * getContentSize().height;
}

float Widget::getRightBoundary() const
{
    return getLeftBoundary() + getContentSize().width;
}

float Widget::getTopBoundary() const
{
    return getBottomBoundary() + getContentSize().height;
}

Vec2 Widget::getWorldPosition() const
{
    // Converts the anchor point, not the lower left corner, since that is the point a node's
    // position refers to.
    return convertToWorldSpace(Vec2(_anchorPoint.x * getContentSize().width, _anchorPoint.y * getContentSize().height));
}

// ---- looks ----

void Widget::initRenderer() {}
// These hooks do nothing in the base class, so a plain Widget changes state without changing its
// look.
void Widget::onPressStateChangedToNormal() {}
void Widget::onPressStateChangedToPressed() {}
void Widget::onPressStateChangedToDisabled() {}
void Widget::adaptRenderers() {}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright) {
        // Clearing the style first gets past the equality test in setBrightStyle(), so the normal
        // look is reapplied even if NORMAL was already recorded.
        _brightStyle = BrightStyle::NONE;
        setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setBrightStyle(BrightStyle style)
{
    if (_brightStyle == style) return;
    _brightStyle = style;
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        onPressStateChangedToNormal();
        break;
    case BrightStyle::HIGHLIGHT:
        onPressStateChangedToPressed();
        break;
    default:
        break;
    }
}

void Widget::setHighlighted(bool highlight)
{
    if (highlight == _highlight) return;
    _highlight = highlight;
    // A widget that isn't bright keeps its disabled look while pressed. The flag has still
    // changed, and onTouchEnded() relies on it.
    if (_bright) {
        if (_highlight)
            setBrightStyle(BrightStyle::HIGHLIGHT);
        else
            setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::reapplyColorAndOpacity()
{
    setColor(getColor());
    setOpacity(getOpacity());
}

void Widget::reapplyColorAndOpacity(Node* renderer)
{
    renderer->updateDisplayedColor(_displayedColor);
    renderer->updateDisplayedOpacity(_displayedOpacity);
}

// ---- touches ----

bool Widget::isAncestorsEnabled()
{
    // Starts above this widget, whose own flag the caller checks, and skips plain nodes, which
    // have no enabled state.
    for (Widget* ancestor = getAncestorWidget(this); ancestor; ancestor = getAncestorWidget(ancestor)) {
        if (!ancestor->isEnabled()) return false;
    }
    return true;
}

bool Widget::isAncestorsVisible(Node* node)
{
    // Unlike the enabled test, this climbs through plain nodes too, as hiding one hides the
    // widgets under it. A null node counts as visible.
    for (Node* parent = node ? node->getParent() : nullptr; parent; parent = parent->getParent()) {
        if (!parent->isVisible()) return false;
    }
    return true;
}

bool Widget::hitTest(const Vec2& pt)
{
    // The point is tested in the widget's own space, so scale and rotation are accounted for. All
    // four edges count as inside: in a 100x40 widget, (100, 40) hits and (100.5, 40) misses.
    const Vec2 p = convertToNodeSpace(pt);
    return p.x >= 0.0f && p.x <= _contentSize.width && p.y >= 0.0f && p.y <= _contentSize.height;
}

bool Widget::isClippingParentContainsPoint(const Vec2& pt)
{
    _affectedByClipping = false;
    Widget* parent = getWidgetParent();
    Layout* clippingParent = nullptr;
    // Finds the nearest clipping layout above. The climb uses getWidgetParent(), so it stops at
    // the first parent that is no widget.
    while (parent) {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (layout && layout->isClippingEnabled()) {
            _affectedByClipping = true;
            clippingParent = layout;
            break;
        }
        parent = parent->getWidgetParent();
    }
    if (!_affectedByClipping) return true;
    if (!clippingParent->hitTest(pt)) return false;
    // Repeats the test from the clipping layout, so with nested clips the point must lie inside
    // all those found, not just the innermost.
    return clippingParent->isClippingParentContainsPoint(pt);
}

bool Widget::onTouchBegan(Touch* touch, Event* /*unusedEvent*/)
{
    _touchHit = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible(this)) {
        const Vec2& began = touchPositions().began = touch->getLocation();
        // The clipping test stops a touch on a part of the widget that a clipping layout cuts off.
        if (hitTest(began) && isClippingParentContainsPoint(began)) _touchHit = true;
    }
    // A refused touch leaves the highlight unset and runs no listeners.
    if (!_touchHit) return false;
    setHighlighted(true);
    if (_propagateTouchEvents) passTouchToParent(TouchEventType::BEGAN, this, touch);
    fireTouchBegan();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event* /*unusedEvent*/)
{
    const Vec2& moved = touchPositions().moved = touch->getLocation();
    // Follows the finger: sliding off removes the highlight and sliding back restores it, which
    // decides how the release is treated.
    setHighlighted(hitTest(moved));
    if (_propagateTouchEvents) passTouchToParent(TouchEventType::MOVED, this, touch);
    fireTouchMoved();
}

void Widget::onTouchEnded(Touch* touch, Event* /*unusedEvent*/)
{
    touchPositions().ended = touch->getLocation();
    if (_propagateTouchEvents) passTouchToParent(TouchEventType::ENDED, this, touch);
    // Saved before the highlight is cleared, and read after the parent has had the event: a parent
    // that removes the highlight while intercepting turns this release into a cancel.
    const bool highlighted = _highlight;
    setHighlighted(false);
    if (highlighted)
        releaseUpEvent();
    else
        cancelUpEvent();
}

void Widget::onTouchCancelled(Touch* /*touch*/, Event* /*unusedEvent*/)
{
    setHighlighted(false);
    cancelUpEvent();
}

// The parent's listeners may drop it (and this widget) while it intercepts.
void Widget::passTouchToParent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (Widget* parent = getWidgetParent()) {
        RetainGuard guard(parent);
        parent->interceptTouchEvent(event, sender, touch);
    }
}

void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    // The base version just hands the event to the next widget above, with the original sender,
    // until an override handles it or the widget chain ends.
    if (Widget* parent = getWidgetParent()) {
        RetainGuard guard(parent);
        parent->interceptTouchEvent(event, sender, touch);
    }
}

void Widget::fireTouchBegan()
{
    RetainGuard guard(this);
    if (_widgetExtras && _widgetExtras->touchEventCallback)
        if (auto callback = _widgetExtras->touchEventCallback) callback(this, TouchEventType::BEGAN);
}

void Widget::fireTouchMoved()
{
    RetainGuard guard(this);
    if (_widgetExtras && _widgetExtras->touchEventCallback)
        if (auto callback = _widgetExtras->touchEventCallback) callback(this, TouchEventType::MOVED);
}

void Widget::releaseUpEvent()
{
    RetainGuard guard(this);
    if (_widgetExtras && _widgetExtras->touchEventCallback)
        if (auto callback = _widgetExtras->touchEventCallback) callback(this, TouchEventType::ENDED);
    // The click follows the ENDED event. The extras are read again here because that first
    // callback may have set or removed the click callback.
    if (_widgetExtras && _widgetExtras->clickCallback)
        if (auto callback = _widgetExtras->clickCallback) callback(this);
}

void Widget::cancelUpEvent()
{
    RetainGuard guard(this);
    if (_widgetExtras && _widgetExtras->touchEventCallback)
        if (auto callback = _widgetExtras->touchEventCallback) callback(this, TouchEventType::CANCELED);
}

// ---- layout parameters ----

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (!parameter) return;
    // The map keeps one parameter per layout type, so a new one displaces just the entry of its
    // own type.
    const int type = parameter->getLayoutType();
    std::map<int, LayoutParameter*>& parameters = widgetExtras().layoutParameters;
    auto it = parameters.find(type);
    if (it != parameters.end()) {
        if (it->second != parameter) {
            // The new parameter is retained before the old one is released, as releasing may
            // destroy an object that holds the new one. Setting the same pointer again leaves its
            // count unchanged.
            parameter->retain();
            it->second->release();
            it->second = parameter;
        }
    } else {
        parameter->retain();
        parameters[type] = parameter;
    }
    // The type set last becomes the one that getLayoutParameter() answers with.
    _layoutParameterType = type;
}

LayoutParameter* Widget::getLayoutParameter() const
{
    if (!_widgetExtras) return nullptr;
    const std::map<int, LayoutParameter*>& parameters = _widgetExtras->layoutParameters;
    auto it = parameters.find(_layoutParameterType);
    return it == parameters.end() ? nullptr : it->second;
}

// ---- cloning ----

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

void Widget::copySpecialProperties(Widget* /*model*/) {}

Widget* Widget::clone()
{
    Widget* clonedWidget = createCloneInstance();
    if (!clonedWidget) return nullptr;
    // Virtual calls do the work: the subclass makes an instance of its own type, then common and
    // special properties are copied, then the children.
    clonedWidget->copyProperties(this);
    clonedWidget->copyClonedWidgetChildren(this);
    return clonedWidget;
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    for (Node* child : model->getChildren()) {
        auto* widgetChild = dynamic_cast<Widget*>(child);
        // Children that are not widgets are left out of the clone, together with what lies below
        // them.
        if (!widgetChild) continue;
        Widget* cloned = widgetChild->createCloneInstance();
        if (!cloned) continue;
        cloned->copyProperties(widgetChild);
        cloned->copyClonedWidgetChildren(widgetChild);
        addChild(cloned);
    }
}

void Widget::copyProperties(Widget* model)
{
    if (!model) return;
    setEnabled(model->isEnabled());
    setVisible(model->isVisible());
    setBright(model->isBright());
    setTouchEnabled(model->isTouchEnabled());
    setLocalZOrder(model->getLocalZOrder());
    setTag(model->getTag());
    setName(model->getName());
    setActionTag(model->getActionTag());
    // Assigned directly so that no resize happens yet; the setContentSize() call that follows
    // reads it.
    _ignoreSize = model->_ignoreSize;
    setContentSize(model->getContentSize());
    // setContentSize() has just recorded the actual size as the custom one, so the model's
    // requested size must be copied afterwards.
    _customSize = model->_customSize;
    _sizeType = model->getSizeType();
    _sizePercent = model->_sizePercent;
    _positionType = model->_positionType;
    _positionPercent = model->_positionPercent;
    setPosition(model->getPosition());
    setAnchorPoint(model->getAnchorPoint());
    setScaleX(model->getScaleX());
    setScaleY(model->getScaleY());
    setRotation(model->getRotation());
    setRotationSkewX(model->getRotationSkewX());
    setRotationSkewY(model->getRotationSkewY());
    // Flips may follow the scales because setFlippedX() keeps the logical value: for a flipped
    // model of scale 2, 2 is set first and the stored value then becomes -2.
    setFlippedX(model->isFlippedX());
    setFlippedY(model->isFlippedY());
    setColor(model->getColor());
    setOpacity(model->getOpacity());
    if (model->_widgetExtras) {
        widgetExtras().touchEventCallback = model->_widgetExtras->touchEventCallback;
        widgetExtras().clickCallback = model->_widgetExtras->clickCallback;
    } else if (_widgetExtras) {
        _widgetExtras->touchEventCallback = nullptr;
        _widgetExtras->clickCallback = nullptr;
    }
    _focused = model->_focused;
    _focusEnabled = model->_focusEnabled;
    _propagateTouchEvents = model->_propagateTouchEvents;
    copySpecialProperties(model);
    if (!model->_widgetExtras) return;
    // Parameters are cloned, not shared, so changing the clone's layout leaves the model's alone.
    for (auto& entry : model->_widgetExtras->layoutParameters)
        setLayoutParameter(entry.second->clone());
    // The clone answers the same current kind as its model, whatever order the kinds were copied in.
    if (_widgetExtras && _widgetExtras->layoutParameters.count(model->_layoutParameterType))
        _layoutParameterType = model->_layoutParameterType;
}

// ---- focus ----

void Widget::setFocused(bool focus)
{
    // Sets the state directly, without callbacks or a focus event; requestFocus() goes the
    // notifying way.
    _focused = focus;
    if (focus) {
        _focusedWidget = this;
        if (_focusNavigationController) _focusNavigationController->setTrackedWidget(this);
    }
}

Widget* Widget::getCurrentFocusedWidget() const
{
    return _focusedWidget;
}

void Widget::requestFocus()
{
    if (this == _focusedWidget) return;
    dispatchFocusChange(_focusedWidget, this);
}

void Widget::dispatchFocusChange(Widget* losing, Widget* gaining)
{
    // A caller may name a widget that has since lost the focus; the real holder, possibly null,
    // takes its place before the equality test.
    if (losing && !losing->isFocused()) losing = _focusedWidget;
    if (gaining == losing) return;
    // A callback or listener may take either widget away, its last owner: the ones after it
    // still read both, and a search that hands the focus on returns the widget it chose, so
    // one let go here goes when the frame's pool drains.
    ScriptCallHold heldLosing(losing);
    ScriptCallHold heldGaining(gaining);
    // The gaining widget is told first. Both default callbacks make the same update with the same
    // arguments, so the second repeats it harmlessly, and the event goes out once the flags are
    // settled.
    if (gaining && gaining->focusChangedCallback) gaining->focusChangedCallback(losing, gaining);
    if (losing && losing->focusChangedCallback) losing->focusChangedCallback(losing, gaining);
    EventFocus event(losing, gaining);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

void Widget::applyFocusChange(Widget* losing, Widget* gaining)
{
    if (losing) losing->_focused = false;
    if (gaining) {
        gaining->_focused = true;
        _focusedWidget = gaining;
        if (_focusNavigationController) _focusNavigationController->setTrackedWidget(gaining);
    }
}

Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (nextFocusCallback) {
        if (nextFocusCallback(direction)) {
            Widget* next = nextFocusCallback(direction);
            dispatchFocusChange(this, next);
            return next;
        }
    }
    // Without an answer from the callback, a parent layout does the search. Failing that, a
    // current widget that is itself a layout searches its own children, and otherwise the focus
    // stays where it is.
    const bool currentIsLayout = dynamic_cast<Layout*>(current) != nullptr;
    // An unfocused widget doesn't move the focus unless the search comes from a layout.
    if (!isFocused() && !currentIsLayout) return current;
    if (auto* layout = dynamic_cast<Layout*>(getParent())) return layout->findNextFocusedWidget(direction, current);
    if (currentIsLayout) return current->findNextFocusedWidget(direction, current);
    return current;
}

void Widget::enableDpadNavigation(bool enable)
{
    if (enable) {
        if (!_focusNavigationController) {
            _focusNavigationController = new (std::nothrow) FocusNavigationController();
            if (!_focusNavigationController) return;
            // A widget may have gained focus before navigation was enabled; without this, keys
            // would do nothing until the next focus change.
            if (_focusedWidget) _focusNavigationController->setTrackedWidget(_focusedWidget);
        }
        _focusNavigationController->setNavigationEnabled(true);
    } else {
        // Deleting the controller also detaches its key listener, and deleting null is harmless.
        delete _focusNavigationController;
        _focusNavigationController = nullptr;
    }
}

Widget::FocusNavigationController::~FocusNavigationController()
{
    // The listener's lambda captures the controller, so it must not stay registered after this.
    detachKeyboardListener();
}

void Widget::FocusNavigationController::setNavigationEnabled(bool enabled)
{
    // Repeated calls with the same state neither register the listener twice nor remove it twice.
    if (_navigationEnabled == enabled) return;
    _navigationEnabled = enabled;
    if (enabled)
        attachKeyboardListener();
    else
        detachKeyboardListener();
}

void Widget::FocusNavigationController::attachKeyboardListener()
{
    if (_keyboardListener) return;
    _keyboardListener = EventListenerKeyboard::create();
    _keyboardListener->onKeyReleased = [this](int keyCode, Event* event) { onNavigationKeyReleased(keyCode, event); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(_keyboardListener,
                                                                                     _keyboardPriority);
}

void Widget::FocusNavigationController::detachKeyboardListener()
{
    if (!_keyboardListener) return;
    Director::getInstance()->getEventDispatcher()->removeEventListener(_keyboardListener);
    _keyboardListener = nullptr;
}

void Widget::FocusNavigationController::onNavigationKeyReleased(int keyCode, Event* /*event*/)
{
    if (!_navigationEnabled || !_trackedWidget) return;
    // Accepts the four codes 159 to 162 and maps them onto directions 0 to 3 by subtraction: 161
    // becomes 2. This ties the order of FocusDirection to the order of the key codes.
    if (keyCode < 159 || keyCode > 162) return;
    // The search result becomes the start of the next search, and is the same widget when there
    // was nowhere to go.
    _trackedWidget = _trackedWidget->findNextFocusedWidget(static_cast<FocusDirection>(keyCode - 159), _trackedWidget);
}

} // namespace ui
} // namespace talp
