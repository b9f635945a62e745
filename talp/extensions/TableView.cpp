#include "talp/extensions/TableView.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Touch.h"

#include <algorithm>
#include <new>

namespace talp {
namespace extension {

TableView* TableView::create(TableViewDataSource* dataSource, Size size)
{
    return create(dataSource, size, nullptr);
}

TableView* TableView::create(TableViewDataSource* dataSource, Size size, Node* container)
{
    auto* table = new (std::nothrow) TableView();
    if (!table) return nullptr;
    table->initWithViewSize(size, container);
    table->autorelease();
    table->setDataSource(dataSource);
    table->rebuildCellPositions();
    table->_updateContentSize();
    return table;
}

TableView::~TableView()
{
    setTouchedCell(nullptr);
    delete _indices;
}

bool TableView::initWithViewSize(Size size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container)) return false;
    delete _indices;
    _indices = new std::set<ssize_t>();
    _vordering = VerticalFillOrder::BOTTOM_UP;
    setDirection(Direction::VERTICAL);
    ScrollView::setDelegate(this);
    return true;
}

bool TableView::ready(const char* method) const
{
    if (!hasContainer(method)) return false;
    if (_indices) return true;
    return refuse("%s: the table view has no cells yet (make it with create, or call initWithViewSize after new)",
                  method);
}

// Every entry point that asks the data source or tells the delegate holds the table: their
// handlers are scripts, which may take the table out of its parent (dropping its last
// reference), reload it, or change its cells, while the code after the call goes on.

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    if (_vordering == order) return;
    _vordering = order;
    if (!_cellsUsed.empty()) reloadData();
}

void TableView::reloadData()
{
    RefHold self(this);
    _oldDirection = Direction::NONE;
    // Taken out first: a recycle notice may reload again or place cells itself, and what it
    // places stays used.
    Vector<TableViewCell*> recycled(std::move(_cellsUsed));
    _cellsUsed.clear();
    if (_indices) _indices->clear();
    for (TableViewCell* cell : recycled) {
        if (_tableViewDelegate) _tableViewDelegate->tableCellWillBeRecycled(this, cell);
        _cellsFreed.pushBack(cell);
        cell->reset();
        if (_container && cell->getParent() == _container) _container->removeChild(cell, true);
    }
    rebuildCellPositions();
    _updateContentSize();
    if (positionedCount() > 0) scrollViewDidScroll(this);
}

TableViewCell* TableView::cellAtIndex(ssize_t idx)
{
    if (_indices && _indices->find(idx) != _indices->end()) {
        for (TableViewCell* cell : _cellsUsed) {
            if (cell->getIdx() == idx) return cell;
        }
    }
    return nullptr;
}

void TableView::updateCellAtIndex(ssize_t idx)
{
    if (idx == -1 || !_dataSource || !ready("TableView:updateCellAtIndex")) return;
    RefHold self(this);
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx >= count) return;
    if (TableViewCell* cell = cellAtIndex(idx)) recycleCell(cell);
    if (!_dataSource) return;
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (!cell) return;
    RefHold held(cell);
    placeCell(idx, cell);
    adoptCell(cell);
}

void TableView::insertCellAtIndex(ssize_t idx)
{
    if (idx == -1 || !_dataSource || !ready("TableView:insertCellAtIndex")) return;
    RefHold self(this);
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx >= count) return;
    // The cells are placed at the positions of the data as it is now: rows appended since the
    // last layout have no positions before this.
    rebuildCellPositions();
    _updateContentSize();
    if (cellAtIndex(idx)) {
        // The cell at the index and those after it move one place on. A copy: placing a cell
        // asks the data source, which may change the used cells.
        const Vector<TableViewCell*> used(_cellsUsed);
        for (TableViewCell* moved : used) {
            if (moved->getIdx() >= idx) placeCell(moved->getIdx() + 1, moved);
        }
    }
    TableViewCell* cell = _dataSource ? _dataSource->tableCellAtIndex(this, idx) : nullptr;
    if (cell) {
        RefHold held(cell);
        placeCell(idx, cell);
        adoptCell(cell);
    }
    rebuildUsedIndices();
}

void TableView::removeCellAtIndex(ssize_t idx)
{
    if (idx == -1 || !_dataSource || !ready("TableView:removeCellAtIndex")) return;
    RefHold self(this);
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx >= count) return;
    TableViewCell* cell = cellAtIndex(idx);
    if (!cell) return;
    recycleCell(cell);
    rebuildCellPositions();
    // The cells after it move one place back, the last first; a copy, as placing a cell asks
    // the data source.
    const Vector<TableViewCell*> used(_cellsUsed);
    for (ssize_t i = used.size() - 1; i >= 0; --i) {
        TableViewCell* moved = used.at(i);
        if (moved->getIdx() > idx) placeCell(moved->getIdx() - 1, moved);
    }
    rebuildUsedIndices();
}

