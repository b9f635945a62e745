/*
 * Keeps a row of equally sized pages beside each other and moves them together, so that the
 * current page rests at x = 0. Touches arrive either directly or through interceptTouchEvent from
 * a child widget; both paths feed handleMoveLogic during the drag and handleReleaseLogic at its
 * end. A release normally calls scrollToPage, which only records a glide, and update then carries
 * it out frame by frame and reports the turn. Changes to the page list mark the layout dirty, and
 * doLayout restores positions, sizes and the two boundary pages.
 */
#include "talp/ui/PageView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Touch.h"

namespace talp {
namespace ui {

namespace {
ObjectFactory::TypeInfo s_pageViewType("PageView", &PageView::createInstance);
// Every glide takes this long, whatever its length.
constexpr float kGlideTime = 0.2f;
} // namespace

PageView::PageView()
{
    setTouchEnabled(true);
}

PageView::~PageView()
{
    _pages.clear();
}

Ref* PageView::createInstance()
{
    return PageView::create();
}

bool PageView::init()
{
    if (!Layout::init()) return false;
    setClippingEnabled(true);
    return true;
}

std::string PageView::getDescription() const
{
    return "PageView";
}

void PageView::onEnter()
{
    Layout::onEnter();
    // Glides advance in update, so without this scheduling scrollToPage would record a glide that
    // never moves.
    scheduleUpdate();
}

// ---- pages ----

void PageView::addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate)
{
    // A null widget or a negative index is ignored.
    if (!widget || pageIdx < 0) return;
    if (pageIdx < _pages.size()) {
        _pages.at(pageIdx)->addChild(widget);
        return;
    }
    // A new page goes at the end whatever index was asked for: index 7 in a view of two pages
    // creates the page at index 2.
    if (!forceCreate) return;
    Layout* page = Layout::create();
    if (!page) return;
    page->setContentSize(_contentSize);
    page->addChild(widget);
    addPage(page);
}

// Only what became a child is a page: Node::addChild refuses the view itself, an ancestor
// and a layout with another parent, and an enter handler may take the page out again. The
// view and the page are held across the calls, which run the page's handlers.
void PageView::addPage(Layout* page)
{
    if (!page || _pages.contains(page)) return;
    RefHold self(this);
    RefHold held(page);
    addChild(page);
    // The list is checked again because a handler run by addChild may already have added this same
    // page.
    if (page->getParent() != this || _pages.contains(page)) return;
    _pages.pushBack(page);
    _doLayoutDirty = true;
}

void PageView::insertPage(Layout* page, int idx)
{
    if (idx < 0 || !page || _pages.contains(page)) return;
    if (idx >= _pages.size()) {
        addPage(page);
        return;
    }
    RefHold self(this);
    RefHold held(page);
    addChild(page);
    if (page->getParent() != this || _pages.contains(page)) return;
    // Handlers run by addChild may have removed pages, so the index is clamped again to the
    // present size.
    _pages.insert(std::min<ssize_t>(idx, _pages.size()), page);
    _doLayoutDirty = true;
}

void PageView::removePage(Layout* page)
{
    if (!page) return;
    RefHold self(this);
    // The page is used after removeChild, which may drop the last other reference to it.
    RefHold held(page);
    removeChild(page, true);
    _pages.eraseObject(page);
    // The boundaries point into the pages without holding them.
    if (_leftBoundaryChild == page || _rightBoundaryChild == page) {
        _leftBoundaryChild = _pages.empty() ? nullptr : _pages.front();
        _rightBoundaryChild = _pages.empty() ? nullptr : _pages.back();
    }
    _doLayoutDirty = true;
}

void PageView::removePageAtIndex(ssize_t index)
{
    if (index < 0 || index >= _pages.size()) return;
    removePage(_pages.at(index));
}

void PageView::removeAllPages()
{
    RefHold self(this);
    // Taken out first: the pages' exit handlers may add or remove pages meanwhile.
    Vector<Layout*> pages(std::move(_pages));
    // Makes the list empty for certain, whatever state the move left it in, before handlers can
    // use it.
    _pages.clear();
    for (Layout* page : pages)
        removeChild(page, true);
    _leftBoundaryChild = nullptr;
    _rightBoundaryChild = nullptr;
    _doLayoutDirty = true;
}

Layout* PageView::getPage(ssize_t index)
{
    if (index < 0 || index >= _pages.size()) return nullptr;
    return _pages.at(index);
}

// Also switches the custom threshold on; otherwise the next release would replace the value with
// half the width.
void PageView::setCustomScrollThreshold(float threshold)
{
    _customScrollThreshold = threshold;
    _usingCustomScrollThreshold = true;
}

void PageView::addEventListener(const ccPageViewCallback& callback)
{
    _eventCallback = callback;
}

// ---- layout ----

void PageView::setLayoutType(int /*type*/) {}

// The type is fixed, matching the empty setLayoutType, because doLayout places the pages itself.
int PageView::getLayoutType() const
{
    return Layout::ABSOLUTE;
}

void PageView::onSizeChanged()
{
    Layout::onSizeChanged();
    // The right boundary follows the width, as scrollPages clamps the last page against it.
    _rightBoundary = _contentSize.width;
    _doLayoutDirty = true;
}

void PageView::doLayout()
{
    if (!_doLayoutDirty) return;
    // A page taken out of the view by other means is no longer a page.
    for (ssize_t i = _pages.size() - 1; i >= 0; --i) {
        if (_pages.at(i)->getParent() != this) _pages.erase(i);
    }
    const ssize_t count = _pages.size();
    if (count == 0) {
        _curPageIdx = 0;
    } else {
        if (_curPageIdx >= count) _curPageIdx = count - 1;
        const float w = _contentSize.width;
        // Pages are placed relative to the current one. With a width of 300 and index 1, three
        // pages go to -300, 0 and 300.
        for (ssize_t i = 0; i < count; ++i)
            _pages.at(i)->setPosition(Vec2(w * static_cast<float>(i - _curPageIdx), 0));
    }
    for (Layout* page : _pages)
        page->setContentSize(_contentSize);
    _leftBoundaryChild = count ? _pages.front() : nullptr;
    _rightBoundaryChild = count ? _pages.back() : nullptr;
    _doLayoutDirty = false;
}

// ---- movement ----

void PageView::movePages(float offset)
{
    for (Layout* page : _pages) {
        const Vec2& p = page->getPosition();
        page->setPosition(Vec2(p.x + offset, p.y));
    }
}

// Moves the row, but stops it where the first or last page would come away from its edge of the
// view. Returns false when there is nothing to move or the move was cut short at an edge. The edge
// tested depends on the last drag direction, not on the sign of the offset.
bool PageView::scrollPages(float touchOffset)
{
    if (_pages.empty() || !_leftBoundaryChild || !_rightBoundaryChild) return false;
    if (_touchMoveDirection == TouchDirection::LEFT) {
        const float edge = _rightBoundaryChild->getRightBoundary();
        // With a right boundary of 300, a last page ending at 320 and an offset of -50, the edge
        // would reach 270, so the row moves by just -20.
        if (edge + touchOffset <= _rightBoundary) {
            movePages(_rightBoundary - edge);
            return false;
        }
    } else {
        const float edge = _leftBoundaryChild->getLeftBoundary();
        if (edge + touchOffset >= _leftBoundary) {
            movePages(_leftBoundary - edge);
            return false;
        }
    }
    movePages(touchOffset);
    return true;
}

void PageView::handleMoveLogic(Touch* touch)
{
    const float offset = touch->getLocation().x - touch->getPreviousLocation().x;
    // A purely vertical move has offset zero and keeps the previous direction.
    if (offset < 0)
        _touchMoveDirection = TouchDirection::LEFT;
    else if (offset > 0)
        _touchMoveDirection = TouchDirection::RIGHT;
    scrollPages(offset);
}

// Decides where a drag ends from how far the current page has left x = 0. With a width of 300 and
// the default threshold of 150, x = -160 turns to the next page, while x = -100 glides back to the
// same one.
void PageView::handleReleaseLogic(Touch* /*touch*/)
{
    if (_pages.empty()) return;
    // A page removed since the last layout pass can leave the index past the end.
    if (_curPageIdx >= _pages.size()) _curPageIdx = _pages.size() - 1;
    Layout* page = _pages.at(_curPageIdx);
    if (!page) return;
    const float x = page->getPosition().x;
    float threshold = _customScrollThreshold;
    if (!_usingCustomScrollThreshold) {
        // Recomputed at each release while no custom threshold is in use, so it follows changes of
        // width.
        threshold = _contentSize.width * 0.5f;
        _customScrollThreshold = threshold;
    }
    const ssize_t count = _pages.size();
    if (x <= -threshold) {
        // The last page has no next neighbour, so the row is shifted back at once, without a glide
        // or an event.
        if (_curPageIdx >= count - 1)
            scrollPages(-x);
        else
            scrollToPage(_curPageIdx + 1);
    } else if (x >= threshold) {
        if (_curPageIdx <= 0)
            scrollPages(-x);
        else
            scrollToPage(_curPageIdx - 1);
    } else {
        scrollToPage(_curPageIdx);
    }
}

void PageView::scrollToPage(ssize_t idx)
{
    if (idx < 0 || idx >= _pages.size()) return;
    // The index changes here, before the glide, so getCurPageIndex reports the target page while
    // it is still moving in.
    _curPageIdx = idx;
    const float x = _pages.at(idx)->getPosition().x;
    _autoScrollDistance = -x;
    // Speed is distance over the fixed time: a page at x = 300 moves at 1500 units per second. A
    // page already at 0 gets speed 0, and the next update ends the glide and still fires the
    // event.
    _autoScrollSpeed = std::fabs(x) / kGlideTime;
    _autoScrollDirection = x < 0 ? 1 : 0;
    _isAutoScrolling = true;
}

void PageView::update(float dt)
{
    if (!_isAutoScrolling) return;
    const float step = _autoScrollSpeed * dt;
    float move = 0.0f;
    bool ended = false;
    // Direction 0 moves the row left and counts a negative distance up to zero; direction 1 moves
    // it right and counts down. From -300 at speed 1500, a frame of 0.016 s moves the row by -24
    // and leaves -276.
    if (_autoScrollDirection == 0) {
        if (_autoScrollDistance + step >= 0.0f) {
            // The last step is exactly what remains, so a long frame cannot overshoot the page.
            move = _autoScrollDistance;
            ended = true;
        } else {
            _autoScrollDistance += step;
            move = -step;
        }
    } else {
        if (_autoScrollDistance - step <= 0.0f) {
            move = _autoScrollDistance;
            ended = true;
        } else {
            _autoScrollDistance -= step;
            move = step;
        }
    }
    // The glide is closed before the event goes out, so a listener that calls scrollToPage starts
    // a new glide that is not cancelled here.
    if (ended) {
        _autoScrollDistance = 0.0f;
        _isAutoScrolling = false;
    }
    scrollPages(move);
    if (ended) pageTurningEvent();
}

void PageView::pageTurningEvent()
{
    // The listener may release the view, which is still needed for the editor event afterwards.
    RefHold self(this);
    // A copy: the listener may replace itself.
    if (auto callback = _eventCallback) callback(this, EventType::TURNING);
    fireEditorEvent(static_cast<int>(EventType::TURNING));
}

// ---- touches ----

bool PageView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    return Layout::onTouchBegan(touch, unusedEvent);
}

