// What drawing one e-invoice proof costs: the content with its encryption field, the picture with
// its texts, bar code and two QR codes, and the one-bit raster the printer takes.
#include "platform/einvoice_proof.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "platform/qt/qt_einvoice_proof.h"

namespace {

void BM_DrawEInvoiceProof(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        const auto proof =
            ps::MakeEInvoiceProof("11011", "QZ24681357", "7391", "0123456789ABCDEF0123456789ABCDEF",
                                  "24681357", "04595257", 100, ps::DateTime{2021, 12, 4, 9, 5, 7});
        const auto picture = ps::DrawEInvoiceProof(*proof);
        bytes = ps::EscPosRasterImage(*picture).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["raster_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawEInvoiceProof)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Drawing text needs the GUI application; no display is needed for it.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
