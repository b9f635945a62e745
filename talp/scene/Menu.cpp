/*
 * Runs a menu's touch handling and lays out its items. The touch listener set up in initWithArray
 * leads into the four touch handlers, which share _state and _selectedItem: a touch that begins on
 * an item starts tracking, moves change the selection, and the end activates what is selected. The
 * selected item is not retained, so removal and exit clear the pointer. The align methods walk the
 * children in their current order and place them around the menu's origin; the two grid methods
 * check their counts before moving anything.
 */
#include "talp/scene/Menu.h"

#include <cmath>
#include <cstdarg>
#include <vector>

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/MenuItem.h"
#include "talp/scene/Touch.h"

namespace talp {

namespace {

// Row heights and column widths are kept as whole points, as the grid layouts
// have always rounded them.
unsigned int wholeMax(unsigned int current, float size)
{
    // The fraction is cut off: with current 10, a size of 12.7 gives 12. NaN is passed over
    // because converting it to an integer is undefined, and a negative size leaves current as it
    // is.
    return (current >= size || std::isnan(size)) ? current : static_cast<unsigned int>(size);
}

// Every child needs a count in the list, and every count must hold an item.
bool checkGridCounts(const char* method, const ValueVector& counts, ssize_t children)
{
    // Steps through the counts just as the grid methods do, so that they can index the list
    // without a bounds check. Five children with counts {2, 2} fail at the fifth, while {3, 3}
    // passes with its second line not full. Counts past the last child are not looked at.
    size_t line = 0;
    int occupied = 0;
    for (ssize_t i = 0; i < children; ++i) {
        if (line >= counts.size()) {
            return refuse("%s: %d counts do not hold %d items", method, static_cast<int>(counts.size()),
                          static_cast<int>(children));
        }
        const int count = counts[line].asInt();
        if (count < 1) {
            return refuse("%s: count %d at index %d is not positive", method, count, static_cast<int>(line));
        }
        if (++occupied >= count) {
            occupied = 0;
            ++line;
        }
    }
    return true;
}

} // namespace

Menu* Menu::create()
{
    return createWithArray(Vector<MenuItem*>());
}

Menu* Menu::create(MenuItem* item, ...)
{
    Vector<MenuItem*> items;
    // With a null first item the argument list is not read at all, and the menu starts empty.
    if (item) {
        items.pushBack(item);
        va_list args;
        va_start(args, item);
        for (MenuItem* next = va_arg(args, MenuItem*); next; next = va_arg(args, MenuItem*))
            items.pushBack(next);
        va_end(args);
    }
    return createWithArray(items);
}

Menu* Menu::createWithArray(const Vector<MenuItem*>& arrayOfItems)
{
    auto* menu = new Menu();
    if (menu->initWithArray(arrayOfItems)) {
        menu->autorelease();
        return menu;
    }
    // A menu that failed to initialise was not handed to the autorelease pool, so its creation
    // reference is dropped here.
    menu->release();
    return nullptr;
}

bool Menu::init()
{
    return initWithArray(Vector<MenuItem*>());
}

bool Menu::initWithArray(const Vector<MenuItem*>& arrayOfItems)
{
    if (!Layer::init()) return false;
    _enabled = true;

    const Size winSize = Director::getInstance()->getWinSize();
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(winSize);
    // The menu's origin ends up at the window's centre, which is why the align methods place items
    // around (0, 0) and subtract half the window size.
    setPosition(winSize.width / 2, winSize.height / 2);

    // Rising z puts later items on top, so where two items overlap the later one gets the touch.
    int z = 0;
    for (MenuItem* item : arrayOfItems)
        addChild(item, z++);

    _selectedItem = nullptr;
    _state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);

    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // The callbacks capture a bare this, so the listener must not outlive the menu; it is
    // registered against this node. Each run of this method registers another listener.
    listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

std::string Menu::getDescription() const
{
    return StringUtils::format("<Menu | Tag = %d>", _tag);
}

void Menu::addChild(Node* child)
{
    Node::addChild(child);
}

void Menu::addChild(Node* child, int zOrder)
{
    Node::addChild(child, zOrder);
}

void Menu::addChild(Node* child, int zOrder, int tag)
{
    Node::addChild(child, zOrder, tag);
}

void Menu::addChild(Node* child, int zOrder, const std::string& name)
{
    Node::addChild(child, zOrder, name);
}

void Menu::removeChild(Node* child, bool cleanup)
{
    // Cleared before the removal, since the child list may hold the last reference to the item.
    if (child && child == _selectedItem) _selectedItem = nullptr;
    Node::removeChild(child, cleanup);
}

void Menu::removeAllChildrenWithCleanup(bool cleanup)
{
    // The selected item goes with the others; a touch still tracked must not reach it.
    _selectedItem = nullptr;
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Menu::onEnter()
{
    Node::onEnter();
}

void Menu::onExit()
{
    // Leaving in the middle of a touch must end the tracking here: with _state left at
    // TRACKING_TOUCH, onTouchBegan would refuse touches after the menu came back.
    if (_state == State::TRACKING_TOUCH) {
        if (_selectedItem) {
            _selectedItem->unselected();
            _selectedItem = nullptr;
        }
        _state = State::WAITING;
    }
    Node::onExit();
}

bool Menu::onTouchBegan(Touch* touch, Event* /*event*/)
{
    // While one finger is tracked the state is not WAITING, so a second finger is turned away and
    // cannot change the selection.
    if (_state != State::WAITING || !_visible || !_enabled) return false;
    // _visible covers just this node; a hidden ancestor hides the menu too, so the whole parent
    // chain is checked.
    for (Node* c = _parent; c; c = c->getParent()) {
        if (!c->isVisible()) return false;
    }
    _selectedItem = getItemForTouch(touch);
    if (!_selectedItem) return false;
    _state = State::TRACKING_TOUCH;
    _selectedItem->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event* /*event*/)
{
    MenuItem* item = getItemForTouch(touch);
    // Staying on the same item, or staying off the items, changes nothing. Sliding off gives null,
    // which unselects the old item but keeps the touch tracked, so sliding back selects again.
    if (item == _selectedItem) return;
    if (_selectedItem) _selectedItem->unselected();
    _selectedItem = item;
    if (_selectedItem) _selectedItem->selected();
}

void Menu::onTouchEnded(Touch* /*touch*/, Event* /*event*/)
{
    // The item's callback may remove the menu or the item itself.
    RefHold self(this);
    // No new hit test is made: the item is the one found by the last begin or move, and null means
    // the finger had left the items. It is unselected first, so its callback runs with the item
    // back in its unselected state.
    if (MenuItem* item = _selectedItem) {
        RefHold heldItem(item);
        item->unselected();
        item->activate();
    }
    // Until here the state is still TRACKING_TOUCH, so a touch that begins inside the callback is
    // refused. If the callback takes the menu out of the running tree, onExit has already reset
    // the state.
    _state = State::WAITING;
}

void Menu::onTouchCancelled(Touch* /*touch*/, Event* /*event*/)
{
    RefHold self(this);
    if (_selectedItem) _selectedItem->unselected();
    _state = State::WAITING;
}

MenuItem* Menu::getItemForTouch(Touch* touch)
{
    if (!touch) return nullptr;
    const Vec2 location = touch->getLocation();
    // The hit test runs top-most first, so the child order must be current even before the first draw.
    sortAllChildren();
    // Children that are not menu items are skipped, as are hidden or disabled items, so an item
    // lying beneath one of them can still be hit.
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled()) continue;
        // Testing in the item's own space lets the plain content rectangle serve for moved, scaled
        // or rotated items.
        const Vec2 local = item->convertToNodeSpace(location);
        const Size& size = item->getContentSize();
        if (Rect(0, 0, size.width, size.height).containsPoint(local)) return item;
    }
    return nullptr;
}

