#include "talp/foundation/FrameTicks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace talp {

namespace {

struct Tick
{
    const void* owner;
    std::function<void(float)> f;
    bool live;
};

struct Delayed
{
    const void* owner;
    float seconds;
    float elapsed;
    // The frame it was asked in, which does not count.
    unsigned long askedIn;
    std::function<void()> f;
};

struct State
{
    std::vector<Tick> ticks;
    // Ticks added while ticks run: a push into `ticks` could move the running one.
    std::vector<Tick> incoming;
    std::vector<Delayed> delayed;
    unsigned long frame = 0;
    bool running = false;
};

// Never destroyed: owners remove their ticks while the program's statics are torn down.
State& state()
{
    static State* s = new State;
    return *s;
}

void dropTick(std::vector<Tick>& ticks, const void* owner, bool erase)
{
    for (auto it = ticks.begin(); it != ticks.end(); ++it) {
        if (it->owner != owner || !it->live) continue;
        if (erase)
            ticks.erase(it);
        else
            it->live = false;
        return;
    }
}

} // namespace

void FrameTicks::add(const void* owner, std::function<void(float)> tick)
{
    State& s = state();
    if (!s.running) {
        for (Tick& t : s.ticks) {
            if (t.owner == owner && t.live) {
                t.f = std::move(tick);
                return;
            }
        }
        s.ticks.push_back({owner, std::move(tick), true});
        return;
    }
    dropTick(s.ticks, owner, false);
    dropTick(s.incoming, owner, true);
    s.incoming.push_back({owner, std::move(tick), true});
}

void FrameTicks::after(const void* owner, float seconds, std::function<void()> f)
{
    State& s = state();
    s.delayed.push_back({owner, seconds, 0.0f, s.frame, std::move(f)});
}

void FrameTicks::remove(const void* owner)
{
    State& s = state();
    dropTick(s.ticks, owner, !s.running);
    dropTick(s.incoming, owner, true);
    // A delayed function running now was moved out of its entry; the rest are only emptied.
    for (Delayed& d : s.delayed)
        if (d.owner == owner) d.f = nullptr;
}

bool FrameTicks::has(const void* owner)
{
    State& s = state();
    auto owns = [owner](const Tick& t) { return t.owner == owner && t.live; };
    auto waits = [owner](const Delayed& d) { return d.owner == owner && d.f; };
    return std::any_of(s.ticks.begin(), s.ticks.end(), owns) ||
           std::any_of(s.incoming.begin(), s.incoming.end(), owns) ||
           std::any_of(s.delayed.begin(), s.delayed.end(), waits);
}

void FrameTicks::run(float dt)
{
    State& s = state();
    s.running = true;
    for (Tick& t : s.ticks)
        if (t.live) t.f(dt);
    s.running = false;
    s.ticks.erase(std::remove_if(s.ticks.begin(), s.ticks.end(), [](const Tick& t) { return !t.live; }), s.ticks.end());
    for (Tick& t : s.incoming)
        s.ticks.push_back(std::move(t));
    s.incoming.clear();

    // By index: a delayed function may ask for more, which wait at least for the next frame.
    // The loop may end inside one of them, which empties the list.
    const size_t count = s.delayed.size();
    for (size_t i = 0; i < count && i < s.delayed.size(); ++i) {
        Delayed& d = s.delayed[i];
        if (!d.f || d.askedIn == s.frame) continue;
        d.elapsed += dt;
        if (d.elapsed < d.seconds) continue;
        std::function<void()> f = std::move(d.f);
        d.f = nullptr;
        f();
    }
    s.delayed.erase(std::remove_if(s.delayed.begin(), s.delayed.end(), [](const Delayed& d) { return !d.f; }),
                    s.delayed.end());
    ++s.frame;
}

void FrameTicks::loopEnded()
{
    std::vector<Delayed> dropped;
    dropped.swap(state().delayed);
}

} // namespace talp
