#include "game/Classes/kestmap.h"
#include "game/Classes/pathFinder.h"

#include "GameTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <queue>
#include <random>

using gametest::MapWriter;
using gametest::ScratchDir;
using P = pathFinder::Point;

namespace {

const int kWalk[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// The movement rules restated independently of the finder: a grid of free cells,
// walks and runs of cost 5 (straight) or 7 (diagonal); a run needs its middle cell free.
struct Grid
{
    int w, h;
    std::vector<char> blocked; // map blocked or occupied, index x * h + y

    bool freeAt(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && !blocked[x * h + y]; }

    // Cost of one legal step from a to b, or -1 when the step is not a legal move.
    int stepCost(int ax, int ay, int bx, int by) const
    {
        int dx = bx - ax, dy = by - ay;
        for (int k = 0; k < 8; ++k) {
            int c = (kWalk[k][0] && kWalk[k][1]) ? 7 : 5;
            if (dx == kWalk[k][0] && dy == kWalk[k][1]) return freeAt(bx, by) ? c : -1;
            if (dx == 2 * kWalk[k][0] && dy == 2 * kWalk[k][1])
                return freeAt(ax + kWalk[k][0], ay + kWalk[k][1]) && freeAt(bx, by) ? c : -1;
        }
        return -1;
    }

    // Least cost from (sx, sy) to every cell, -1 where unreachable (Dijkstra).
    std::vector<long> costs(int sx, int sy) const
    {
        std::vector<long> dist(size_t(w) * h, -1);
        using Item = std::pair<long, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
        dist[sx * h + sy] = 0;
        q.push({0, sx * h + sy});
        while (!q.empty()) {
            auto [d, i] = q.top();
            q.pop();
            if (d != dist[i]) continue;
            int x = i / h, y = i % h;
            for (int k = 0; k < 8; ++k) {
                int c = (kWalk[k][0] && kWalk[k][1]) ? 7 : 5;
                for (int m = 1; m <= 2; ++m) {
                    int nx = x + m * kWalk[k][0], ny = y + m * kWalk[k][1];
                    if (!freeAt(x + kWalk[k][0], y + kWalk[k][1]) || !freeAt(nx, ny)) break;
                    int j = nx * h + ny;
                    if (dist[j] < 0 || d + c < dist[j]) {
                        dist[j] = d + c;
                        q.push({d + c, j});
                    }
                }
            }
        }
        return dist;
    }
};

struct MapFixture
{
    ScratchDir dir;
    std::unique_ptr<kestmap> map;

    kestmap* make(const MapWriter& w, const std::string& name = "m.map")
    {
        w.write(dir.file(name));
        map = std::make_unique<kestmap>(dir.file(name));
        return map.get();
    }
};

MapWriter openMap(uint16_t w, uint16_t h)
{
    return MapWriter(w, h, 0);
}

// Sum of step costs; fails the test on an illegal step or a wrong start.
long routeCost(const Grid& g, const std::vector<talp::Vec2>& route, P start)
{
    EXPECT_FALSE(route.empty());
    if (route.empty()) return -1;
    EXPECT_EQ(route.front().x, start.x);
    EXPECT_EQ(route.front().y, start.y);
    long total = 0;
    for (size_t i = 1; i < route.size(); ++i) {
        int c = g.stepCost(int(route[i - 1].x), int(route[i - 1].y), int(route[i].x), int(route[i].y));
        EXPECT_GT(c, 0) << "illegal step " << i;
        if (c < 0) return -1;
        total += c;
    }
    return total;
}

std::vector<std::pair<int, int>> points(const std::vector<talp::Vec2>& route)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& p : route)
        out.emplace_back(int(p.x), int(p.y));
    return out;
}

} // namespace

