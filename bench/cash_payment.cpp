// A whole cash payment on the simulated platform, in virtual time: the fee reply with its hopper
// check, a 50-dollar coin for a fee of 30, the coin message, the completion with its hopper
// payout of 20 and the change message. What it costs the station per payment.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cash/cash.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"
#include "server/server_command.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "station/station.h"

namespace {

using namespace ps;

std::vector<std::string> Fields(const std::string& message) {
    return SplitFields(message);
}

// Runs payments on one station until the benchmark has enough; false when one did not complete.
bool RunPayments(benchmark::State& state, const std::filesystem::path& home) {
    SimPlatform platform;
    sim::CoinAcceptor coin10(platform.serial().plug(1), platform.loop(), 10);
    sim::CoinAcceptor coin50(platform.serial().plug(2), platform.loop(), 50);
    sim::ChangeHopper hopper(platform.serial().plug(7), platform.loop(), 10, 1 << 30);
    sim::CarParkServer server(platform);
    server.listen(3515);
    // The car park acknowledges every report, as it does in service.
    server.on("PayInfo",
              [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    Station station(platform, home);
    station.Form_Load();
    station.server().ReconnectBeforeSend(station.server().Winsock1(), 0.1);
    station.screen()["frm_Touch.Picture2"].setVisible(false);

    int64_t virtualMs = 0;
    int payments = 0;
    for (auto _ : state) {
        // Back at rest after the last payment.
        for (const char* l : {"Lab_ID", "Lab_Pay", "Label33"}) {
            station.screen()[l].setCaption("");
            station.screen()[l].setTag("");
        }
        server.clearMessages();
        const int64_t start = platform.loop().monotonicMs();
        station.state().gIsPaying = true;
        const std::string id = "B" + std::to_string(payments);
        station.cash().StartPay(Fields("StartPay?" + id + "?30?停車費?30?0?1?0?0?t"));
        coin50.insert(1);
        const std::string done = "AddCoinLog?20?" + id + "?";
        while (server.messagesStartingWith(done).empty()) {
            platform.loop().advance(100);
            if (platform.loop().monotonicMs() - start > 60000) return false;
        }
        virtualMs += platform.loop().monotonicMs() - start;
        ++payments;
    }
    state.counters["virtual_s_per_payment"] = static_cast<double>(virtualMs) / 1000.0 / payments;
    state.counters["paid_out"] = hopper.amountPaid();
    return true;
}

void BM_CashPayment(benchmark::State& state) {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "paystation-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path home = tmpl;
    {
        std::ofstream ini(home / "Client.ini", std::ios::binary);
        ini << Utf8ToBig5(
                   "[Server]\r\nIP=127.0.0.1\r\n[Client]\r\nCoinCom=1\r\nCoinCom2=2\r\n"
                   "OpenPayCoin=1\r\nPayCoinCom=7\r\nMachineID=1\r\n")
                   .bytes;
    }
    if (!RunPayments(state, home)) state.SkipWithError("a payment did not complete");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

BENCHMARK(BM_CashPayment)->Unit(benchmark::kMicrosecond);

}  // namespace
