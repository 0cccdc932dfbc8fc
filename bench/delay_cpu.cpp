// What a one-second wait costs in processor time on the real Qt loop: the wait must sleep in
// the event loop, never spin. Wall time is the benchmark's time; the processor time of the
// whole process per wait is the counter "cpu_ms".
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/qt/qt_platform.h"
#include "qt_bench_main.h"
#include "station/station.h"

namespace {

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::filesystem::path BenchHome() {
    auto home = std::filesystem::temp_directory_path() / "paystation-bench-delay";
    std::filesystem::create_directories(home);
    return home;
}

void ReportCpu(benchmark::State& state, double cpuMs) {
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}

// The loop's own wait, with nothing else to do.
void BM_WaitUntilOneSecond(benchmark::State& state) {
    auto platform = ps::MakeQtPlatform(BenchHome());
    ps::EventLoop& loop = platform->loop();
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        loop.waitUntil(loop.monotonicMs() + 1000);
        cpu += ProcessCpuMs() - before;
    }
    ReportCpu(state, cpu);
}
BENCHMARK(BM_WaitUntilOneSecond)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The station's Delay(1.0) while a form timer ticks every 100 ms, as the heartbeat and the
// countdown timers do during a payment.
void BM_StationDelayOneSecondWithTimer(benchmark::State& state) {
    auto platform = ps::MakeQtPlatform(BenchHome());
    ps::Station station(*platform, BenchHome());
    auto timer = platform->loop().createTimer("Timer_Bench");
    int ticks = 0;
    timer->onTick([&ticks] { ++ticks; });
    timer->setInterval(100);
    timer->setEnabled(true);
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        station.Delay(1.0);
        cpu += ProcessCpuMs() - before;
    }
    ReportCpu(state, cpu);
    state.counters["ticks"] = benchmark::Counter(ticks, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StationDelayOneSecondWithTimer)
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return QtBenchMain(argc, argv);
}