TEST(PathFinder, CostsEqualTheOptimumOnGeneratedMaps)
{
    std::mt19937 rng(20261215);
    pathFinder finder;
    int solved = 0, unreachable = 0;
    for (int round = 0; round < 60; ++round) {
        uint16_t w = uint16_t(8 + rng() % 40), h = uint16_t(8 + rng() % 40);
        int blockedPct = 10 + rng() % 35;
        MapWriter mw(w, h, uint8_t(rng() % 2 ? 6 : 0));
        Grid g{w, h, std::vector<char>(size_t(w) * h, 0)};
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (int(rng() % 100) < blockedPct) {
                    mw.setBlocked(x, y);
                    g.blocked[x * h + y] = 1;
                }
        std::vector<talp::Vec2> obstacles;
        for (int i = 0; i < 12; ++i) {
            int x = int(rng() % (w + 4)) - 2, y = int(rng() % (h + 4)) - 2; // some off the map
            obstacles.emplace_back(float(x), float(y));
            if (x >= 0 && y >= 0 && x < w && y < h) g.blocked[x * h + y] = 1;
        }
        P start{int16_t(rng() % w), int16_t(rng() % h)};
        P target{int16_t(rng() % w), int16_t(rng() % h)};

        MapFixture f;
        kestmap* map = f.make(mw);
        // The start is searched from even when it is itself blocked or occupied.
        Grid fromStart = g;
        fromStart.blocked[start.x * h + start.y] = 0;
        std::vector<long> dist = fromStart.costs(start.x, start.y);
        long best = dist[target.x * h + target.y];
        if (g.blocked[target.x * h + target.y] && !(target.x == start.x && target.y == start.y)) best = -1;

        SCOPED_TRACE(::testing::Message() << "round " << round << " map " << w << "x" << h << " start " << start.x
                                          << "," << start.y << " target " << target.x << "," << target.y);
        bool found = finder.find(obstacles, map, start, target, 1, 0);
        ASSERT_EQ(found, best >= 0);
        if (!found) {
            EXPECT_TRUE(finder.getCurrentPath().empty());
            ++unreachable;
            continue;
        }
        std::vector<talp::Vec2> route = finder.getCurrentPath();
        EXPECT_EQ(routeCost(fromStart, route, start), best);
        EXPECT_EQ(route.back().x, target.x);
        EXPECT_EQ(route.back().y, target.y);
        ++solved;

        // A wider radius stops at the first cell of the target's neighbourhood it reaches.
        int radius = 2 + int(rng() % 3);
        bool anyReachable = false;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (dist[x * h + y] >= 0 && std::max(std::abs(x - target.x), std::abs(y - target.y)) < radius)
                    anyReachable = true;
        ASSERT_EQ(finder.find(obstacles, map, start, target, radius, 0), anyReachable);
        route = finder.getCurrentPath();
        EXPECT_GE(routeCost(fromStart, route, start), 0);
        int ex = int(route.back().x), ey = int(route.back().y);
        EXPECT_LT(std::max(std::abs(ex - target.x), std::abs(ey - target.y)), radius);
        EXPECT_EQ(routeCost(fromStart, route, start), dist[ex * h + ey]);
    }
    EXPECT_GT(solved, 20);
    EXPECT_GT(unreachable, 0);
}

TEST(PathFinder, WorkedCases)
{
    pathFinder finder;
    MapFixture f;

    kestmap* open5x3 = f.make(openMap(5, 3));
    ASSERT_TRUE(finder.find({}, open5x3, {0, 0}, {4, 0}, 1, 0));
    EXPECT_EQ(points(finder.getCurrentPath()), (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {4, 0}}));

    ASSERT_TRUE(finder.find({}, open5x3, {2, 1}, {2, 1}, 1, 0));
    EXPECT_EQ(points(finder.getCurrentPath()), (std::vector<std::pair<int, int>>{{2, 1}}));

    // maxIterations 1 expands only the start.
    EXPECT_FALSE(finder.find({}, open5x3, {0, 0}, {4, 0}, 1, 1));
    EXPECT_TRUE(finder.find({}, open5x3, {0, 0}, {1, 0}, 2, 1));

    // Radius 0 or below never succeeds.
    EXPECT_FALSE(finder.find({}, open5x3, {0, 0}, {0, 0}, 0, 0));
    EXPECT_FALSE(finder.find({}, open5x3, {0, 0}, {0, 0}, -3, 50));

    // Start outside the map.
    EXPECT_FALSE(finder.find({}, open5x3, {5, 0}, {0, 0}, 1, 0));
    EXPECT_FALSE(finder.find({}, open5x3, {0, -1}, {0, 0}, 1, 0));
}

