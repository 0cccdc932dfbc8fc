// A whole cash payment on the simulated platform, in virtual time: the fee reply with its hopper
// check, a 50-dollar coin for a fee of 30, the coin message, the completion with its hopper
// payout of 20 and the change message. What it costs the station per payment; and beside it,
// what one start of the station costs.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "cash/cash.h"
#include "payment_bench.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"
#include "server/server_command.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace {

using namespace ps;

// The site both benchmarks run on, in a fresh folder: coin acceptors for 10 and 50, a hopper of
// tens, the car park answering its free-space query.
struct CoinSite {
    explicit CoinSite(bench::Disk disk) : home(disk) {
        test::WriteBig5(home.path() / "Client.ini",
                        "[Server]\nIP=127.0.0.1\n[Client]\nCoinCom=1\nCoinCom2=2\n"
                        "OpenPayCoin=1\nPayCoinCom=7\nMachineID=1\n");
        server.listen(3515);
        bench::AnswerSpaceQuery(server);
    }
    const bench::BenchFolder home;
    SimPlatform platform;
    sim::CoinAcceptor coin10{platform.serial().plug(1), platform.loop(), 10};
    sim::CoinAcceptor coin50{platform.serial().plug(2), platform.loop(), 50};
    sim::ChangeHopper hopper{platform.serial().plug(7), platform.loop(), 10, 1 << 30};
    sim::CarParkServer server{platform};
};

// Runs payments on one station until the benchmark has enough; false when one did not complete.
bool RunPayments(benchmark::State& state, CoinSite& site) {
    SimPlatform& platform = site.platform;
    sim::CarParkServer& server = site.server;
    // The car park acknowledges every report, as it does in service.
    server.on("PayInfo",
              [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    Station station(platform, site.home.path());
    bench::StartOnLine(station);

    int64_t virtualMs = 0;
    int payments = 0;
    const bench::SyncCount syncs;
    for (auto _ : state) {
        bench::ClearPaymentLabels(station);
        server.clearMessages();
        const int64_t start = platform.loop().monotonicMs();
        station.state().gIsPaying = true;
        const std::string id = "B" + std::to_string(payments);
        station.cash().StartPay(SplitFields("StartPay?" + id + "?30?停車費?30?0?1?0?0?t"));
        site.coin50.insert(1);
        const std::string done = "AddCoinLog?20?" + id + "?";
        if (!bench::AwaitMessage(platform, server, done, start)) return false;
        virtualMs += platform.loop().monotonicMs() - start;
        ++payments;
    }
    state.counters["virtual_s_per_payment"] = static_cast<double>(virtualMs) / 1000.0 / payments;
    state.counters["fsync_per_payment"] = syncs.per(payments);
    state.counters["paid_out"] = site.hopper.amountPaid();
    return true;
}

void BM_CashPayment(benchmark::State& state, bench::Disk disk) {
    CoinSite site(disk);
    state.SetLabel(site.home.label());
    if (!RunPayments(state, site)) state.SkipWithError("a payment did not complete");
}

// Side by side: the disk a site runs from, and tmpfs.
BENCHMARK_CAPTURE(BM_CashPayment, site_disk, bench::Disk::Site)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CashPayment, tmpfs, bench::Disk::Tmpfs)->Unit(benchmark::kMicrosecond);

// What one start of the station costs beside a payment: made, started on line to the car park,
// left at rest and stopped, on the folder the last start left (the settings filled in, the
// working folders and the write-down reserve made), as a restart after a kill finds it.
void BM_StationStart(benchmark::State& state, bench::Disk disk) {
    CoinSite site(disk);
    state.SetLabel(site.home.label());
    auto start = [&] {
        Station station(site.platform, site.home.path());
        bench::StartOnLine(station);
    };
    start();  // the first start makes what the others find
    const bench::SyncCount syncs;
    int starts = 0;
    for (auto _ : state) {
        start();
        ++starts;
    }
    state.counters["fsync_per_start"] = syncs.per(starts);
}

BENCHMARK_CAPTURE(BM_StationStart, tmpfs, bench::Disk::Tmpfs)->Unit(benchmark::kMicrosecond);

}  // namespace
