// A generated binding against a hand-written function doing the same, in interleaved rounds:
// each round's figures are the medians of its batches, the two sides taking turns to go first.
// The fixture offers generatedBatch(&ns) and handBatch(&ns) (false on an error, told in its
// `error`). Counters: generated_ns, hand_ns and their ratio, median and worst of the rounds.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/round_timing.h"

template <class Fixture>
void runGeneratedAgainstHand(benchmark::State& state, Fixture& f, const std::string& label, int rounds,
                             int batchesPerRound)
{
    // Both loops are traced and warm before the first round counts.
    for (int b = 0; b < 10; ++b) {
        double ns = 0;
        if (!f.generatedBatch(&ns) || !f.handBatch(&ns)) {
            state.SkipWithError(f.error.c_str());
            return;
        }
    }
    std::vector<double> generated, hand, ratio;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // A round's figures are the medians of its batches: on a loaded machine a batch
            // that lost the processor says nothing of either call.
            std::vector<double> g, h, r;
            for (int b = 0; b < batchesPerRound; ++b) {
                double gb = 0, hb = 0;
                // The order alternates so neither side always runs on a warm cache.
                bool ok =
                    (b & 1) ? f.generatedBatch(&gb) && f.handBatch(&hb) : f.handBatch(&hb) && f.generatedBatch(&gb);
                if (!ok) {
                    state.SkipWithError(f.error.c_str());
                    return;
                }
                g.push_back(gb);
                h.push_back(hb);
                r.push_back(hb > 0 ? gb / hb : 0);
            }
            generated.push_back(median(g));
            hand.push_back(median(h));
            ratio.push_back(median(r));
        }
    }
    state.SetLabel(label);
    reportRounds(state, "generated_ns", generated);
    reportRounds(state, "hand_ns", hand);
    reportRounds(state, "ratio", ratio);
}
