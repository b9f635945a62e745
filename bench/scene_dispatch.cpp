// Dispatch to 5,000 scene-graph listeners: steady state against the re-sort a
// z-order change forces on the next dispatch.
#include <benchmark/benchmark.h>

#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventCustom.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/scene/EventListenerCustom.h"
#include "talp/scene/Node.h"
#include "talp/scene/Scene.h"

using namespace talp;

namespace {

constexpr int kListeners = 5000;

struct Setup
{
    Setup()
    {
        Director* director = Director::getInstance();
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        director->pushScene(Scene::create());
        director->switchToNextScene();
        Scene* scene = director->getRunningScene();
        // A few layers of nodes so the numbering walk sees a real tree.
        for (int i = 0; i < kListeners / 10; ++i) {
            Node* group = Node::create();
            scene->addChild(group, i % 3 - 1);
            for (int j = 0; j < 10; ++j) {
                Node* n = Node::create();
                group->addChild(n, j % 2);
                auto* l = EventListenerCustom::create("bench", [this](EventCustom*) { calls++; });
                dispatcher->addEventListenerWithSceneGraphPriority(l, n);
                nodes.push_back(n);
            }
        }
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }
    EventDispatcher* dispatcher = nullptr;
    std::vector<Node*> nodes;
    long calls = 0;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_DispatchSteady(benchmark::State& state)
{
    Setup& s = setup();
    EventCustom ev("bench");
    s.dispatcher->dispatchEvent(&ev); // sorts once
    for (auto _ : state) {
        s.dispatcher->dispatchEvent(&ev);
    }
    benchmark::DoNotOptimize(s.calls);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_DispatchSteady)->Unit(benchmark::kMicrosecond);

void BM_DispatchAfterZOrderChange(benchmark::State& state)
{
    Setup& s = setup();
    EventCustom ev("bench");
    int z = 0;
    for (auto _ : state) {
        ++z;
        s.nodes[static_cast<size_t>(z) % s.nodes.size()]->setLocalZOrder(z % 2 ? 5 : -5);
        s.dispatcher->dispatchEvent(&ev);
    }
    benchmark::DoNotOptimize(s.calls);
    state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_DispatchAfterZOrderChange)->Unit(benchmark::kMicrosecond);

} // namespace
