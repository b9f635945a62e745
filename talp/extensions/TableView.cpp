#include "talp/extensions/TableView.h"

#include "talp/foundation/Log.h"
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
    log("%s: the table view has no cells yet (make it with create, or call initWithViewSize after new)", method);
    return false;
}

void TableView::setVerticalFillOrder(VerticalFillOrder order)
{
    if (_vordering == order) return;
    _vordering = order;
    if (!_cellsUsed.empty()) reloadData();
}

void TableView::reloadData()
{
    _oldDirection = Direction::NONE;
    for (TableViewCell* cell : _cellsUsed) {
        if (_tableViewDelegate) _tableViewDelegate->tableCellWillBeRecycled(this, cell);
        _cellsFreed.pushBack(cell);
        cell->reset();
        if (cell->getParent() == _container) _container->removeChild(cell, true);
    }
    if (_indices) _indices->clear();
    _cellsUsed.clear();
    rebuildCellPositions();
    _updateContentSize();
    if (_dataSource && _dataSource->numberOfCellsInTableView(this) > 0) scrollViewDidScroll(this);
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
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx >= count) return;
    if (TableViewCell* cell = cellAtIndex(idx)) recycleCell(cell);
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (!cell) return;
    placeCell(idx, cell);
    adoptCell(cell);
}

void TableView::insertCellAtIndex(ssize_t idx)
{
    if (idx == -1 || !_dataSource || !ready("TableView:insertCellAtIndex")) return;
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx >= count) return;
    if (TableViewCell* cell = cellAtIndex(idx)) {
        const ssize_t newIdx = _cellsUsed.getIndex(cell);
        // Later cells move one place on, at the positions from before the insertion.
        for (ssize_t i = newIdx; i < ssize_t(_cellsUsed.size()); ++i) {
            TableViewCell* moved = _cellsUsed.at(i);
            placeCell(moved->getIdx() + 1, moved);
        }
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (cell) {
        placeCell(idx, cell);
        adoptCell(cell);
    }
    rebuildUsedIndices();
    rebuildCellPositions();
    _updateContentSize();
}

void TableView::removeCellAtIndex(ssize_t idx)
{
    if (idx == -1 || !_dataSource || !ready("TableView:removeCellAtIndex")) return;
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx >= count) return;
    TableViewCell* cell = cellAtIndex(idx);
    if (!cell) return;
    const ssize_t newIdx = _cellsUsed.getIndex(cell);
    recycleCell(cell);
    rebuildCellPositions();
    for (ssize_t i = ssize_t(_cellsUsed.size()) - 1; i >= newIdx; --i) {
        TableViewCell* moved = _cellsUsed.at(i);
        placeCell(moved->getIdx() - 1, moved);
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
    const ssize_t count = _dataSource ? _dataSource->numberOfCellsInTableView(this) : 0;
    _vCellsPositions.assign(size_t(std::max<ssize_t>(count, 0)) + 1, 0.0f);
    if (count <= 0) return;
    float pos = 0;
    for (ssize_t i = 0; i < count; ++i) {
        _vCellsPositions[size_t(i)] = pos;
        const Size size = _dataSource->tableCellSizeForIndex(this, i);
        pos += getDirection() == Direction::HORIZONTAL ? size.width : size.height;
    }
    _vCellsPositions[size_t(count)] = pos;
}

void TableView::_updateContentSize()
{
    Size size = Size::ZERO;
    const ssize_t count = _dataSource ? _dataSource->numberOfCellsInTableView(this) : 0;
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
    const float p = _vCellsPositions[size_t(index)];
    return getDirection() == Direction::HORIZONTAL ? Vec2(p, 0.0f) : Vec2(0.0f, p);
}

Vec2 TableView::cellOffsetFromIndex(ssize_t index)
{
    Vec2 offset = rawCellOffset(index);
    if (_vordering == VerticalFillOrder::TOP_DOWN) {
        const Size cellSize = _dataSource->tableCellSizeForIndex(this, index);
        offset.y = _container->getContentSize().height - offset.y - cellSize.height;
    }
    return offset;
}