void Menu::alignItemsVertically()
{
    alignItemsVerticallyWithPadding(5.0f);
}

void Menu::alignItemsVerticallyWithPadding(float padding)
{
    // Each child adds one padding, so starting at minus one padding leaves gaps between items
    // only. Three items 20 high with padding 5 give 70; y starts at 35 and the items land at 25, 0
    // and -25.
    float height = -padding;
    for (Node* child : _children)
        height += child->getContentSize().height * child->getScaleY() + padding;

    float y = height / 2.0f;
    for (Node* child : _children) {
        const float h = child->getContentSize().height * child->getScaleY();
        child->setPosition(0, y - h / 2.0f);
        y -= h + padding;
    }
}

void Menu::alignItemsHorizontally()
{
    alignItemsHorizontallyWithPadding(5.0f);
}

void Menu::alignItemsHorizontallyWithPadding(float padding)
{
    // The same scheme from left to right: two items 40 wide with padding 10 give 90, so x starts
    // at -45 and the items land at -25 and 25.
    float width = -padding;
    for (Node* child : _children)
        width += child->getContentSize().width * child->getScaleX() + padding;

    float x = -width / 2.0f;
    for (Node* child : _children) {
        const float w = child->getContentSize().width * child->getScaleX();
        child->setPosition(x + w / 2.0f, 0);
        x += w + padding;
    }
}

