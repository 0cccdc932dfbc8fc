// The main of the benchmarks that measure the real Qt platform: the Qt application object comes
// first, then Google Benchmark runs as usual.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

inline int QtBenchMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
