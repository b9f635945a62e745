// A one-dimensional list of cells of varying size on a scroll view: cells are asked
// of a data source when they come into view and recycled when they leave it.
#pragma once

#include "talp/extensions/ScrollView.h"
#include "talp/extensions/TableViewCell.h"
#include "talp/foundation/Vector.h"

#include <set>
#include <vector>

namespace talp {
namespace extension {

class TableView;

class TableViewDelegate : public ScrollViewDelegate
{
public:
    virtual void tableCellWasTouched(TableView* table, TableViewCell* cell) = 0;
    virtual void tableCellDidHighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellDidUnhighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
    virtual void tableCellWillBeRecycled(TableView* /*table*/, TableViewCell* /*cell*/) {}
};

class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t /*idx*/) { return defaultCellSizeForTable(table); }
    virtual Size defaultCellSizeForTable(TableView* /*table*/) { return Size::ZERO; }
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableView : public ScrollView, public ScrollViewDelegate
{
public:
    enum class VerticalFillOrder
    {
        TOP_DOWN = 0,
        BOTTOM_UP = 1,
    };

    static TableView* create(TableViewDataSource* dataSource, Size size);
    static TableView* create(TableViewDataSource* dataSource, Size size, Node* container);

    bool initWithViewSize(Size size, Node* container = nullptr);

    TableViewDataSource* getDataSource() { return _dataSource; }
    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    TableViewDelegate* getDelegate() { return _tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { _tableViewDelegate = delegate; }
    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _vordering; }

    void updateCellAtIndex(ssize_t idx);
    void insertCellAtIndex(ssize_t idx);
    void removeCellAtIndex(ssize_t idx);
    void reloadData();
    TableViewCell* dequeueCell();
    TableViewCell* cellAtIndex(ssize_t idx);
    void _updateContentSize();

    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }
    const Vector<TableViewCell*>& getFreedCells() const { return _cellsFreed; }

    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* /*view*/) override {}

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

public:
    // Without init: scripts make bare objects and init them themselves.
    TableView() = default;

protected:
    ~TableView() override;

    void rebuildCellPositions();
    Vec2 rawCellOffset(ssize_t index);
    Vec2 cellOffsetFromIndex(ssize_t index);
    ssize_t searchCellIndex(Vec2 offset);
    ssize_t cellIndexFromOffset(Vec2 offset);
    void recycleCell(TableViewCell* cell);
    void placeCell(ssize_t index, TableViewCell* cell);
    void adoptCell(TableViewCell* cell);
    // False, with a line naming the method ("Class:method"), for a table made by new without
    // initWithViewSize.
    bool ready(const char* method) const;
    void rebuildUsedIndices();
    // The cells the positions were last built for: the data source's count may have changed
    // since, inside one of its own calls.
    ssize_t positionedCount() const { return _vCellsPositions.empty() ? 0 : ssize_t(_vCellsPositions.size()) - 1; }
    void setTouchedCell(TableViewCell* cell);

    // Held: the delegate's calls may recycle it and drop the last other reference.
    TableViewCell* _touchedCell = nullptr;
    VerticalFillOrder _vordering = VerticalFillOrder::TOP_DOWN;
    std::set<ssize_t>* _indices = nullptr;
    std::vector<float> _vCellsPositions;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewDataSource* _dataSource = nullptr;
    TableViewDelegate* _tableViewDelegate = nullptr;
    Direction _oldDirection = Direction::NONE;
    bool _isUsedCellsDirty = false;
};

} // namespace extension
} // namespace talp