void Menu::alignItemsInColumnsWithArray(const ValueVector& rows)
{
    if (!checkGridCounts("Menu::alignItemsInColumnsWithArray", rows, _children.size())) return;

    // The first pass adds up the row heights with a gap of 5, and the starting -5 takes back the
    // gap after the last. Two full rows 30 high give -5 + 35 + 35 = 65, and the whole-number half,
    // 32, is where y starts.
    int height = -5;
    size_t row = 0;
    unsigned int rowHeight = 0;
    int columnsOccupied = 0;
    int rowColumns = 0;
    for (Node* child : _children) {
        rowColumns = rows[row].asInt();
        rowHeight = wholeMax(rowHeight, child->getContentSize().height);
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            height += static_cast<int>(rowHeight) + 5;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    const Size winSize = Director::getInstance()->getWinSize();
    row = 0;
    rowHeight = 0;
    rowColumns = 0;
    float w = 0.0f;
    float x = 0.0f;
    float y = static_cast<float>(height / 2);
    for (Node* child : _children) {
        // Zero marks the start of a row; checkGridCounts has ruled out zero as a real count.
        if (rowColumns == 0) {
            rowColumns = rows[row].asInt();
            // n items split the window width into n + 1 equal parts. With a width of 480 and two
            // items, w is 160 and the items sit at -80 and 80.
            w = winSize.width / (1 + rowColumns);
            x = w;
        }
        const float childHeight = child->getContentSize().height;
        rowHeight = wholeMax(rowHeight, childHeight);
        child->setPosition(x - winSize.width / 2, y - childHeight / 2);
        x += w;
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            y -= rowHeight + 5;
            columnsOccupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void Menu::alignItemsInRowsWithArray(const ValueVector& columns)
{
    if (!checkGridCounts("Menu::alignItemsInRowsWithArray", columns, _children.size())) return;

    // The first pass records one width and one height per column, because the second pass needs a
    // column's measures before it places the column's first item.
    std::vector<int> columnWidths;
    std::vector<int> columnHeights;
    int width = -10;
    int columnHeight = -5;
    size_t column = 0;
    unsigned int columnWidth = 0;
    int rowsOccupied = 0;
    int columnRows = 0;
    for (Node* child : _children) {
        columnRows = columns[column].asInt();
        columnWidth = wholeMax(columnWidth, child->getContentSize().width);
        columnHeight += static_cast<int>(child->getContentSize().height + 5);
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            columnWidths.push_back(static_cast<int>(columnWidth));
            columnHeights.push_back(columnHeight);
            width += static_cast<int>(columnWidth) + 10;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }
    // A last column shorter than its count still needs its measures.
    if (rowsOccupied > 0) {
        columnWidths.push_back(static_cast<int>(columnWidth));
        columnHeights.push_back(columnHeight);
        width += static_cast<int>(columnWidth) + 10;
        rowsOccupied = 0;
    }

    const Size winSize = Director::getInstance()->getWinSize();
    column = 0;
    columnWidth = 0;
    columnRows = 0;
    float x = static_cast<float>(width / -2);
    float y = 0.0f;
    for (Node* child : _children) {
        // A new column starts here: its count is loaded and y goes back to that column's measured
        // height.
        if (columnRows == 0) {
            columnRows = columns[column].asInt();
            y = static_cast<float>(columnHeights[column]);
        }
        columnWidth = wholeMax(columnWidth, child->getContentSize().width);
        // Half the column's width is added because a menu item's default anchor is its middle,
        // which centres items of different widths in the column.
        child->setPosition(x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2);
        y -= child->getContentSize().height + 10;
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            x += columnWidth + 5;
            rowsOccupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

} // namespace talp
