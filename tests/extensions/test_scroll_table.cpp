// The extension scroll view and table view driven by touches through the event
// dispatcher: claiming, the move threshold, bounce, deceleration, zoom, clipping
// read back from the GL surface, and cells made, recycled and tapped.
#include "ControlTestSupport.h"

#include "talp/extensions/ScrollView.h"
#include "talp/extensions/TableView.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/platform/Device.h"
#include "talp/platform/GLView.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/Layer.h"

#include <algorithm>

using namespace talp;
using namespace talp::test;
using namespace talp::extension;

namespace {

// Counts the view's reports and never resets itself. A test that wants an exact number zeroes the
// counter first, others check a lower bound.
struct CountingDelegate : ScrollViewDelegate
{
    void scrollViewDidScroll(ScrollView*) override { ++scrolled; }
    void scrollViewDidZoom(ScrollView*) override { ++zoomed; }
    int scrolled = 0;
    int zoomed = 0;
};

// Fixture with one scroll view under test and a second listener that counts the touches reaching
// it as well. The scroll view is given a plain pointer to the delegate member, so that delegate
// has to live as long as the fixture does.
class ScrollTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        behind = EventListenerTouchOneByOne::create();
        // Returns true so that this listener claims each touch it is offered; its count then shows
        // whether the view let the touch through.
        behind->onTouchBegan = [this](Touch*, Event*) {
            ++behindBegan;
            return true;
        };
        dispatcher->addEventListenerWithFixedPriority(behind, 1);
        GLView* view = director->getOpenGLView();
        // The distance a finger must travel before a touch becomes a drag: a fraction of an inch
        // turned into pixels by the DPI, then divided by the mean view scale to get the units
        // touches are given in. At 160 DPI and scale 1 this is 0.04375 * 160 = 7. The tests move
        // by multiples of it, so they hold on any screen.
        threshold = 0.04375f * float(Device::getDPI()) / ((view->getScaleX() + view->getScaleY()) / 2);
    }
    void TearDown() override
    {
        // The lambda captures the fixture, so the listener has to leave the dispatcher before the
        // fixture goes; it is done while the base fixture is still set up.
        dispatcher->removeEventListener(behind);
        SceneTest::TearDown();
    }
    // A 100 x 100 view at (100, 100) onto a 300 x 300 container.
    ScrollView* makeScroll()
    {
        ScrollView* view = ScrollView::create(Size(100, 100));
        // Sizes the container, not the view. With a view of 100 and a container of 300, offsets
        // run from 100 - 300 = -200 to 0 on each axis.
        view->setContentSize(Size(300, 300));
        view->setPosition(Vec2(100, 100));
        view->setDelegate(&delegate);
        scene->addChild(view);
        return view;
    }
    EventListenerTouchOneByOne* behind = nullptr;
    int behindBegan = 0;
    float threshold = 7;
    CountingDelegate delegate;
};

TEST_F(ScrollTest, DragsPastTheThresholdMoveTheContainer)
{
    ScrollView* view = makeScroll();
    EXPECT_EQ(view->getContentSize(), Size(300, 300));
    // The qualified call skips ScrollView's own version, which answers for the container, and
    // reads the size of the view node itself.
    EXPECT_EQ(view->Node::getContentSize(), Size(100, 100));
    // The middle of the range -200 to 0, so the short drag below stays within the limits and is
    // followed one to one.
    view->setContentOffset(Vec2(-100, -100));

    began(Vec2(150, 150));
    EXPECT_TRUE(view->isDragging());
    // Half the threshold, 3.5 points when it is 7, still counts as a resting finger.
    moved(Vec2(150 + threshold * 0.5f, 150));
    EXPECT_FALSE(view->isTouchMoved());
    moved(Vec2(150 + threshold * 2, 150));
    EXPECT_TRUE(view->isTouchMoved());
    EXPECT_EQ(view->getContentOffset(), Vec2(-100, -100)); // the crossing move only marks the drag
    // Measured from the last move, the finger goes 10 right and 10 down, so the offset goes from
    // (-100, -100) to (-90, -110). The distance spent on crossing the threshold is not made up.
    moved(Vec2(150 + threshold * 2 + 10, 140));
    EXPECT_NEAR(view->getContentOffset().x, -90, 1e-3);
    EXPECT_NEAR(view->getContentOffset().y, -110, 1e-3);
    // While moved, no further touch is claimed.
    began(Vec2(160, 160), 1);
    EXPECT_EQ(view->getTouches().size(), 1u);
    ended(Vec2(160, 160), 1);
    ended(Vec2(150 + threshold * 2 + 10, 140));
    EXPECT_FALSE(view->isDragging());
    // The view does not swallow what it claims.
    EXPECT_EQ(behindBegan, 2);

    // Outside the view nothing is claimed.
    began(Vec2(50, 50));
    EXPECT_TRUE(view->getTouches().empty());
    ended(Vec2(50, 50));
    EXPECT_TRUE(view->getTouches().empty());
}

