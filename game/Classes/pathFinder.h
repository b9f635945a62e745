// A* route finding over a map's blocked grid, with single ("walk") and double
// ("run") steps in eight directions and extra obstacle cells per search.
#pragma once

#include "talp/foundation/Vec2.h"

#include <cstdint>
#include <vector>

class kestmap;

class pathFinder
{
public:
    struct Point
    {
        int16_t x;
        int16_t y;
    };

    // A route has at most this many points.
    static constexpr int kMaxRoutePoints = 10000;

    pathFinder();
    ~pathFinder();
    pathFinder(const pathFinder&) = delete;
    pathFinder& operator=(const pathFinder&) = delete;

    // True when a cell closer than `radius` (Chebyshev distance) to the target was reached;
    // the route is then available from getCurrentPath. maxIterations < 1 means unbounded.
    bool find(const std::vector<talp::Vec2>& obstacles, kestmap* map, Point start, Point target, int radius,
              int maxIterations);

    // The last successful route, start first; empty when there is none.
    std::vector<talp::Vec2> getCurrentPath() const;

    // Cells taken off the open list by the last search (stale duplicates included).
    uint64_t getLastExpansions() const { return _lastExpansions; }

private:
    struct HeapEntry
    {
        uint32_t pos;
        float priority;
    };
    struct Neighbour
    {
        uint32_t pos;
        uint32_t move;
        uint32_t cost;
    };

    bool prepareCells(kestmap* map);
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < _width && y < _height; }
    size_t cellIndex(int x, int y) const { return size_t(x) * _height + size_t(y); }
    void expand(uint32_t pos);
    void heapPush(uint32_t pos, float priority);
    uint32_t heapPop();

    int16_t _directions[32];
    Point _start{0, 0};
    Point _end{0, 0};
    bool _hasEnd = false;
    kestmap* _map = nullptr;
    int _width = 0;
    int _height = 0;
    std::vector<uint32_t> _cells;
    std::vector<Neighbour> _neighbours;
    std::vector<HeapEntry> _open;
    uint64_t _lastExpansions = 0;
};