void PageView::onTouchMoved(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchMoved(touch, unusedEvent);
    // While a child widget passes its touches on through interceptTouchEvent, the drag is handled
    // there; handling it here too would move the pages twice.
    if (!_isInterceptTouch) handleMoveLogic(touch);
}

void PageView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchEnded(touch, unusedEvent);
    if (!_isInterceptTouch) handleReleaseLogic(touch);
    _isInterceptTouch = false;
}

void PageView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Layout::onTouchCancelled(touch, unusedEvent);
    if (!_isInterceptTouch) handleReleaseLogic(touch);
    _isInterceptTouch = false;
}

// Lets a drag that starts on a child widget turn the pages. The sender and the view are held
// because the calls below may run code that releases them.
void PageView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    RefHold self(this);
    RefHold held(sender);
    const Vec2 location = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        touchPositions().began = location;
        _isInterceptTouch = true;
        break;
    case TouchEventType::MOVED:
        touchPositions().moved = location;
        // Small movements still count as a press on the child. Past the tolerance in x, the child
        // loses its highlight and the pages start to follow.
        if (std::fabs(sender->getTouchBeganPosition().x - location.x) > _childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        touchPositions().ended = location;
        handleReleaseLogic(touch);
        // If the sender does not swallow touches, the flag stays set so that the view's own ended
        // or cancelled handler skips the same release and then clears it.
        if (sender->isSwallowTouches()) _isInterceptTouch = false;
        break;
    }
}

// ---- cloning ----

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

// The current index is not copied, so a fresh clone starts at its first page.
void PageView::copySpecialProperties(Widget* widget)
{
    auto* view = dynamic_cast<PageView*>(widget);
    if (!view) return;
    Layout::copySpecialProperties(widget);
    _eventCallback = view->_eventCallback;
    copyEditorEventCallback(view);
    _usingCustomScrollThreshold = view->_usingCustomScrollThreshold;
    _customScrollThreshold = view->_customScrollThreshold;
}

void PageView::copyClonedWidgetChildren(Widget* model)
{
    auto* view = dynamic_cast<PageView*>(model);
    if (!view) return;
    for (Layout* page : view->_pages) {
        // Clones go through addPage so that they enter the page list as well as the children.
        if (auto* cloned = dynamic_cast<Layout*>(page->clone())) addPage(cloned);
    }
}

} // namespace ui
} // namespace talp
