// Clocks and the median for benchmarks that interleave their cases in rounds and print ratios.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <time.h>

// Now on the given clock (CLOCK_MONOTONIC for wall time, CLOCK_PROCESS_CPUTIME_ID for the CPU
// time of every thread of the process), in seconds.
inline double clockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Rounds on a loaded machine have outliers that a mean would carry.
inline double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    const size_t n = values.size();
    std::sort(values.begin(), values.end());
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value that a share q (0 to 1) of the values do not exceed, by the nearest rank: of 20
// values the 90th percentile is the third worst, a figure no single outlier decides.
inline double percentile(std::vector<double> values, double q)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(q * double(values.size()) + 0.999999);
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// A figure of interleaved rounds as a counter: the median, and beside it the worst round
// ("_worst"), since under load single rounds can be bimodal (a huge-page first touch) and a
// median alone hides that. Every figure reported this way is a cost (time, memory, faults,
// switches, a ratio of costs), so the worst is the largest.
inline void reportRounds(benchmark::State& state, const std::string& name, const std::vector<double>& rounds,
                         double scale = 1)
{
    state.counters[name] = scale * median(rounds);
    state.counters[name + "_worst"] = rounds.empty() ? 0 : scale * *std::max_element(rounds.begin(), rounds.end());
}