// Covers the two ways of treating an offset past the limits: with bounce it is accepted, damped
// and brought back, without bounce it is clamped at once.
TEST_F(ScrollTest, OutsideTheLimitsADragMovesAThirdAndInertiaSettles)
{
    ScrollView* view = makeScroll();
    view->setDirection(ScrollView::Direction::HORIZONTAL);
    view->setContentOffset(Vec2(30, 0)); // beyond the maximum x of 0
    began(Vec2(150, 150));
    // Only crosses the threshold; the 20 points of the next move are the ones that count.
    moved(Vec2(150 + threshold * 2, 150));
    moved(Vec2(150 + threshold * 2 + 20, 150));
    // Past the limit the finger's 20 points are scaled by 0.35, which gives 30 + 7 = 37.
    EXPECT_NEAR(view->getContentOffset().x, 30 + 20 * 0.35f, 1e-3);
    EXPECT_EQ(view->getContentOffset().y, 0);
    ended(Vec2(150 + threshold * 2 + 20, 150));
    // Runs a second of frames after the release, enough for the offset to return from 37 to the
    // limit of 0.
    advance(1.0f);
    EXPECT_NEAR(view->getContentOffset().x, 0, 1e-3);
    // A lower bound, since the settling reports as it goes and the number of reports is not what
    // is tested.
    EXPECT_GT(delegate.scrolled, 3);

    // Without bouncing, offsets are clamped to the limits.
    view->setBounceable(false);
    // Both axes are out of range: x is raised to 100 - 300 = -200 and y is lowered to 0.
    view->setContentOffset(Vec2(-500, 50));
    EXPECT_EQ(view->getContentOffset(), Vec2(-200, 0));
    // Cancelling a touch that is not tracked changes nothing.
    cancelled(Vec2(10, 10), 5);
    EXPECT_TRUE(view->getTouches().empty());
}

