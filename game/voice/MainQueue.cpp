#include "game/voice/MainQueue.h"

#include "talp/foundation/MainThreadQueue.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"

#include <chrono>
#include <vector>

namespace voicechat {

namespace {

using Clock = std::chrono::steady_clock;

struct Delayed
{
    Clock::time_point due;
    std::function<void()> f;
};

std::vector<Delayed>& pending()
{
    static std::vector<Delayed> list;
    return list;
}

int sTarget;
// The scheduler the tick is on: a purged director brings a new one.
talp::Scheduler* sScheduler = nullptr;

void tick(float)
{
    auto now = Clock::now();
    std::vector<std::function<void()>> ready;
    auto& list = pending();
    for (auto it = list.begin(); it != list.end();) {
        if (it->due <= now) {
            ready.push_back(std::move(it->f));
            it = list.erase(it);
        } else
            ++it;
    }
    for (auto& f : ready)
        f();
}

} // namespace

void MainQueue::after(double seconds, std::function<void()> f)
{
    auto* scheduler = talp::Director::getInstance()->getScheduler();
    if (sScheduler != scheduler) {
        scheduler->schedulePerFrame(tick, &sTarget, 0, false);
        sScheduler = scheduler;
    }
    pending().push_back(
        {Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
         std::move(f)});
}

void MainQueue::async(std::function<void()> f)
{
    // The frame loop's queue, never the director: after the run it is closed and f is dropped.
    talp::MainThreadQueue::current()->post(std::move(f));
}

void MainQueue::clear()
{
    pending().clear();
}

} // namespace voicechat
