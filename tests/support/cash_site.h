// A station fitted for cash on the simulated platform: the three coin acceptors (COM1 10 dollars,
// COM2 50 dollars, COM3 1 dollar), the two change hoppers (COM7 10 dollars, COM16 5 dollars),
// optionally the three counting hoppers (COM10 to COM12) or, instead of acceptors and hoppers, the
// CF7000 coin changer (COM4), the simulated car-park server, and the
// site's pages and pictures. The station has run its start-up and is connected to the server.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cash/cash.h"
#include "core/conversions.h"
#include "core/error_log.h"
#include "server/server_command.h"
#include "server/server_link.h"
#include "sim/car_park_server.h"
#include "sim/cf7000_changer_sim.h"
#include "sim/change_hopper_sim.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/counting_hopper_sim.h"
#include "station/command_tables.h"
#include "station/payment_logs.h"
#include "station/serial_devices.h"
#include "station/station.h"
#include "support/station_fixture.h"

namespace ps::test {

// Splits a server message at "?" the way the dispatcher hands it over.
inline std::vector<std::string> Fields(const std::string& message) {
    return SplitFields(message);
}

struct CashSiteOptions {
    bool countingHoppers = false;
    bool hopper10Fitted = true;
    bool hopper10Silent = false;
    bool hopper5Fitted = true;
    int coinTime = 30;
    std::string extraIni = {};         // more [Client] lines
    std::vector<int> extraPorts = {};  // more lines plugged before the start-up (COM numbers)
    // Runs on the program folder before the start-up (files a stopped station left behind).
    std::function<void(const std::filesystem::path&)> beforeStart = {};
    // The station is made again after beforeStart, as a real start reads the Platform.ini the
    // site left there.
    bool readsPlatformIni = false;
    // Bytes that waited on a line (COM number) while the station was down, read in one go once
    // the start opens it.
    std::vector<std::pair<int, std::string>> queued = {};
    // The serial coin acceptors and change hoppers; a changer site has none of them.
    bool serialAcceptors = true;
    // The CF7000 coin changer on COM4.
    bool changer = false;
    // A second host (EInvoiceIP) by this name, played by a second car-park server.
    std::string secondHost = {};
};

// Where the second car-park server listens in the simulated network; the station reaches it as
// the second host's port 3515.
inline constexpr int kSecondHostSimPort = 13515;

struct CashSite {
    SimStation st;
    sim::CarParkServer server{st.platform};
    std::unique_ptr<sim::CoinAcceptor> coin10, coin50, coin1;
    std::unique_ptr<sim::ChangeHopper> hopper10, hopper5;
    std::unique_ptr<sim::CountingHopper> counter[3];
    std::unique_ptr<sim::Cf7000Changer> changer;
    // The second host, when the site has one.
    std::unique_ptr<sim::CarParkServer> second;

