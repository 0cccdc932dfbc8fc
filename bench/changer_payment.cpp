// A payment on the CF7000 coin changer on the simulated platform, in virtual time: the fee reply
// switches the changer on, a 50-dollar coin goes in for a fee of 15, its deposit report is read
// in two pieces, the payment closes and the pump pays 35 from the tubes, ending with the
// "AddCoinLog7000?" report. What it costs the station per payment.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "cash/cash.h"
#include "payment_bench.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"
#include "server/server_command.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "sim/cf7000_changer_sim.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace {

using namespace ps;

bool RunPayments(benchmark::State& state, const std::filesystem::path& home) {
    SimPlatform platform;
    sim::Cf7000Changer changer(platform.serial().plug(4));
    changer.setPieces(4, 100);
    sim::CarParkServer server(platform);
    server.listen(3515);
    bench::AnswerSpaceQuery(server);
    server.on("PayInfo",
              [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    Station station(platform, home);
    bench::StartOnLine(station);

    int64_t virtualMs = 0;
    int payments = 0;
    const bench::SyncCount syncs;
    for (auto _ : state) {
        bench::ClearPaymentLabels(station);
        server.clearMessages();
        // Tubes kept stocked, so every payment pays the same change.
        for (int t = 0; t < 3; ++t) changer.setTube(t, 30);
        station.state().gCoinTube = {31, 31, 31, 1};
        const std::string id = "C" + std::to_string(payments);
        station.state().gIsPaying = true;
        station.cash().StartPay(SplitFields("StartPay?" + id + "?30?停車費?15?0?1?0?0?t"));
        // The changer confirms acceptance before the driver's coin goes in.
        const int64_t start = platform.loop().monotonicMs();
        while (!changer.accepting()) platform.loop().advance(50);
        changer.insert(2, true);
        const std::string done = "AddCoinLog7000?0?30?5?0?35?" + id + "?";
        if (!bench::AwaitMessage(platform, server, done, start)) return false;
        virtualMs += platform.loop().monotonicMs() - start;
        ++payments;
    }
    state.counters["virtual_s_per_payment"] = static_cast<double>(virtualMs) / 1000.0 / payments;
    state.counters["fsync_per_payment"] = syncs.per(payments);
    state.counters["paid_out"] = changer.amountPaid();
    return true;
}

void BM_ChangerPayment(benchmark::State& state, bench::Disk disk) {
    const bench::BenchFolder home(disk);
    state.SetLabel(home.label());
    test::WriteBig5(home.path() / "Client.ini",
                    "[Server]\nIP=127.0.0.1\n[Client]\nEnCF7000=1\nCF7000Com=4\n"
                    "MachineID=1\nCoinTime=30\n");
    if (!RunPayments(state, home.path())) state.SkipWithError("a payment did not complete");
}

// Side by side: the disk a site runs from, and tmpfs.
BENCHMARK_CAPTURE(BM_ChangerPayment, site_disk, bench::Disk::Site)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ChangerPayment, tmpfs, bench::Disk::Tmpfs)->Unit(benchmark::kMicrosecond);

}  // namespace