TEST_F(ScrollTest, ZoomContainerAndViewRectangle)
{
    ScrollView* view = makeScroll();
    // Setting up the view may already have reported a zoom, so the count starts again here.
    delegate.zoomed = 0;
    view->setZoomScale(2);
    // The requested 2 is clamped to the only scale allowed, yet the delegate still hears of the
    // call once.
    EXPECT_EQ(view->getZoomScale(), 1); // min and max scale are 1
    EXPECT_EQ(delegate.zoomed, 1);
    // The minimum stays 1, so the range is now 1 to 3 and a scale of 2 fits.
    view->setMaxScale(3);
    // The key is arbitrary here: the tween value arrives as the zoom scale whatever the key is
    // called.
    view->updateTweenAction(2, "any key");
    EXPECT_FLOAT_EQ(view->getZoomScale(), 2);

    // A pinch whose two fingers start apart scales with their distance.
    view->setZoomScale(1);
    began(Vec2(130, 150), 0);
    began(Vec2(170, 150), 1);
    // A second finger turns the drag into a pinch, so the view no longer counts as dragging.
    EXPECT_FALSE(view->isDragging());
    moved(Vec2(110, 150), 0);
    moved(Vec2(190, 150), 1);
    // The fingers go from 40 points apart to 60 and then 80, a full ratio of 2. The check asks
    // only for clear growth, not for that exact figure.
    EXPECT_GT(view->getZoomScale(), 1.4f);
    ended(Vec2(110, 150), 0);
    ended(Vec2(190, 150), 1);

    // Two fingers that start on one point give no scale to follow.
    const float scale = view->getZoomScale();
    began(Vec2(150, 150), 0);
    began(Vec2(150, 150), 1);
    moved(Vec2(140, 150), 0);
    moved(Vec2(160, 150), 1);
    EXPECT_FLOAT_EQ(view->getZoomScale(), scale);
    ended(Vec2(140, 150), 0);
    ended(Vec2(160, 150), 1);

    Node* container = view->getContainer();
    // A null container is ignored and the old one kept, so the view is never left without one.
    view->setContainer(nullptr);
    EXPECT_EQ(view->getContainer(), container);

    Node* holder = Node::create();
    holder->setScaleX(-1);
    holder->setPosition(Vec2(400, 0));
    scene->addChild(holder);
    ScrollView* mirrored = ScrollView::create(Size(100, 50));
    mirrored->setPosition(Vec2(100, 10));
    holder->addChild(mirrored);
    // The holder mirrors x about 400, so the view's local span 100 to 200 lands on 300 down to
    // 200. The rectangle must still start at its left edge, 200, with a positive width.
    const Rect r = mirrored->getViewRect();
    EXPECT_NEAR(r.origin.x, 200, 1e-3);
    EXPECT_NEAR(r.size.width, 100, 1e-3);
    EXPECT_NEAR(r.size.height, 50, 1e-3);
}

TEST_F(ScrollTest, DrawingIsClippedToTheView)
{
    ScrollView* view = ScrollView::create(Size(100, 100));
    Sprite* red = solid(300, 300, 255, 0, 0);
    // Puts the square's lower left corner on the container's origin. With the view at (50, 50) it
    // covers 50 to 350, so every pixel read below lies over it and only clipping can leave one
    // blank.
    red->setAnchorPoint(Vec2::ZERO);
    view->addChild(red);
    view->setContentSize(Size(300, 300));
    view->setPosition(Vec2(50, 50));
    renderNode(view);
    EXPECT_EQ(readPixel(60, 60).rgba(), 0xFF0000FFu);
    EXPECT_EQ(readPixel(140, 140).rgba(), 0xFF0000FFu);
    // The view ends at 150, so 160 is just outside it on x, and on y in the next check.
    EXPECT_EQ(readPixel(160, 100).a, 0);
    EXPECT_EQ(readPixel(100, 160).a, 0);
    view->setClippingToBounds(false);
    renderNode(view);
    EXPECT_EQ(readPixel(200, 200).rgba(), 0xFF0000FFu);
}

// Cells of 40 points; records what it is asked for.
class Source : public TableViewDataSource, public TableViewDelegate
{
public:
    Size tableCellSizeForIndex(TableView*, ssize_t) override { return Size(100, 40); }
    // Takes a recycled cell when the table has one and makes a new one only otherwise. It sets no
    // index: the tests read getIdx() from these cells, so they rely on the table to assign it.
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        asked.push_back(idx);
        TableViewCell* cell = table->dequeueCell();
        if (cell) ++reused;
        if (!cell) cell = TableViewCell::create();
        cell->setContentSize(Size(100, 40));
        return cell;
    }
    ssize_t numberOfCellsInTableView(TableView*) override { return count; }
    void tableCellWasTouched(TableView*, TableViewCell* cell) override { touched.push_back(cell->getIdx()); }
    void tableCellDidHighlight(TableView*, TableViewCell* cell) override
    {
        log.push_back("h" + std::to_string(cell->getIdx()));
    }
    void tableCellDidUnhighlight(TableView*, TableViewCell* cell) override
    {
        log.push_back("u" + std::to_string(cell->getIdx()));
    }
    void tableCellWillBeRecycled(TableView*, TableViewCell* cell) override { recycled.push_back(cell->getIdx()); }

    // Tests change this to play a growing or shrinking list; the table learns of it only when it
    // next asks.
    ssize_t count = 10;
    std::vector<ssize_t> asked, recycled, touched;
    std::vector<std::string> log;
    int reused = 0;
};

