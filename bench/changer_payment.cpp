// A payment on the CF7000 coin changer on the simulated platform, in virtual time: the fee reply
// switches the changer on, a 50-dollar coin goes in for a fee of 15, its deposit report is read
// in two pieces, the payment closes and the pump pays 35 from the tubes, ending with the
// "AddCoinLog7000?" report. What it costs the station per payment.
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
#include "sim/cf7000_changer_sim.h"
#include "station/station.h"

namespace {

using namespace ps;

bool RunPayments(benchmark::State& state, const std::filesystem::path& home) {
    SimPlatform platform;
    sim::Cf7000Changer changer(platform.serial().plug(4));
    changer.setPieces(4, 100);
    sim::CarParkServer server(platform);
    server.listen(3515);
    server.on("PayInfo",
              [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    Station station(platform, home);
    station.Form_Load();
    station.server().ReconnectBeforeSend(station.server().Winsock1(), 0.1);
    station.screen()["frm_Touch.Picture2"].setVisible(false);

    int64_t virtualMs = 0;
    int payments = 0;
    for (auto _ : state) {
        for (const char* l : {"Lab_ID", "Lab_Pay", "Label33"}) {
            station.screen()[l].setCaption("");
            station.screen()[l].setTag("");
        }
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
        while (server.messagesStartingWith(done).empty()) {
            platform.loop().advance(100);
            if (platform.loop().monotonicMs() - start > 60000) return false;
        }
        virtualMs += platform.loop().monotonicMs() - start;
        ++payments;
    }
    state.counters["virtual_s_per_payment"] = static_cast<double>(virtualMs) / 1000.0 / payments;
    state.counters["paid_out"] = changer.amountPaid();
    return true;
}

void BM_ChangerPayment(benchmark::State& state) {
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
                   "[Server]\r\nIP=127.0.0.1\r\n[Client]\r\nEnCF7000=1\r\nCF7000Com=4\r\n"
                   "MachineID=1\r\nCoinTime=30\r\n")
                   .bytes;
    }
    if (!RunPayments(state, home)) state.SkipWithError("a payment did not complete");
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

BENCHMARK(BM_ChangerPayment)->Unit(benchmark::kMicrosecond);

}  // namespace
