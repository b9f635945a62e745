// The main of the benchmark programs: the engine starts as the program starts it (views on a
// headless surface unless a benchmark asks for a window), then the benchmarks run.
#include <benchmark/benchmark.h>

#include "game/Classes/startup/EngineStartup.h"

int main(int argc, char** argv)
{
    EngineStartup::Options options;
    options.headless = true;
    EngineStartup::start(options);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