// Sorted, so that tests need not depend on the order in which the table keeps its cells.
// Duplicates are kept on purpose, as the insert test looks for them.
std::vector<ssize_t> usedIndices(TableView* table)
{
    std::vector<ssize_t> out;
    for (TableViewCell* cell : table->getUsedCells())
        out.push_back(cell->getIdx());
    std::sort(out.begin(), out.end());
    return out;
}

class TableTest : public ScrollTest
{
protected:
    // A 100 x 100 table at (100, 100), cell 0 at the top.
    TableView* makeTable()
    {
        TableView* table = TableView::create(&source, Size(100, 100));
        table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
        table->setDelegate(&source);
        table->setPosition(Vec2(100, 100));
        scene->addChild(table);
        // Comes last, so the cells are laid out under the fill order chosen above.
        table->reloadData();
        return table;
    }
    Source source;
};

TEST_F(TableTest, ShowsOnlyTheCellsInViewAndRecyclesThoseThatLeave)
{
    TableView* table = makeTable();
    EXPECT_EQ(table->getContentSize(), Size(100, 400));
    // The view shows 100 points from the top: all of cells 0 and 1 and half of cell 2.
    EXPECT_EQ(usedIndices(table), (std::vector<ssize_t>{0, 1, 2}));
    TableViewCell* first = table->cellAtIndex(0);
    ASSERT_NE(first, nullptr);
    // The content is 10 * 40 = 400 high, so the top cell starts at 400 - 40 = 360.
    EXPECT_EQ(first->getPosition(), Vec2(0, 360)); // top-down: cell 0 at the top

    // Forget what the first layout recorded, so the lists hold only what the scroll causes.
    source.asked.clear();
    source.recycled.clear();
    source.reused = 0;
    // Moves the content up by one cell height. The visible part goes from 300..400 to 260..360, so
    // cell 0 leaves and cell 3, at 240..280, comes in. Cell 0 must be recycled before cell 3 is
    // asked for, or there would be nothing to reuse.
    table->setContentOffset(table->getContentOffset() + Vec2(0, 40));
    EXPECT_EQ(source.recycled, (std::vector<ssize_t>{0}));
    EXPECT_EQ(source.asked, (std::vector<ssize_t>{3}));
    EXPECT_EQ(source.reused, 1);
    EXPECT_EQ(usedIndices(table), (std::vector<ssize_t>{1, 2, 3}));

    // Insert at a shown index: the indices stay distinct, no cell appears twice.
    source.count = 11;
    // The source already answers 11 here, because the insert asks for the count.
    table->insertCellAtIndex(2);
    std::vector<ssize_t> used = usedIndices(table);
    EXPECT_EQ(std::set<ssize_t>(used.begin(), used.end()).size(), used.size());
    // Setting the same offset again puts the cells through another scroll update, which must not
    // bring in a second copy of one.
    table->setContentOffset(table->getContentOffset());
    used = usedIndices(table);
    EXPECT_EQ(std::set<ssize_t>(used.begin(), used.end()).size(), used.size());

    // After a removal the next cell takes the index; bad indices do nothing.
    TableViewCell* third = table->cellAtIndex(3);
    table->removeCellAtIndex(2);
    source.count = 10;
    // The cell object is the same one; only its index moved down from 3 to 2 to fill the gap.
    EXPECT_EQ(third->getIdx(), 2);
    const size_t before = table->getUsedCells().size();
    table->removeCellAtIndex(-1);
    // With 10 cells the last index is 9, so 10 is the first one out of range.
    table->removeCellAtIndex(10);
    table->updateCellAtIndex(10);
    table->insertCellAtIndex(-1);
    EXPECT_EQ(table->getUsedCells().size(), before);

    TableViewCell* cell = TableViewCell::create();
    EXPECT_EQ(cell->getIdx(), -1);
    cell->setIdx(4);
    cell->reset();
    EXPECT_EQ(cell->getIdx(), -1);
}

