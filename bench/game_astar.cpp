// A* path finding on a 1024 x 1024 map with 30% blocked cells over 1,000 random
// pairs, against a plain breadth-first search over the same moves and grid.
#include "game/Classes/kestmap.h"
#include "game/Classes/pathFinder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times two searches over one generated map and one list of 1,000 pairs, so their counters can be
// set side by side. The shared world is built on first use, outside the timed loops: it writes a
// map file, loads it, and draws start and target cells from the unblocked ones. Each benchmark
// then runs the whole list per iteration and sums its expansions and successes. The replaced
// operator new at the end feeds a global counter, and the difference around a pass gives that
// pass's allocations.
std::atomic<uint64_t> g_allocations{0};

constexpr int kSide = 1024;
constexpr int kPairs = 1000;
const int kWalk[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

// Cells are numbered x * kSide + y, in the file as in the blocked table. The fixed seed makes the
// map the same in every run.
struct World
{
    std::string path;
    std::unique_ptr<kestmap> map;
    std::vector<std::pair<pathFinder::Point, pathFinder::Point>> pairs;

    World()
    {
        std::mt19937 rng(1024);
        // The layout written here is 52 bytes of header, then 12 bytes per cell. All else stays
        // zero.
        std::vector<unsigned char> bytes(52 + size_t(kSide) * kSide * 12, 0);
        // Both sides are stored low byte first: 1024 gives 0, then 4.
        bytes[0] = kSide & 0xFF;
        bytes[1] = kSide >> 8;
        bytes[2] = kSide & 0xFF;
        bytes[3] = kSide >> 8;
        std::vector<char> blocked(size_t(kSide) * kSide);
        for (size_t i = 0; i < blocked.size(); ++i) {
            blocked[i] = rng() % 100 < 30;
            // The top bit of a cell's second byte marks it blocked. Cell (2, 3) has index 2051, so
            // its mark is at byte 52 + 24612 + 1 = 24665.
            if (blocked[i]) bytes[52 + i * 12 + 1] = 0x80;
        }
        path = "/tmp/bench_game_astar_" + std::to_string(getpid()) + ".map";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        map = std::make_unique<kestmap>(path);
        // Draws again until it hits an open cell. Nothing checks that a pair is connected or that
        // its two cells differ.
        auto freeCell = [&] {
            while (true) {
                int x = rng() % kSide, y = rng() % kSide;
                if (!blocked[size_t(x) * kSide + y]) return pathFinder::Point{int16_t(x), int16_t(y)};
            }
        };
        for (int i = 0; i < kPairs; ++i)
            pairs.emplace_back(freeCell(), freeCell());
    }
    ~World() { std::remove(path.c_str()); }
};

World& world()
{
    static World w;
    return w;
}

// Unweighted search over the finder's moves; buffers are kept between searches.
class Bfs
{
public:
    // The map is held by reference and must outlive the search object.
    explicit Bfs(const kestmap& map) : _map(map), _stamp(size_t(kSide) * kSide, 0)
    {
        // A cell is queued at most once per search, so this capacity is enough and the queue never
        // reallocates.
        _queue.reserve(size_t(kSide) * kSide);
    }

    bool search(pathFinder::Point s, pathFinder::Point t, uint64_t& expanded)
    {
        // A new round number makes all older stamps stale, which saves clearing a million entries
        // per search. Stamps start at 0 and rounds at 1, so a fresh table reads as unvisited.
        ++_round;
        _queue.clear();
        _queue.push_back(uint32_t(s.x) * kSide + uint32_t(s.y));
        _stamp[_queue[0]] = _round;
        // The queue is read by index and never popped, since the loop appends to it as it goes.
        for (size_t head = 0; head < _queue.size(); ++head) {
            uint32_t c = _queue[head];
            // Adds to the caller's running total without resetting it. The target counts too, so a
            // search from a cell to itself costs one expansion.
            ++expanded;
            int x = int(c / kSide), y = int(c % kSide);
            if (x == t.x && y == t.y) return true;
            for (const auto& d : kWalk) {
                // A move covers one or two cells in a straight line. From (5, 5) going (1, 0) that
                // is (6, 5) and (7, 5). A blocked (6, 5) rules out both, while an already visited
                // one still lets (7, 5) be tried.
                for (int m = 1; m <= 2; ++m) {
                    int nx = x + m * d[0], ny = y + m * d[1];
                    // There is no bounds check here: the search relies on getBlock reporting cells
                    // off the map as blocked, and must ask before the index is formed.
                    if (_map.getBlock(nx, ny)) break;
                    uint32_t n = uint32_t(nx) * kSide + uint32_t(ny);
                    if (_stamp[n] == _round) continue;
                    _stamp[n] = _round;
                    _queue.push_back(n);
                }
            }
        }
        // Reached only after every cell that can be reached from the start has been expanded.
        return false;
    }

private:
    const kestmap& _map;
    std::vector<uint32_t> _stamp;
    std::vector<uint32_t> _queue;
    uint32_t _round = 0;
};

void BM_AStar(benchmark::State& state)
{
    World& w = world();
    pathFinder finder;
    std::vector<talp::Vec2> none;
    for (auto& p : w.pairs) // warm-up sizes the finder's buffers once
        finder.find(none, w.map.get(), p.first, p.second, 1, 0);
    uint64_t expanded = 0, found = 0, allocations = 0, searches = 0;
    for (auto _ : state) {
        uint64_t before = g_allocations.load();
        for (auto& p : w.pairs) {
            found += finder.find(none, w.map.get(), p.first, p.second, 1, 0);
            expanded += finder.getLastExpansions();
        }
        allocations += g_allocations.load() - before;
        searches += w.pairs.size();
    }
    state.counters["found"] = benchmark::Counter(double(found) / double(searches));
    state.counters["expansions/s"] = benchmark::Counter(double(expanded), benchmark::Counter::kIsRate);
    // The inverted rate is elapsed time divided by expansions, the seconds that one expansion
    // takes.
    state.counters["s/expansion"] =
        benchmark::Counter(double(expanded), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["expansions/search"] = benchmark::Counter(double(expanded) / double(searches));
    state.counters["allocs/search"] = benchmark::Counter(double(allocations) / double(searches));
}

void BM_BreadthFirst(benchmark::State& state)
{
    World& w = world();
    // Built before the loop, so its two large buffers count neither as time nor as allocations of
    // a search.
    Bfs bfs(*w.map);
    uint64_t expanded = 0, found = 0, searches = 0, allocations = 0;
    for (auto _ : state) {
        uint64_t before = g_allocations.load();
        for (auto& p : w.pairs)
            found += bfs.search(p.first, p.second, expanded);
        allocations += g_allocations.load() - before;
        searches += w.pairs.size();
    }
    state.counters["found"] = benchmark::Counter(double(found) / double(searches));
    state.counters["expansions/s"] = benchmark::Counter(double(expanded), benchmark::Counter::kIsRate);
    state.counters["s/expansion"] =
        benchmark::Counter(double(expanded), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["expansions/search"] = benchmark::Counter(double(expanded) / double(searches));
    state.counters["allocs/search"] = benchmark::Counter(double(allocations) / double(searches));
}

} // namespace

BENCHMARK(BM_AStar)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BreadthFirst)->Unit(benchmark::kMillisecond)->Iterations(1);

// Counts every allocation so the report shows none are made per search.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    // Relaxed order is enough, as only the total matters and no other data is published through
    // it.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size 0, while operator new must return a valid pointer, so one
    // byte is asked for.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    // The sized form is replaced as well, so that memory from malloc goes back through free
    // whichever form is called.
    std::free(p);
}
