// What one long "ShowMessage" from the car park costs while a payment is open: the station on
// the simulated platform, its main and touch screens drawn off-screen as the kiosk draws them.
// Each iteration shows a message of 5,000 characters (Big5 text, or letters without a break) and
// draws both screens; the counter rss_growth_kb is how much the process grew over the run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cash/cash.h"
#include "server/server_command.h"
#include "station/station.h"
#include "support/station_fixture.h"
#include "ui/customer_interface.h"
#include "ui/view/kiosk_view.h"
#include "ui/view/touch_view.h"

namespace {

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

std::string Repeat(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

void ShowLongMessage(benchmark::State& state, const std::string& text) {
    ps::test::SimStation st;
    ps::KioskView view(st->screen());
    ps::TouchView touch(st->screen(), &view);
    st->Form_Load();
    view.resize(1440, 900);
    view.show();
    st->state().gIsPaying = true;
    st->cash().StartPay(ps::SplitFields("StartPay?M9?61?一般車?120?0?1?0?0?t"));
    st->ui().ShowMessage("您好");
    QApplication::processEvents();
    (void)view.grab();
    const long before = RssKb();
    for (auto _ : state) {
        st->ui().ShowMessage(text);
        QApplication::processEvents();
        benchmark::DoNotOptimize(view.grab());
        benchmark::DoNotOptimize(touch.grab());
        st->ui().ShowMessage("您好");
        QApplication::processEvents();
    }
    state.counters["rss_growth_kb"] = static_cast<double>(RssKb() - before);
    state.counters["message_bytes"] = static_cast<double>(text.size());
}

void BM_LongMessageBig5(benchmark::State& state) {
    ShowLongMessage(state, Repeat("停", 5000));
}
BENCHMARK(BM_LongMessageBig5)->Unit(benchmark::kMillisecond);

void BM_LongMessageLetters(benchmark::State& state) {
    ShowLongMessage(state, Repeat("A", 5000));
}
BENCHMARK(BM_LongMessageLetters)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
