/*
 * Keeps _items, the ordered list of widgets, in step with the children of the scroll view's inner
 * container. Adding and removing change both, while placement waits: methods such as
 * insertCustomItem() and setItemsMargin() only set _refreshViewDirty. The next doLayout() then
 * runs refreshView(), which rewrites z-orders and layout parameters, resizes the inner container
 * and asks it for a new layout. Touches arrive in interceptTouchEvent(), which records the touched
 * item's index before the listener is told.
 */
#include "talp/ui/ListView.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/ui/LinearLayoutParameter.h"

namespace talp {
namespace ui {

namespace {
ObjectFactory::TypeInfo s_listViewType("ListView", &ListView::createInstance);
} // namespace

ListView::ListView()
{
    setTouchEnabled(true);
}

ListView::~ListView()
{
    if (_model) _model->release();
    _model = nullptr;
    _items.clear();
}

Ref* ListView::createInstance()
{
    return ListView::create();
}

bool ListView::init()
{
    if (!ScrollView::init()) return false;
    setLayoutType(Layout::VERTICAL);
    return true;
}

std::string ListView::getDescription() const
{
    return "ListView";
}

// The list holds one reference to its model. The new model is retained before the old one is
// released, in case the old one holds the last reference to it. Null is ignored, so a model can be
// replaced but not cleared.
void ListView::setItemModel(Widget* model)
{
    if (!model) return;
    if (model != _model) {
        model->retain();
        if (_model) _model->release();
        _model = model;
    }
}

void ListView::remedyLayoutParameter(Widget* item)
{
    if (!item) return;
    if (_direction != VERTICAL && _direction != HORIZONTAL) return;
    // A parameter of another kind is replaced, since the inner container reads linear ones only.
    auto* param = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    const bool created = param == nullptr;
    if (created) param = LinearLayoutParameter::create();

    // An item not yet in _items does not count as first, so pushBackCustomItem() gives even a lone
    // item the gap; refreshView() clears it once the item has index 0.
    const bool first = getIndex(item) == 0;
    if (_direction == VERTICAL) {
        param->setMargin(first ? Margin() : Margin(0, _itemsMargin, 0, 0));
        // Gravities are translated because the two enumerations number them differently: RIGHT is
        // 1 here but 3 in LinearGravity. A gravity meant for the other axis changes nothing, so
        // the default CENTER_VERTICAL leaves a new parameter in a vertical list at 0, which the
        // vertical manager places at the left.
        switch (_gravity) {
        case LEFT:
            param->setGravity(static_cast<int>(LinearLayoutParameter::LinearGravity::LEFT));
            break;
        case RIGHT:
            param->setGravity(static_cast<int>(LinearLayoutParameter::LinearGravity::RIGHT));
            break;
        case CENTER_HORIZONTAL:
            param->setGravity(static_cast<int>(LinearLayoutParameter::LinearGravity::CENTER_HORIZONTAL));
            break;
        default:
            break;
        }
    } else {
        param->setMargin(first ? Margin() : Margin(_itemsMargin, 0, 0, 0));
        switch (_gravity) {
        case TOP:
            param->setGravity(static_cast<int>(LinearLayoutParameter::LinearGravity::TOP));
            break;
        case BOTTOM:
            param->setGravity(static_cast<int>(LinearLayoutParameter::LinearGravity::BOTTOM));
            break;
        case CENTER_VERTICAL:
            param->setGravity(static_cast<int>(LinearLayoutParameter::LinearGravity::CENTER_VERTICAL));
            break;
        default:
            break;
        }
    }
    // A linear parameter the item already had was edited in place, so margins the caller set on it
    // are overwritten.
    if (created) item->setLayoutParameter(param);
}

void ListView::pushBackDefaultItem()
{
    if (!_model) return;
    Widget* item = _model->clone();
    if (!item) return;
    remedyLayoutParameter(item);
    addChild(item);
    _refreshViewDirty = true;
}

void ListView::insertDefaultItem(ssize_t index)
{
    if (!_model) return;
    Widget* item = _model->clone();
    if (!item) return;
    insertCustomItem(item, index);
}

void ListView::pushBackCustomItem(Widget* item)
{
    if (!item) return;
    remedyLayoutParameter(item);
    addChild(item);
    _refreshViewDirty = true;
}

void ListView::insertCustomItem(Widget* item, ssize_t index)
{
    if (!item) return;
    // An index past either end puts the item at that end.
    if (index < 0) index = 0;
    RefHold self(this);
    RefHold held(item);
    // Straight into the inner container: the list's own addChild would append it again.
    ScrollView::addChild(item, item->getLocalZOrder(), item->getTag());
    // Also false for a widget that is already an item, so inserting it again neither duplicates
    // nor moves it.
    if (!isItemChild(item)) return;
    // The count is read after the add, whose handlers may have changed the list: with 3 items,
    // index 10 becomes 3.
    if (index > _items.size()) index = _items.size();
    _items.insert(index, item);
    remedyLayoutParameter(item);
    _refreshViewDirty = true;
}

void ListView::removeItem(ssize_t index)
{
    Widget* item = getItem(index);
    if (!item) return;
    removeChild(item, true);
    _refreshViewDirty = true;
}

void ListView::removeLastItem()
{
    // On an empty list this asks for index -1, which getItem() answers with null, so nothing
    // happens.
    removeItem(_items.size() - 1);
}

void ListView::removeAllItems()
{
    removeAllChildren();
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= _items.size()) return nullptr;
    return _items.at(index);
}

ssize_t ListView::getIndex(Widget* item) const
{
    if (!item) return -1;
    return _items.getIndex(item);
}

void ListView::setGravity(int gravity)
{
    if (_gravity == gravity) return;
    _gravity = gravity;
    _refreshViewDirty = true;
}

void ListView::setItemsMargin(float margin)
{
    if (_itemsMargin == margin) return;
    _itemsMargin = margin;
    _refreshViewDirty = true;
}

void ListView::addEventListener(const ccListViewCallback& callback)
{
    _listViewEventListener = callback;
}

void ListView::setDirection(int dir)
{
    if (dir != VERTICAL && dir != HORIZONTAL) return;
    // One value serves as both layout type and scroll direction, so the two sets of constants must
    // agree on VERTICAL and HORIZONTAL.
    setLayoutType(dir);
    ScrollView::setDirection(dir);
}

// ---- children ----

void ListView::addChild(Node* child)
{
    if (!child) return;
    addChild(child, child->getLocalZOrder(), child->getName());
}

void ListView::addChild(Node* child, int localZOrder)
{
    if (!child) return;
    addChild(child, localZOrder, child->getName());
}

// Only what became a child of the inner container is an item: Node::addChild refuses the list
// itself, an ancestor and a node with another parent, and an enter handler may take the new
// child out again.
bool ListView::isItemChild(Widget* widget) const
{
    return widget && widget->getParent() == _innerContainer && !_items.contains(widget);
}

void ListView::addChild(Node* child, int localZOrder, int tag)
{
    if (!child) return;
    RefHold self(this);
    RefHold held(child);
    ScrollView::addChild(child, localZOrder, tag);
    auto* widget = dynamic_cast<Widget*>(child);
    if (widget && isItemChild(widget)) _items.pushBack(widget);
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!child) return;
    RefHold self(this);
    RefHold held(child);
    ScrollView::addChild(child, localZOrder, name);
    auto* widget = dynamic_cast<Widget*>(child);
    if (widget && isItemChild(widget)) _items.pushBack(widget);
}

