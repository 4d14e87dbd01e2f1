// The body every benchmark executable shares: the Qt application object its code needs (a
// core one, or a GUI one for pictures and views), then Google Benchmark's usual run.
#pragma once

#include <benchmark/benchmark.h>

template <class TApplication>
int Run_benchmarks(int argc, char** argv)
{
    TApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