TEST_F(TableTest, ShortContentShowsEveryCellAndEmptySourceShowsNone)
{
    source.count = 2;
    // Two cells are 80 points high, less than the view's 100, so both show at once.
    TableView* table = makeTable();
    EXPECT_EQ(usedIndices(table), (std::vector<ssize_t>{0, 1}));
    source.count = 0;
    table->reloadData();
    EXPECT_TRUE(table->getUsedCells().empty());
    // An empty list has no width either, not just no height.
    EXPECT_EQ(table->getContentSize(), Size::ZERO);
}

TEST_F(TableTest, TapTouchesTheCellAndADragOnlyUnhighlights)
{
    TableView* table = makeTable();
    // Cell 0 spans y 160..200 of the window, cell 1 120..160.
    began(Vec2(150, 140));
    // No move came between, so the touch is a tap and reports cell 1.
    ended(Vec2(150, 140));
    EXPECT_EQ(source.touched, (std::vector<ssize_t>{1}));
    EXPECT_EQ(source.log, (std::vector<std::string>{"h1", "u1"}));

    source.log.clear();
    began(Vec2(150, 180));
    // With a threshold of 7 this goes from 180 to 166, which makes it a drag and takes the
    // highlight off.
    moved(Vec2(150, 180 - threshold * 2));
    moved(Vec2(150, 170 - threshold * 2));
    ended(Vec2(150, 170 - threshold * 2));
    // The touched list was not cleared, so its one entry is still the tap above.
    EXPECT_EQ(source.touched.size(), 1u);
    EXPECT_EQ(source.log, (std::vector<std::string>{"h0", "u0"}));

    // A second finger unhighlights.
    source.log.clear();
    // Lets the movement left from the drag die down, so that the next touch meets a table at rest.
    advance(1.0f);
    began(Vec2(150, 130), 0);
    began(Vec2(150, 110), 1);
    EXPECT_EQ(source.log.size(), 2u);
    // Only the letter is checked, since the drag may have changed which cell lies under the
    // finger.
    EXPECT_EQ(source.log.back()[0], 'u');
    cancelled(Vec2(150, 130), 0);
    cancelled(Vec2(150, 110), 1);
    // Cancelled touches are not taps, so the count stays at one.
    EXPECT_EQ(source.touched.size(), 1u);
    (void)table;
}

// A list that closes itself when a row is tapped, or when a touched row is recycled: only its
// parent holds it, and the touch goes on to its end.
class ClosingSource : public Source
{
public:
    void tableCellWasTouched(TableView* table, TableViewCell* cell) override
    {
        // Recorded first, while table and cell surely exist; nothing here uses the table once it
        // has been removed.
        Source::tableCellWasTouched(table, cell);
        table->removeFromParent();
    }
    void tableCellDidHighlight(TableView* table, TableViewCell* cell) override
    {
        Source::tableCellDidHighlight(table, cell);
        if (reloadOnHighlight) table->reloadData();
    }
    // When set, the reload runs inside the highlight call, so the touched cell is recycled while
    // the finger is still down.
    bool reloadOnHighlight = false;
};

TEST_F(TableTest, ATapWhoseHandlerClosesTheTableEndsTheTouch)
{
    for (const bool reload : {false, true}) {
        ClosingSource closing;
        closing.reloadOnHighlight = reload;
        TableView* table = TableView::create(&closing, Size(100, 100));
        table->setDelegate(&closing);
        table->setPosition(Vec2(100, 100));
        scene->addChild(table);
        table->reloadData();
        // Drops the pool's reference from create(), which leaves the scene as the table's only
        // holder. Without this the removal would not destroy the table during the touch.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        const ssize_t children = scene->getChildrenCount();
        began(Vec2(150, 140));
        ended(Vec2(150, 140));
        EXPECT_EQ(closing.touched.size(), 1u) << reload;
        EXPECT_EQ(scene->getChildrenCount(), children - 1) << reload;
    }
}