void ListView::pruneItems()
{
    // Runs backwards because erasing shifts only the items behind the erased one, which have been
    // checked already.
    for (ssize_t i = _items.size() - 1; i >= 0; --i) {
        if (_items.at(i)->getParent() != _innerContainer) _items.erase(i);
    }
}

void ListView::removeChild(Node* child, bool cleanup)
{
    if (!child) return;
    // The exit handlers may take the list out of its parent; the container may hold the
    // item's last reference once it leaves the list.
    RefHold self(this);
    RefHold held(child);
    if (auto* widget = dynamic_cast<Widget*>(child)) _items.eraseObject(widget);
    ScrollView::removeChild(child, cleanup);
    // An exit handler may have taken other items out of the container too.
    pruneItems();
}

void ListView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    RefHold self(this);
    ScrollView::removeAllChildrenWithCleanup(cleanup);
    // What an exit handler added meanwhile stays, as in the inner container.
    pruneItems();
}

// ---- layout ----

void ListView::refreshView()
{
    // An item taken out of the inner container by other means is no longer laid out.
    pruneItems();
    const ssize_t count = _items.size();
    for (ssize_t i = 0; i < count; ++i) {
        Widget* item = _items.at(i);
        // The z-order repeats the list index, because an item inserted at index 1 still reached
        // the container last.
        item->setLocalZOrder(static_cast<int>(i));
        remedyLayoutParameter(item);
    }
    // Only the spaces between items count: 3 items of height 50 with a margin of 10 need 150 + 20
    // = 170.
    const float gaps = count > 0 ? _itemsMargin * static_cast<float>(count - 1) : 0.0f;
    if (_direction == VERTICAL) {
        float length = gaps;
        for (Widget* item : _items)
            length += item->getContentSize().height;
        setInnerContainerSize(Size(_contentSize.width, length));
    } else if (_direction == HORIZONTAL) {
        float length = gaps;
        for (Widget* item : _items)
            length += item->getContentSize().width;
        setInnerContainerSize(Size(length, _contentSize.height));
    }
    // New margins and z-orders change the placement even when the length stays.
    _innerContainer->requestDoLayout();
}

