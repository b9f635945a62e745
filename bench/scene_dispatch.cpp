// Touch dispatch to scene-graph listeners on nodes (1k, 10k, 30k): the steady state
// against the dispatch right after one node's z-order changed, and listeners removed one
// by one. Compare the per-listener times of BM_DispatchSteady and
// BM_DispatchAfterZOrderChange at each size; BM_RemoveListeners should stay flat.
#include <benchmark/benchmark.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerTouch.h"
#include "talp/scene/EventTouch.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"
#include "talp/scene/Touch.h"

using namespace talp;

namespace {

// Nodes in groups of ten under the scene, as panels of widgets are; the groups alternate
// local z-orders so the numbering walk sees negative and positive children.
struct Setup
{
    explicit Setup(int listeners)
    {
        Director* director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        Scene* scene = Scene::create();
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->pushScene(scene);
        director->switchToNextScene();
        for (int i = 0; i < listeners / 10; ++i) {
            Node* group = Node::create();
            scene->addChild(group, i % 3 - 1);
            for (int j = 0; j < 10; ++j) {
                Node* n = Node::create();
                group->addChild(n, j % 2);
                auto* l = EventListenerTouchOneByOne::create();
                l->onTouchBegan = [this](Touch*, Event*) {
                    calls++;
                    return false;
                };
                dispatcher->addEventListenerWithSceneGraphPriority(l, n);
                nodes.push_back(n);
                added.push_back(l);
            }
        }
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
        touch.setTouchInfo(0, 1.0f, 1.0f);
        event.setEventCode(EventTouch::EventCode::BEGAN);
        event.setTouches({&touch});
    }
    ~Setup()
    {
        Director::getInstance()->getRunningScene()->removeAllChildren();
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    EventDispatcher* dispatcher = nullptr;
    std::vector<Node*> nodes;
    std::vector<EventListener*> added;
    Touch touch;
    EventTouch event;
    long calls = 0;
};

void BM_DispatchSteady(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    s.dispatcher->dispatchEvent(&s.event); // sorts once
    for (auto _ : state)
        s.dispatcher->dispatchEvent(&s.event);
    benchmark::DoNotOptimize(s.calls);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DispatchSteady)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

void BM_DispatchAfterZOrderChange(benchmark::State& state)
{
    Setup s(static_cast<int>(state.range(0)));
    s.dispatcher->dispatchEvent(&s.event);
    // Each step sets a value the node has never had, so every step is a real change.
    int z = 0;
    for (auto _ : state) {
        ++z;
        s.nodes[static_cast<size_t>(z) * 7919u % s.nodes.size()]->setLocalZOrder(z % 2 ? z : -z);
        s.dispatcher->dispatchEvent(&s.event);
    }
    benchmark::DoNotOptimize(s.calls);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DispatchAfterZOrderChange)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

// Every listener removed one by one, in the order they were added; time per listener.
void BM_RemoveListeners(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto* s = new Setup(static_cast<int>(state.range(0)));
        s->dispatcher->dispatchEvent(&s->event);
        state.ResumeTiming();
        for (EventListener* l : s->added)
            s->dispatcher->removeEventListener(l);
        state.PauseTiming();
        delete s;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RemoveListeners)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
