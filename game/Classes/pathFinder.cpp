/*
 * Searches a grid map for a route with A*, moving one or two cells at a time in eight directions,
 * and rebuilds that route on request. find marks the obstacles, pops the most promising cell from
 * a binary heap, gets its free neighbours from expand and records in each improved cell the cost
 * and the move that led there. getCurrentPath follows those moves back from the end, so it
 * describes the last find only and is empty if that failed. Cells, heap and neighbour list are
 * shared by all calls, so one object cannot run two searches at once.
 */
#include "game/Classes/pathFinder.h"

#include "game/Classes/kestmap.h"
#include "talp/foundation/Log.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// A cell is one word: bits 0 to 3 hold the move, bit 4 an obstacle, bit 5 whether the cell was
// reached, bits 6 to 29 the cost. Cost 12 by move 5 gives 768 + 32 + 5 = 805.
constexpr uint32_t kMoveMask = 0xF;
constexpr uint32_t kOccupied = 1u << 4;
constexpr uint32_t kSeen = 1u << 5;
constexpr int kCostShift = 6;
constexpr uint32_t kCostMask = 0xFFFFFFu << kCostShift;
constexpr uint32_t kStateMask = 0x3FFFFFFFu;

// Going through uint16_t keeps the sign bits of a negative x out of the upper half: (-1, 2) packs
// to 0x0002FFFF.
uint32_t pack(int16_t x, int16_t y)
{
    return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
}
int16_t unpackX(uint32_t p)
{
    return int16_t(uint16_t(p & 0xFFFF));
}
int16_t unpackY(uint32_t p)
{
    return int16_t(uint16_t(p >> 16));
}
uint32_t costOf(uint32_t word)
{
    return (word & kCostMask) >> kCostShift;
}