    explicit CashSite(CashSiteOptions o = {}) {
        auto& serial = st.platform.serial();
        std::string ini = "[Server]\nIP=127.0.0.1\n[Client]\nMachineID=1\nCoinTime=" +
                          std::to_string(o.coinTime) + "\n";
        if (o.serialAcceptors) {
            coin10 = std::make_unique<sim::CoinAcceptor>(serial.plug(1), st.loop(), 10);
            coin50 = std::make_unique<sim::CoinAcceptor>(serial.plug(2), st.loop(), 50);
            coin1 = std::make_unique<sim::CoinAcceptor>(serial.plug(3), st.loop(), 1);
            ini += "CoinCom=1\nCoinCom2=2\nCoinCom3=3\n";
            if (o.hopper10Fitted) {
                hopper10 = std::make_unique<sim::ChangeHopper>(serial.plug(7), st.loop(), 10);
                if (o.hopper10Silent) hopper10->setFault(sim::ChangeHopper::Fault::Silent);
                ini += "OpenPayCoin=1\nPayCoinCom=7\n";
            }
            if (o.hopper5Fitted) {
                hopper5 = std::make_unique<sim::ChangeHopper>(serial.plug(16), st.loop(), 5);
                ini += "OpenPayCoin5=1\nPayCoinCom5=16\n";
            }
        }
        if (o.changer) {
            changer = std::make_unique<sim::Cf7000Changer>(serial.plug(4));
            ini += "EnCF7000=1\nCF7000Com=4\n";
        }
        if (o.countingHoppers) {
            ini += "CountPayCoinCom=10\nCountPayCoinCom1=11\nCountPayCoinCom2=12\n";
            for (int i = 0; i < 3; ++i)
                counter[i] = std::make_unique<sim::CountingHopper>(serial.plug(10 + i));
        }
        if (!o.secondHost.empty()) {
            second = std::make_unique<sim::CarParkServer>(st.platform);
            second->listen(kSecondHostSimPort);
            st.platform.net().routeHost(o.secondHost, 3515, kSecondHostSimPort);
            ini += "EInvoiceIP=" + o.secondHost + "\n";
        }
        ini += o.extraIni;
        for (int n : o.extraPorts) serial.plug(n);
        WriteBig5(st.dir.path() / "Client.ini", ini);
        for (const char* f : {"index.htm", "NoCoin.htm"}) WriteFileBytes(st.dir.path() / f, "site");
        // Pictures start with their format's signature, as the screen checks.
        for (const char* f : {"bg1024.jpg", "nocoin.jpg", "nocoin1024.jpg"})
            WriteFileBytes(st.dir.path() / f, "\xFF\xD8\xFF\xE0 site");
        server.listen(3515);
        // The server acknowledges every report, live or replayed.
        server.on("PayInfo",
                  [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
        server.on("PayInfo2",
                  [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
        if (o.beforeStart) o.beforeStart(st.dir.path());
        if (o.readsPlatformIni) st.station = std::make_unique<Station>(st.platform, st.dir.path());
        for (const auto& [com, bytes] : o.queued) {
            if (bytes.empty()) continue;
            serial.device(com)->queueWhileClosed(bytes);
        }
        st->Form_Load();
        connect();
        st.loop().processEvents();
        // Hidden as the touch form's layout has them; the cash report is sent only then.
        st->screen()["frm_Touch.Picture2"].setVisible(false);
    }

    Station& station() { return *st; }
    Cash& cash() { return st->cash(); }
    Control& label(const char* name) { return st->screen()[name]; }
    void advance(int64_t ms) { st.loop().advance(ms); }
    // Runs on until the payment's completion and every payout have finished (at most a minute),
    // before the return to idle clears the payment's captions.
    void settle() {
        advance(100);
        for (int i = 0; i < 600 && (cash().Timer9().enabled() || cash().hopperBusy()); ++i)
            advance(100);
    }
    void connect() { st->server().ReconnectBeforeSend(st->server().Winsock1(), 0.1); }

    // The "ShowMessage" that precedes the fee, then the fee itself.
    void startPay(const std::string& message) {
        st->state().gIsPaying = true;
        cash().StartPay(Fields(message));
        st.loop().processEvents();  // what it sent reaches the server
    }

    std::vector<std::string> sent(const std::string& command) {
        return server.messagesStartingWith(command);
    }
    // Today's coin payment log as text.
    std::string payLog(std::string_view prefix = "") {
        return ReadBig5(PaymentLogPath(st.dir.path(), prefix, st.loop().now()));
    }
    // Today's error log as text.
    std::string errorLog() { return ReadBig5(ErrorLogPath(st.dir.path(), st.loop().now())); }
    SimSerialDevice& line(int port) { return *st.platform.serial().device(port); }
    int coinLogTotal() {
        int total = 0;
        for (const auto& m : sent("AddInsertCoinLog")) total += std::stoi(Fields(m)[2]);
        return total;
    }
};

// A payment of 3000 open, then the 50-dollar acceptor's line stuck at 20 ms for 10 s: every read
// is more than an acceptor can send. Gives the reports sent.
inline int StuckAt20Ms(CashSite& site) {
    const int sent = 10000 / 20;
    site.startPay("StartPay?S1?5?停車費?3000?0?1?0?0?t");
    site.advance(500);
    for (int i = 0; i < sent; ++i) site.line(2).send("CA1\r", i * 20);
    site.advance(10500);
    return sent;
}

// A cash site whose only cash device is the CF7000 coin changer (COM4).
struct ChangerSite : CashSite {
    explicit ChangerSite(std::string extraIni = {})
        : CashSite(CashSiteOptions{
              .extraIni = std::move(extraIni), .serialAcceptors = false, .changer = true}) {}
    SimSerialDevice& changerLine() { return line(4); }
    // The station's writes to the changer other than the poll, as hex.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const auto& w : changerLine().writes()) {
            if (w != "\x01") out.push_back(BytesToHex(w));
        }
        return out;
    }
    // The payout commands among them.
    std::vector<std::string> payouts() {
        std::vector<std::string> out;
        for (const auto& c : commands())
            if (c.starts_with("0E")) out.push_back(c);
        return out;
    }
};

// A station with only its settings read, its changer frames built and its serial devices opened
// (the start-up steps the devices rely on), for the rules of one
// device group at a time. Ports listed in plugged have a line behind them; the rest fail to open.
struct PortBench {
    SimStation st;

    PortBench(const std::string& clientIni, std::initializer_list<int> plugged) {
        for (int n : plugged) st.platform.serial().plug(n);
        WriteBig5(st.dir.path() / "Client.ini", "[Server]\nIP=127.0.0.1\n[Client]\n" + clientIni);
        st->LoadSettings();
        st->tables().BuildCF7000StopFrame();
        st->devices().ShowCardButtonsAndOpenCreditTerminal();
        st->devices().OpenSerialDevices();
    }
    Station& station() { return *st; }
    Cash& cash() { return st->cash(); }
    SimSerialDevice& line(int port) { return *st.platform.serial().device(port); }
    void clearWrites() {
        for (int n = 1; n <= 40; ++n) {
            if (auto* d = st.platform.serial().device(n)) d->clearWrites();
        }
    }
};

}  // namespace ps::test