// A table that says when it is gone.
class WatchedTable : public TableView
{
public:
    // Sets up the table by hand because it must be of this class. The flag behind gone has to
    // outlive the table, as the destructor writes to it.
    static WatchedTable* make(TableViewDataSource* source, bool* gone)
    {
        auto* table = new WatchedTable();
        table->_gone = gone;
        table->initWithViewSize(Size(100, 100));
        table->setDataSource(source);
        table->rebuildCellPositions();
        table->_updateContentSize();
        table->autorelease();
        return table;
    }

protected:
    ~WatchedTable() override { *_gone = true; }

private:
    bool* _gone = nullptr;
};

// A data source that takes the table out of its parent, its only holder, from inside one of
// its calls, and goes on answering: 4 rows.
class LeavingSource : public Source
{
public:
    enum class Hook
    {
        Count,
        Cell
    };
    ssize_t numberOfCellsInTableView(TableView* table) override
    {
        if (armed && hook == Hook::Count) leave(table);
        return count;
    }
    // After leaving, the base version still calls dequeueCell() on the table, so this only works
    // if the table's own call keeps it alive.
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        if (armed && hook == Hook::Cell) leave(table);
        return Source::tableCellAtIndex(table, idx);
    }
    void leave(TableView* table)
    {
        // Disarmed first, so the table is taken out once even if it asks again.
        armed = false;
        left = true;
        table->removeFromParent();
        // Read through the test's flag and not through the table, which might no longer exist.
        goneInsideTheCall = *gone;
    }
    Hook hook = Hook::Count;
    bool armed = false, left = false, goneInsideTheCall = false;
    bool* gone = nullptr;
};

// The data source may drop the last reference to the table while the table asks it: each
// call that asks and goes on keeps the table until it returns, and the table goes then.
TEST_F(TableTest, ADataSourceThatDropsTheLastReferenceToTheTableDuringACallEndsIt)
{
    using Hook = LeavingSource::Hook;
    // Each row pairs a table call with the question during which the source leaves. The lambdas
    // capture nothing, so they convert to plain function pointers.
    const struct
    {
        const char* name;
        Hook hook;
        void (*call)(TableView*);
    } cases[] = {
        {"reloadData, counting", Hook::Count, [](TableView* t) { t->reloadData(); }},
        {"reloadData, making a cell", Hook::Cell, [](TableView* t) { t->reloadData(); }},
        {"insertCellAtIndex, counting", Hook::Count, [](TableView* t) { t->insertCellAtIndex(1); }},
        {"insertCellAtIndex, making a cell", Hook::Cell, [](TableView* t) { t->insertCellAtIndex(1); }},
        {"updateCellAtIndex, counting", Hook::Count, [](TableView* t) { t->updateCellAtIndex(1); }},
        {"updateCellAtIndex, making a cell", Hook::Cell, [](TableView* t) { t->updateCellAtIndex(1); }},
        {"removeCellAtIndex, counting", Hook::Count, [](TableView* t) { t->removeCellAtIndex(1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool gone = false;
        LeavingSource leaving;
        leaving.count = 4;
        leaving.gone = &gone;
        leaving.hook = c.hook;
        WatchedTable* table = WatchedTable::make(&leaving, &gone);
        table->setDelegate(&leaving);
        scene->addChild(table);
        table->reloadData();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        // Stops the test if setup already lost the table, since the call below would then use a
        // dead pointer.
        ASSERT_FALSE(gone);
        // Armed only after the first reload, so the table leaves during the call under test and
        // not during setup.
        leaving.armed = true;
        c.call(table);
        // Without this check a call that never asked the source would pass the next one without
        // testing anything.
        EXPECT_TRUE(leaving.left) << "the data source was not asked";
        EXPECT_FALSE(leaving.goneInsideTheCall) << "the table went while its call still ran";
        // The pool is not cleared after the call, so the table's hold on itself must end with the
        // call and not wait for the pool.
        EXPECT_TRUE(gone) << "the table outlived its last reference";
    }
}

} // namespace
