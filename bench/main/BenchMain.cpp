// The main of the benchmark programs: the engine starts as the program starts it (views on a
// headless surface unless a benchmark asks for a window), then the benchmarks run.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <unistd.h>

#include <iostream>

#include "game/Classes/startup/EngineStartup.h"

int main(int argc, char** argv)
{
    // The engine logs through C stdio to standard output; the reports go through std::cout.
    // Sending the logs to standard error keeps `--benchmark_format=json` output parseable.
    int reportFd = dup(STDOUT_FILENO);
    if (reportFd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 1;
    __gnu_cxx::stdio_filebuf<char> reportBuf(reportFd, std::ios::out);
    std::streambuf* const coutBuf = std::cout.rdbuf(&reportBuf);
    struct Restore
    {
        std::streambuf* buf;
        ~Restore()
        {
            std::cout.flush();
            std::cout.rdbuf(buf);
        }
    } restore{coutBuf};

    EngineStartup::Options options;
    options.headless = true;
    EngineStartup::start(options);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