void ListView::doLayout()
{
    ScrollView::doLayout();
    if (_refreshViewDirty) {
        refreshView();
        _refreshViewDirty = false;
    }
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    // The inner container takes its cross size from the list's own size, so it has to be set
    // again.
    _refreshViewDirty = true;
}

// ---- selection ----

void ListView::selectedItemEvent(TouchEventType event)
{
    // Anything but BEGAN counts as the end of a selection; interceptTouchEvent() has already
    // dropped MOVED.
    const EventType type =
        event == TouchEventType::BEGAN ? EventType::ON_SELECTED_ITEM_START : EventType::ON_SELECTED_ITEM_END;
    RefHold self(this);
    if (_listViewEventListener) _listViewEventListener(this, type);
    fireEditorEvent(static_cast<int>(type));
}

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    RefHold self(this);
    RefHold held(sender);
    ScrollView::interceptTouchEvent(event, sender, touch);
    if (event == TouchEventType::MOVED) return;
    // Climbs from the touched widget, perhaps a button deep inside an item, to the ancestor that
    // sits directly in the inner container. If the chain of widgets ends before that,
    // _curSelectedIndex keeps its former value.
    Widget* parent = sender;
    while (parent) {
        if (parent->getParent() == _innerContainer) {
            _curSelectedIndex = getIndex(parent);
            break;
        }
        parent = dynamic_cast<Widget*>(parent->getParent());
    }
    // Comes after the walk so that the listener can already read the new index from
    // getCurSelectedIndex().
    if (sender->isHighlighted()) selectedItemEvent(event);
}

// ---- cloning ----

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copySpecialProperties(Widget* widget)
{
    auto* view = dynamic_cast<ListView*>(widget);
    if (!view) return;
    ScrollView::copySpecialProperties(widget);
    // The clone shares the model object instead of copying it, and each list holds its own
    // reference.
    setItemModel(view->_model);
    setItemsMargin(view->_itemsMargin);
    setGravity(view->_gravity);
    _listViewEventListener = view->_listViewEventListener;
}

void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* view = dynamic_cast<ListView*>(model);
    if (!view) return;
    for (Widget* item : view->_items) {
        if (item->getParent() != view->_innerContainer) continue;
        // Going through pushBackCustomItem() enters each clone in _items as well as in the
        // container, in the source's order.
        if (Widget* cloned = item->clone()) pushBackCustomItem(cloned);
    }
}

} // namespace ui
} // namespace talp