TableViewCell* TableView::dequeueCell()
{
    if (_cellsFreed.empty()) return nullptr;
    TableViewCell* cell = _cellsFreed.at(0);
    cell->retain();
    _cellsFreed.erase(0);
    cell->autorelease();
    return cell;
}

void TableView::rebuildUsedIndices()
{
    _indices->clear();
    for (TableViewCell* cell : _cellsUsed)
        _indices->insert(cell->getIdx());
    _isUsedCellsDirty = true;
}

void TableView::rebuildCellPositions()
{
    RefHold self(this);
    const ssize_t count = _dataSource ? _dataSource->numberOfCellsInTableView(this) : 0;
    // Built apart: a size handler may rebuild the positions itself or drop the data source.
    std::vector<float> positions(size_t(std::max<ssize_t>(count, 0)) + 1, 0.0f);
    float pos = 0;
    for (ssize_t i = 0; i < count && _dataSource; ++i) {
        positions[size_t(i)] = pos;
        const Size size = _dataSource->tableCellSizeForIndex(this, i);
        pos += getDirection() == Direction::HORIZONTAL ? size.width : size.height;
    }
    if (count > 0) positions[size_t(count)] = pos;
    _vCellsPositions.swap(positions);
}

void TableView::_updateContentSize()
{
    RefHold self(this);
    Size size = Size::ZERO;
    const ssize_t count = positionedCount();
    if (count > 0) {
        const float maxPosition = _vCellsPositions[size_t(count)];
        if (getDirection() == Direction::HORIZONTAL)
            size = Size(maxPosition, _viewSize.height);
        else
            size = Size(_viewSize.width, maxPosition);
    }
    setContentSize(size);
    if (_oldDirection != _direction) {
        if (_direction == Direction::HORIZONTAL)
            setContentOffset(Vec2::ZERO);
        else
            setContentOffset(Vec2(0, minContainerOffset().y));
        _oldDirection = _direction;
    }
}

Vec2 TableView::rawCellOffset(ssize_t index)
{
    // An index past the positions (the data grew without a reload) sits at the end.
    const ssize_t last = positionedCount();
    const float p =
        _vCellsPositions.empty() ? 0.0f : _vCellsPositions[size_t(std::max<ssize_t>(0, std::min(index, last)))];
    return getDirection() == Direction::HORIZONTAL ? Vec2(p, 0.0f) : Vec2(0.0f, p);
}

Vec2 TableView::cellOffsetFromIndex(ssize_t index)
{
    Vec2 offset = rawCellOffset(index);
    if (_vordering == VerticalFillOrder::TOP_DOWN && _dataSource) {
        const Size cellSize = _dataSource->tableCellSizeForIndex(this, index);
        offset.y = getContentSize().height - offset.y - cellSize.height;
    }
    return offset;
}

ssize_t TableView::searchCellIndex(Vec2 offset)
{
    const ssize_t count = positionedCount();
    const float search = getDirection() == Direction::HORIZONTAL ? offset.x : offset.y;
    ssize_t low = 0;
    ssize_t high = count - 1;
    while (high >= low) {
        const ssize_t index = low + (high - low) / 2;
        const float cellStart = _vCellsPositions[size_t(index)];
        const float cellEnd = _vCellsPositions[size_t(index + 1)];
        if (search >= cellStart && search <= cellEnd) return index;
        if (search < cellStart)
            high = index - 1;
        else
            low = index + 1;
    }
    return low <= 0 ? 0 : -1;
}

ssize_t TableView::cellIndexFromOffset(Vec2 offset)
{
    const ssize_t maxIdx = positionedCount() - 1;
    if (_vordering == VerticalFillOrder::TOP_DOWN) offset.y = getContentSize().height - offset.y;
    ssize_t index = searchCellIndex(offset);
    if (index != -1) {
        index = std::max<ssize_t>(0, index);
        if (index > maxIdx) index = -1;
    }
    return index;
}

void TableView::recycleCell(TableViewCell* cell)
{
    RefHold self(this);
    RefHold held(cell);
    if (_tableViewDelegate) _tableViewDelegate->tableCellWillBeRecycled(this, cell);
    // The notice may have recycled it already (a reload from the handler).
    if (!_cellsUsed.contains(cell)) return;
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    _isUsedCellsDirty = true;
    rebuildUsedIndices();
    cell->reset();
    if (_container && cell->getParent() == _container) _container->removeChild(cell, true);
}

void TableView::placeCell(ssize_t index, TableViewCell* cell)
{
    cell->setAnchorPoint(Vec2::ZERO);
    cell->setPosition(cellOffsetFromIndex(index));
    cell->setIdx(index);
}

void TableView::adoptCell(TableViewCell* cell)
{
    if (cell->getParent() != _container) _container->addChild(cell);
    // A data source that hands out a cell it kept (used at another index, or recycled and not
    // dequeued) moves that cell: it is never in a list twice.
    _cellsFreed.eraseObject(cell, true);
    if (!_cellsUsed.contains(cell)) _cellsUsed.pushBack(cell);
    rebuildUsedIndices();
}