ssize_t TableView::searchCellIndex(Vec2 offset)
{
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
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
    const ssize_t maxIdx = _dataSource->numberOfCellsInTableView(this) - 1;
    if (_vordering == VerticalFillOrder::TOP_DOWN) offset.y = _container->getContentSize().height - offset.y;
    ssize_t index = searchCellIndex(offset);
    if (index != -1) {
        index = std::max<ssize_t>(0, index);
        if (index > maxIdx) index = -1;
    }
    return index;
}

void TableView::recycleCell(TableViewCell* cell)
{
    if (_tableViewDelegate) _tableViewDelegate->tableCellWillBeRecycled(this, cell);
    cell->retain();
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    _isUsedCellsDirty = true;
    _indices->erase(cell->getIdx());
    cell->reset();
    if (cell->getParent() == _container) _container->removeChild(cell, true);
    cell->release();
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
    _cellsUsed.pushBack(cell);
    _indices->insert(cell->getIdx());
    _isUsedCellsDirty = true;
}

void TableView::scrollViewDidScroll(ScrollView*)
{
    if (!_dataSource || !ready("TableView:scrollViewDidScroll")) return;
    const ssize_t countOfItems = _dataSource->numberOfCellsInTableView(this);
    if (countOfItems == 0) return;
    if (_isUsedCellsDirty) {
        _isUsedCellsDirty = false;
        std::sort(_cellsUsed.begin(), _cellsUsed.end(),
                  [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
    }
    if (_tableViewDelegate) _tableViewDelegate->scrollViewDidScroll(this);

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

    while (!_cellsUsed.empty() && _cellsUsed.at(0)->getIdx() < startIdx)
        recycleCell(_cellsUsed.at(0));
    while (!_cellsUsed.empty()) {
        TableViewCell* last = _cellsUsed.back();
        const ssize_t idx = last->getIdx();
        if (idx <= maxIdx && idx > endIdx)
            recycleCell(last);
        else
            break;
    }
    for (ssize_t i = startIdx; i <= endIdx; ++i) {
        if (_indices->find(i) != _indices->end()) continue;
        updateCellAtIndex(i);
    }
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    for (Node* c = this; c; c = c->getParent()) {
        if (!c->isVisible()) return false;
    }
    const bool touchResult = ScrollView::onTouchBegan(touch, event);
    if (!_container || !_indices) return touchResult;
    if (_touches.size() == 1) {
        const Vec2 point = _container->convertTouchToNodeSpace(touch);
        const ssize_t index = cellIndexFromOffset(point);
        _touchedCell = index == -1 ? nullptr : cellAtIndex(index);
        if (_touchedCell && _tableViewDelegate) _tableViewDelegate->tableCellDidHighlight(this, _touchedCell);
    } else if (_touchedCell) {
        if (_tableViewDelegate) _tableViewDelegate->tableCellDidUnhighlight(this, _touchedCell);
        _touchedCell = nullptr;
    }
    return touchResult;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    ScrollView::onTouchMoved(touch, event);
    if (_touchedCell && isTouchMoved()) {
        if (_tableViewDelegate) _tableViewDelegate->tableCellDidUnhighlight(this, _touchedCell);
        _touchedCell = nullptr;
    }
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible()) return;
    if (_touchedCell) {
        Rect bb = getBoundingBox();
        bb.origin = _parent->convertToWorldSpace(bb.origin);
        if (bb.containsPoint(touch->getLocation()) && _tableViewDelegate) {
            _tableViewDelegate->tableCellDidUnhighlight(this, _touchedCell);
            _tableViewDelegate->tableCellWasTouched(this, _touchedCell);
        }
        _touchedCell = nullptr;
    }
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    ScrollView::onTouchCancelled(touch, event);
    if (_touchedCell) {
        if (_tableViewDelegate) _tableViewDelegate->tableCellDidUnhighlight(this, _touchedCell);
        _touchedCell = nullptr;
    }
}

} // namespace extension
} // namespace talp