TEST(PathFinder, BlockedCellsStopWalksAndRuns)
{
    pathFinder finder;
    struct Case
    {
        int blockedX;
        int targetX;
        bool found;
        std::vector<std::pair<int, int>> route;
    };
    const Case cases[] = {
        {1, 2, false, {}},              // blocked straight ahead: no walk, no run over it
        {2, 1, true, {{0, 0}, {1, 0}}}, // free walk, blocked behind: walk only
        {2, 3, false, {}},              // and nothing beyond
        {3, 2, true, {{0, 0}, {2, 0}}}, // run lands before the block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockedX);
        MapFixture f;
        MapWriter w(5, 1, 0);
        w.setBlocked(c.blockedX, 0);
        kestmap* map = f.make(w);
        EXPECT_EQ(finder.find({}, map, {0, 0}, {int16_t(c.targetX), 0}, 1, 0), c.found);
        EXPECT_EQ(points(finder.getCurrentPath()), c.route);
    }

    // Obstacles act like blocked cells; off-map ones are ignored.
    MapFixture f;
    kestmap* map = f.make(openMap(5, 1));
    EXPECT_TRUE(finder.find({{-1, 0}, {7, 0}, {0, -2}}, map, {0, 0}, {4, 0}, 1, 0));
    EXPECT_FALSE(finder.find({{3.0f, 0.0f}}, map, {0, 0}, {4, 0}, 1, 0));
    EXPECT_TRUE(finder.getCurrentPath().empty());

    // Diagonals pass blocked corners.
    MapWriter corner(2, 2, 0);
    corner.setBlocked(1, 0);
    corner.setBlocked(0, 1);
    kestmap* cm = f.make(corner, "c.map");
    ASSERT_TRUE(finder.find({}, cm, {0, 0}, {1, 1}, 1, 0));
    EXPECT_EQ(points(finder.getCurrentPath()), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
}

TEST(PathFinder, RadiusTwoApproachesABlockedTarget)
{
    pathFinder finder;
    MapFixture f;
    MapWriter w(7, 7, 0);
    w.setBlocked(5, 5);
    kestmap* map = f.make(w);
    EXPECT_FALSE(finder.find({}, map, {0, 0}, {5, 5}, 1, 0));
    ASSERT_TRUE(finder.find({}, map, {0, 0}, {5, 5}, 2, 0));
    auto route = points(finder.getCurrentPath());
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back(), std::make_pair(4, 4));
}

TEST(PathFinder, FailureClearsTheRouteAndMapsOfNewSizesAreSafe)
{
    pathFinder finder;
    MapFixture a, b, c;
    kestmap* small = a.make(openMap(6, 6));
    ASSERT_TRUE(finder.find({}, small, {0, 0}, {5, 5}, 1, 0));
    EXPECT_FALSE(finder.getCurrentPath().empty());

    // Unreachable target: no stale route from the previous search.
    MapWriter walled(6, 6, 0);
    for (int y = 0; y < 6; ++y)
        walled.setBlocked(3, y);
    kestmap* wall = b.make(walled);
    EXPECT_FALSE(finder.find({}, wall, {0, 0}, {5, 5}, 1, 0));
    EXPECT_TRUE(finder.getCurrentPath().empty());
    EXPECT_FALSE(finder.find({}, nullptr, {0, 0}, {5, 5}, 1, 0));
    EXPECT_TRUE(finder.getCurrentPath().empty());

    // Growing and shrinking maps with the same finder, each map freed before the next
    // is made so that an address can be reused.
    for (int size : {6, 60, 9, 120, 3}) {
        SCOPED_TRACE(size);
        std::unique_ptr<kestmap> m;
        {
            MapFixture tmp;
            tmp.make(openMap(uint16_t(size), uint16_t(size)));
            m = std::move(tmp.map);
        }
        ASSERT_TRUE(finder.find({}, m.get(), {0, 0}, {int16_t(size - 1), int16_t(size - 1)}, 1, 0));
        auto route = finder.getCurrentPath();
        ASSERT_FALSE(route.empty());
        EXPECT_EQ(int(route.back().x), size - 1);
    }
    kestmap invalid("/nonexistent.map");
    EXPECT_FALSE(finder.find({}, &invalid, {0, 0}, {0, 0}, 1, 0));
    (void)c;
}

TEST(PathFinder, RouteLengthLimit)
{
    pathFinder finder;
    MapFixture f;
    // Runs of two cells: 9,999 runs give exactly 10,000 points.
    kestmap* longMap = f.make(openMap(1, 20001));
    ASSERT_TRUE(finder.find({}, longMap, {0, 0}, {0, 19998}, 1, 0));
    auto route = finder.getCurrentPath();
    ASSERT_EQ(route.size(), 10000u);
    EXPECT_EQ(route.front().y, 0);
    EXPECT_EQ(route.back().y, 19998);

    ASSERT_TRUE(finder.find({}, longMap, {0, 0}, {0, 20000}, 1, 0));
    EXPECT_TRUE(finder.getCurrentPath().empty());
}

TEST(PathFinder, CoordinatesAreSixteenBitSigned)
{
    pathFinder finder;
    MapFixture f;
    kestmap* wide = f.make(openMap(40000, 1));
    ASSERT_TRUE(finder.find({}, wide, {32760, 0}, {32767, 0}, 1, 0));
    EXPECT_EQ(finder.getCurrentPath().back().x, 32767);
    // x = 35000 does not fit: as a signed 16-bit start it lies off the map.
    EXPECT_FALSE(finder.find({}, wide, {int16_t(35000), 0}, {0, 0}, 1, 0));
    // Beyond 32,767 is never entered.
    EXPECT_FALSE(finder.find({}, wide, {32760, 0}, {int16_t(32768), 0}, 1, 0));
}
