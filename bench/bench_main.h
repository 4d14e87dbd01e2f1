// The body every benchmark executable shares: the Qt application object its code needs (a
// core one, or a GUI one for pictures and views), then Google Benchmark's usual run.
#pragma once

#include <benchmark/benchmark.h>

// Google Benchmark's run of the benchmarks the command line selects.
inline int Run_specified_benchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

template <class TApplication>
int Run_benchmarks(int argc, char** argv)
{
    TApplication app(argc, argv);
    return Run_specified_benchmarks(argc, argv);
}
