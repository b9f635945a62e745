// Finding nodes by name in a big scene. BM_FindInterleaved builds trees of 5,000 and 50,000
// nodes (groups of rows of items, one "hero" deep in the last group) and times, in
// interleaved rounds, per tree:
//   walk      a hand-written depth-first walk comparing every name with "hero" (the floor);
//   plain     enumerateChildren("//hero");
//   pattern   enumerateChildren("//h.ro");
//   percall   the walk with the pattern compiled again for every child tested, as a search
//             that compiles per child costs (the 50,000-node tree only with --percall).
// It reports the median milliseconds of each, their ratios to the walk, and the ratio of the
// cost per node at 50,000 against 5,000 (1 when the search is linear in the nodes visited).
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bench/round_timing.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Node.h"

using namespace talp;

namespace {

constexpr int kRounds = 7;

// About `total` nodes under the returned root, retained.
Node* buildTree(int total)
{
    Node* root = Node::create();
    root->retain();
    root->setName("root");
    const int groups = 50, rows = 10;
    const int items = (total - groups - groups * rows) / (groups * rows);
    for (int g = 0; g < groups; ++g) {
        Node* group = Node::create();
        group->setName("group" + std::to_string(g));
        root->addChild(group);
        for (int r = 0; r < rows; ++r) {
            Node* row = Node::create();
            row->setName("row" + std::to_string(r));
            group->addChild(row);
            for (int i = 0; i < items; ++i) {
                Node* item = Node::create();
                const bool hero = g == groups - 1 && r == rows - 1 && i == items / 2;
                item->setName(hero ? std::string("hero") : "item" + std::to_string(i));
                row->addChild(item);
            }
        }
    }
    ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return root;
}

int countNodes(const Node* node)
{
    int n = 1;
    for (const Node* child : node->getChildren())
        n += countNodes(child);
    return n;
}

void walk(const Node* node, const std::string& name, std::vector<Node*>& found)
{
    for (Node* child : node->getChildren())
        if (child->getName() == name) found.push_back(child);
    for (const Node* child : node->getChildren())
        walk(child, name, found);
}

void walkCompilingPerChild(const Node* node, const std::string& pattern, std::vector<Node*>& found)
{
    for (Node* child : node->getChildren())
        if (std::regex_match(child->getName(), std::regex(pattern))) found.push_back(child);
    for (const Node* child : node->getChildren())
        walkCompilingPerChild(child, pattern, found);
}

double timeOne(const std::function<size_t()>& search, int repeats, size_t& found)
{
    const double start = clockSeconds(CLOCK_MONOTONIC);
    for (int i = 0; i < repeats; ++i)
        found = search();
    return (clockSeconds(CLOCK_MONOTONIC) - start) * 1e3 / repeats;
}

void BM_FindInterleaved(benchmark::State& state)
{
    const bool withPerCall = state.range(0) != 0;
    const int sizes[] = {5000, 50000};
    Node* trees[2] = {buildTree(sizes[0]), buildTree(sizes[1])};
    const int counts[2] = {countNodes(trees[0]), countNodes(trees[1])};
    auto searchFor = [](Node* root, const char* pattern) {
        return [root, pattern] {
            size_t n = 0;
            root->enumerateChildren(pattern, [&n](Node*) {
                ++n;
                return false;
            });
            return n;
        };
    };
    struct Case
    {
        const char* name;
        std::function<size_t()> search[2];
        std::vector<double> ms[2];
    };
    std::vector<Case> cases(4);
    cases[0].name = "walk";
    cases[1].name = "plain";
    cases[2].name = "pattern";
    cases[3].name = "percall";
    for (int t = 0; t < 2; ++t) {
        Node* root = trees[t];
        cases[0].search[t] = [root] {
            std::vector<Node*> found;
            walk(root, "hero", found);
            return found.size();
        };
        cases[1].search[t] = searchFor(root, "//hero");
        cases[2].search[t] = searchFor(root, "//h.ro");
        cases[3].search[t] = [root] {
            std::vector<Node*> found;
            walkCompilingPerChild(root, "h.ro", found);
            return found.size();
        };
    }
    bool wrong = false;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int t = 0; t < 2; ++t) {
                for (size_t c = 0; c < cases.size(); ++c) {
                    if (c == 3 && (t == 1 ? !withPerCall : round >= 3)) continue;
                    size_t found = 0;
                    const int repeats = c == 3 ? 1 : (t == 0 ? 50 : 5);
                    cases[c].ms[t].push_back(timeOne(cases[c].search[t], repeats, found));
                    wrong |= found != 1;
                }
            }
        }
    }
    if (wrong) state.SkipWithError("a search did not find the one hero");
    const double walk50k = median(cases[0].ms[1]);
    for (const Case& c : cases) {
        for (int t = 0; t < 2; ++t) {
            if (c.ms[t].empty()) continue;
            const std::string key = std::string(c.name) + (t == 0 ? "_5k" : "_50k");
            reportRounds(state, key + "_ms", c.ms[t]);
            if (t == 1) state.counters[key + "_x_walk"] = median(c.ms[1]) / walk50k;
        }
        if (!c.ms[0].empty() && !c.ms[1].empty()) {
            const double perNode5k = median(c.ms[0]) / counts[0];
            const double perNode50k = median(c.ms[1]) / counts[1];
            state.counters[std::string(c.name) + "_per_node_50k_x_5k"] = perNode50k / perNode5k;
        }
    }
    state.counters["nodes_50k"] = counts[1];
    trees[0]->release();
    trees[1]->release();
}
// Argument 1 also times the per-child compile on the big tree (a few seconds a round).
BENCHMARK(BM_FindInterleaved)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