void TableView::setTouchedCell(TableViewCell* cell)
{
    if (cell) cell->retain();
    if (_touchedCell) _touchedCell->release();
    _touchedCell = cell;
}

void TableView::scrollViewDidScroll(ScrollView*)
{
    if (!_dataSource || !ready("TableView:scrollViewDidScroll")) return;
    RefHold self(this);
    // The cells the positions know of: a count that grew since they were built waits for the
    // next reload or insertion.
    const ssize_t asked = _dataSource->numberOfCellsInTableView(this);
    const ssize_t countOfItems = std::min(asked, positionedCount());
    if (countOfItems <= 0) return;
    if (_isUsedCellsDirty) {
        _isUsedCellsDirty = false;
        std::sort(_cellsUsed.begin(), _cellsUsed.end(),
                  [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
    }
    if (_tableViewDelegate) _tableViewDelegate->scrollViewDidScroll(this);
    if (!_container) return;

    const float scaleX = _container->getScaleX();
    const float scaleY = _container->getScaleY();
    Vec2 offset = getContentOffset() * -1;
    const ssize_t maxIdx = std::max<ssize_t>(countOfItems - 1, 0);

    if (_vordering == VerticalFillOrder::TOP_DOWN) offset.y = offset.y + _viewSize.height / scaleY;
    ssize_t startIdx = cellIndexFromOffset(offset);
    if (startIdx == -1) startIdx = countOfItems - 1;

    if (_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y -= _viewSize.height / scaleY;
    else
        offset.y += _viewSize.height / scaleY;
    offset.x += _viewSize.width / scaleX;
    ssize_t endIdx = cellIndexFromOffset(offset);
    if (endIdx == -1) endIdx = countOfItems - 1;

    // Each recycle notice may place cells again: the walks are bounded by the cells there were.
    for (ssize_t n = _cellsUsed.size(); n > 0 && !_cellsUsed.empty() && _cellsUsed.at(0)->getIdx() < startIdx; --n)
        recycleCell(_cellsUsed.at(0));
    for (ssize_t n = _cellsUsed.size(); n > 0 && !_cellsUsed.empty(); --n) {
        TableViewCell* last = _cellsUsed.back();
        const ssize_t idx = last->getIdx();
        if (idx <= maxIdx && idx > endIdx)
            recycleCell(last);
        else
            break;
    }
    for (ssize_t i = startIdx; i <= endIdx; ++i) {
        if (!_indices || _indices->find(i) != _indices->end()) continue;
        updateCellAtIndex(i);
    }
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    for (Node* c = this; c; c = c->getParent()) {
        if (!c->isVisible()) return false;
    }
    RefHold self(this);
    const bool touchResult = ScrollView::onTouchBegan(touch, event);
    if (!_container || !_indices) return touchResult;
    if (_touches.size() == 1) {
        const Vec2 point = _container->convertTouchToNodeSpace(touch);
        const ssize_t index = cellIndexFromOffset(point);
        setTouchedCell(index == -1 ? nullptr : cellAtIndex(index));
        if (_touchedCell && _tableViewDelegate) _tableViewDelegate->tableCellDidHighlight(this, _touchedCell);
    } else if (_touchedCell) {
        TableViewCell* touched = _touchedCell;
        RefHold cell(touched);
        setTouchedCell(nullptr);
        if (_tableViewDelegate) _tableViewDelegate->tableCellDidUnhighlight(this, touched);
    }
    return touchResult;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    RefHold self(this);
    ScrollView::onTouchMoved(touch, event);
    if (_touchedCell && isTouchMoved()) {
        TableViewCell* touched = _touchedCell;
        RefHold cell(touched);
        setTouchedCell(nullptr);
        if (_tableViewDelegate) _tableViewDelegate->tableCellDidUnhighlight(this, touched);
    }
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible()) return;
    RefHold self(this);
    if (_touchedCell) {
        // Forgotten before the calls: a handler may touch the table again.
        TableViewCell* touched = _touchedCell;
        RefHold cell(touched);
        setTouchedCell(nullptr);
        Rect bb = getBoundingBox();
        if (_parent) bb.origin = _parent->convertToWorldSpace(bb.origin);
        if (_parent && bb.containsPoint(touch->getLocation()) && _tableViewDelegate) {
            _tableViewDelegate->tableCellDidUnhighlight(this, touched);
            if (_tableViewDelegate) _tableViewDelegate->tableCellWasTouched(this, touched);
        }
    }
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    RefHold self(this);
    ScrollView::onTouchCancelled(touch, event);
    if (_touchedCell) {
        TableViewCell* touched = _touchedCell;
        RefHold cell(touched);
        setTouchedCell(nullptr);
        if (_tableViewDelegate) _tableViewDelegate->tableCellDidUnhighlight(this, touched);
    }
}

} // namespace extension
} // namespace talp