// Float to int truncated toward zero, saturating instead of overflowing.
int truncateToInt(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

pathFinder::pathFinder()
{
    static const int16_t walk[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
    // Move code 2k is the single step in direction k and 2k + 1 the double one, so code m has its
    // offset at index 2m. Code 5 is k = 2 doubled: (2, 0) at index 10.
    for (int k = 0; k < 8; ++k) {
        _directions[4 * k] = walk[k][0];
        _directions[4 * k + 1] = walk[k][1];
        _directions[4 * k + 2] = int16_t(walk[k][0] * 2);
        _directions[4 * k + 3] = int16_t(walk[k][1] * 2);
    }
    _neighbours.reserve(16);
}

pathFinder::~pathFinder() = default;

bool pathFinder::prepareCells(kestmap* map)
{
    int width = map->getw();
    int height = map->geth();
    size_t n = size_t(width) * size_t(height);
    // Sized by the map's dimensions, not its identity: a new map may reuse an old address.
    if (map != _map || width != _width || height != _height || _cells.size() != n) {
        _map = map;
        _width = width;
        _height = height;
        try {
            std::vector<uint32_t>(n, 0).swap(_cells);
        } catch (const std::bad_alloc&) {
            talp::refuse("pathFinder: no memory for a %d x %d map", width, height);
            // Forgetting the map makes the next search allocate again and getCurrentPath return an
            // empty route.
            _map = nullptr;
            _width = _height = 0;
            std::vector<uint32_t>().swap(_cells);
            return false;
        }
        return true;
    }
    for (uint32_t& c : _cells)
        c &= ~kStateMask;
    return true;
}

bool pathFinder::find(const std::vector<talp::Vec2>& obstacles, kestmap* map, Point start, Point target, int radius,
                      int maxIterations)
{
    // Any failure leaves no route behind, so a stale end is never traced through new cells.
    _hasEnd = false;
    _lastExpansions = 0;
    if (!map || !map->isValid()) return false;

    _start = start;
    _open.clear();
    _open.push_back({pack(start.x, start.y), 0.0f});

    if (!prepareCells(map)) return false;

    for (const talp::Vec2& o : obstacles) {
        int x = truncateToInt(o.x);
        int y = truncateToInt(o.y);
        if (inside(x, y)) _cells[cellIndex(x, y)] |= kOccupied;
    }

    if (!inside(start.x, start.y)) return false;
    uint32_t& startCell = _cells[cellIndex(start.x, start.y)];
    // The start costs 0 and counts as reached. It may itself be an obstacle; it only has to be
    // inside.
    startCell = (startCell & ~(kCostMask | kSeen)) | kSeen;

    int iterations = 0;
    while (true) {
        if (_open.empty()) return false;
        uint32_t current = heapPop();
        ++_lastExpansions;
        int cx = unpackX(current);
        int cy = unpackY(current);
        int ddx = std::abs(cx - target.x);
        int ddy = std::abs(cy - target.y);
        // The larger axis distance must be below radius: 1 accepts only the target cell, 3 accepts
        // a cell 2 and 1 away, and 0 or less is never met.
        if ((ddx > ddy ? ddx : ddy) < radius) {
            _end = {int16_t(cx), int16_t(cy)};
            _hasEnd = true;
            return true;
        }

        expand(current);
        uint32_t currentCost = costOf(_cells[cellIndex(cx, cy)]);
        for (const Neighbour& nb : _neighbours) {
            int nx = unpackX(nb.pos);
            int ny = unpackY(nb.pos);
            uint32_t& cell = _cells[cellIndex(nx, ny)];
            int32_t newCost = int32_t(currentCost + nb.cost);
            // A cell reached more cheaply is pushed again while its older entry stays in the heap.
            // Popping that entry later only costs an iteration, because the cost is read from the
            // cell.
            if (!(cell & kSeen) || newCost < int32_t(costOf(cell))) {
                cell = (cell & kOccupied) | (nb.move & kMoveMask) | kSeen |
                       ((uint32_t(newCost) << kCostShift) & kCostMask);
                int dx = nx - target.x;
                int dy = ny - target.y;
                // The estimate is 2 per cell of straight distance. The cheapest move costs about
                // 2.47 per cell (7 for a diagonal of 2.83), so the estimate does not exceed the
                // real cost of reaching the target.
                float h = float(2.0 * std::sqrt(double(dx) * dx + double(dy) * dy));
                heapPush(nb.pos, float(newCost) + h);
            }
        }

        ++iterations;
        // A limit of 0 or less means none; with 1, only the start is tested against the target.
        if (maxIterations >= 1 && iterations >= maxIterations) return false;
    }
}

void pathFinder::expand(uint32_t pos)
{
    _neighbours.clear();
    int16_t px = unpackX(pos);
    int16_t py = unpackY(pos);
    for (int k = 0; k < 8; ++k) {
        int16_t wdx = _directions[4 * k];
        int16_t wdy = _directions[4 * k + 1];
        uint32_t cost = (wdx != 0 && wdy != 0) ? 7 : 5;
        int16_t wx = int16_t(px + wdx);
        int16_t wy = int16_t(py + wdy);
        // getBlock answers blocked off the map, so the cell lookups below stay in bounds.
        if (_map->getBlock(wx, wy) || (_cells[cellIndex(wx, wy)] & kOccupied)) continue;
        // The double step is offered only if this nearer cell is free, and at the same cost. From
        // (10, 10), k = 1 gives (11, 9) with code 2 and (12, 8) with code 3, both at 7.
        _neighbours.push_back({pack(wx, wy), uint32_t(2 * k), cost});
        int16_t rx = int16_t(px + _directions[4 * k + 2]);
        int16_t ry = int16_t(py + _directions[4 * k + 3]);
        if (!_map->getBlock(rx, ry) && !(_cells[cellIndex(rx, ry)] & kOccupied))
            _neighbours.push_back({pack(rx, ry), uint32_t(2 * k + 1), cost});
    }
}

void pathFinder::heapPush(uint32_t pos, float priority)
{
    size_t i = _open.size();
    _open.push_back({pos, priority});
    HeapEntry e = _open[i];
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        if (!(_open[parent].priority > e.priority)) break;
        _open[i] = _open[parent];
        i = parent;
    }
    _open[i] = e;
}

// Needs a non-empty heap, which find checks first. With priorities 1, 3, 2, 5 the 2 rises to the
// root, the 5 fills the gap and 2, 3, 5 remain.
uint32_t pathFinder::heapPop()
{
    uint32_t root = _open[0].pos;
    size_t n = _open.size();
    size_t hole = 0;
    // Walk the hole down to a leaf along the smaller child, then refill it from the back.
    while (true) {
        size_t left = 2 * hole + 1;
        if (left >= n) break;
        size_t right = left + 1;
        size_t child = (right < n && _open[right].priority < _open[left].priority) ? right : left;
        _open[hole] = _open[child];
        hole = child;
    }
    if (hole != n - 1) {
        HeapEntry e = _open[n - 1];
        size_t i = hole;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (!(_open[parent].priority > e.priority)) break;
            _open[i] = _open[parent];
            i = parent;
        }
        _open[i] = e;
    }
    _open.pop_back();
    return root;
}

std::vector<talp::Vec2> pathFinder::getCurrentPath() const
{
    std::vector<talp::Vec2> route;
    if (!_map || _cells.empty() || !_hasEnd || !inside(_end.x, _end.y)) return route;

    std::vector<Point> cells;
    cells.push_back(_end);
    Point cur = _end;
    if (_cells[cellIndex(cur.x, cur.y)] & kSeen) {
        int appended = 0;
        while (!(cur.x == _start.x && cur.y == _start.y)) {
            uint32_t move = _cells[cellIndex(cur.x, cur.y)] & kMoveMask;
            // Subtracting the stored move gives the cell the search came from; after a double step
            // the cell between does not appear in the route.
            Point prev{int16_t(cur.x - _directions[2 * move]), int16_t(cur.y - _directions[2 * move + 1])};
            if (!inside(prev.x, prev.y)) break;
            cells.push_back(prev);
            ++appended;
            if (!(_cells[cellIndex(prev.x, prev.y)] & kSeen)) break;
            // route is still empty here, so a trace that takes kMaxRoutePoints steps yields no
            // route instead of a cut one.
            if (appended == kMaxRoutePoints) return route;
            cur = prev;
        }
    }
    route.reserve(cells.size());
    for (auto it = cells.rbegin(); it != cells.rend(); ++it)
        route.emplace_back(float(it->x), float(it->y));
    return route;
}
