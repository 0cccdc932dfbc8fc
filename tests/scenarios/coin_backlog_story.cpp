// Story: a payment of 30 that took nothing is killed, and its time runs out while the station is
// down; the acceptor it switched on stays on. A driver drops twenty 50-dollar coins, 0.15 s
// apart, as the station starts; that start is killed 1.2 s in, with some of the coins read, and
// the station starts again. The coins the killed start read and those that queued on the line
// since reach the new start together, far more than a live read ever holds: every one of them is
// told to the car park and written down as the stopped payment's money, none taken for a line
// that sent more than a coin acceptor can.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>

#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

TEST(CoinBacklogStory, CoinsQueuedAcrossAKilledStartAreAllMoney) {
    CashSite site;
    TempDir disk;
    // A pseudo-terminal keeps what the acceptor sends while no station has its line open.
    site.line(2).keepWhileClosed(true);
    site.startPay("StartPay?K2?30?停車費?30?0?1?0?0?t");
    site.advance(3000);
    ASSERT_TRUE(site.coin50->accepting());
    const fs::path first = disk.path() / "first";
    CopyDiskImage(site.station().home(), first);
    CutOffKilled(site.st);
    site.advance(40000);

    // The start waits for the car park; the coins drop from its first moment on.
    int taken = 0;
    for (int i = 0; i < 20; ++i)
        site.st.loop().scheduleIn(i * 150, [&] { taken += site.coin50->insert(1) * 50; });
    const fs::path second = disk.path() / "second";
    bool killed = false;
    site.st.loop().scheduleIn(1200, [&] {
        CopyDiskImage(first, second);
        CutOffKilled(site.st);
        killed = true;
    });
    site.st.station.reset();
    site.st.station = std::make_unique<Station>(site.st.platform, first);
    site.st->Form_Load();
    ASSERT_TRUE(killed) << "the start was over before the kill";
    const std::string handedOver = ReadBig5(second / "PayOpen");
    RestartOnImage(site.st, second);
    site.advance(40000);
    site.settle();

    ASSERT_EQ(taken, 1000) << "the acceptor took every coin";
    const std::string errors = ReadBig5(ErrorLogPath(second, site.st.loop().now()));
    EXPECT_EQ(errors.find("line error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("more reports than"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("coin with no payment open"), std::string::npos) << errors;
    // Told to the car park, or kept in the error log when the same message went within its second.
    int kept = 0;
    const std::regex notSent("not sent[^:\r\n]*: AddInsertCoinLog\\d?\\?K2\\?(\\d+)\\?");
    for (std::sregex_iterator it(errors.begin(), errors.end(), notSent), end; it != end; ++it)
        kept += std::stoi((*it)[1]);
    EXPECT_EQ(site.coinLogTotal() + kept, 1000) << "every coin taken is told\n" << errors;
    EXPECT_LE(site.sent("PayInfo").size(), 1u);
    EXPECT_EQ(ReadBig5(second / "PayOpen"), "") << "a payment left open";
}

// A coin acceptor's line that chatters: bursts of whole reports, 120 ms apart, though no coin
// goes in, from before a payment of 2000 opens, and on through it. A coin acceptor sends one
// report in 50 ms at most: every burst is more than the line could send in the time it had, so
// nothing is credited, nothing is paid out, and the acceptor is switched off as a faulty line.
// Live, and through a restart: the station killed with the payment open while the line
// chatters, and started again on what its disk held, reads the bursts queued meanwhile against
// the time since it last wrote its journal.
struct BurstCase {
    const char* what;
    int reports;  // in each burst
    bool throughRestart;
};

void PrintTo(const BurstCase& c, std::ostream* os) {
    *os << c.what;
}

class ChatteringLine : public ::testing::TestWithParam<BurstCase> {};

TEST_P(ChatteringLine, CreditsNothingAndIsSwitchedOff) {
    const BurstCase& c = GetParam();
    CashSite site({.coinTime = 40});
    TempDir disk;
    site.line(2).keepWhileClosed(true);
    std::string burst;
    for (int i = 0; i < c.reports; ++i) burst += "CA1\r";
    // The line chatters on to the end, also after a restart has switched its acceptor on again.
    for (int t = 0; t < 16000; t += 120) site.line(2).send(burst, t);
    site.advance(1000);
    site.startPay("StartPay?B1?2000?停車費?2000?0?1?0?0?t");
    site.advance(1000);
    fs::path home = site.station().home();
    if (c.throughRestart) {
        home = disk.path() / "image";
        CopyDiskImage(site.station().home(), home);
        CutOffKilled(site.st);
        site.advance(3000);
        RestartOnImage(site.st, home);
    }
    site.advance(4000);

    const std::string errors = ReadBig5(ErrorLogPath(home, site.st.loop().now()));
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0") << errors;
    EXPECT_EQ(site.coinLogTotal(), 0) << errors;
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 0) << errors;
    EXPECT_NE(errors.find("line sent more reports than a coin acceptor can, not credited: " +
                          std::to_string(c.reports)),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("line fault: MSComm5 keeps sending"), std::string::npos) << errors;
    EXPECT_FALSE(site.coin50->accepting()) << "the faulty line's acceptor is switched off\n"
                                           << errors;
}

INSTANTIATE_TEST_SUITE_P(Bursts, ChatteringLine,
                         ::testing::Values(BurstCase{"bursts of 8, live", 8, false},
                                           BurstCase{"bursts of 20, live", 20, false},
                                           BurstCase{"bursts of 8 through a restart", 8, true},
                                           BurstCase{"bursts of 20 through a restart", 20, true}),
                         [](const auto& info) { return CaseName(info.param.what); });

// An honest acceptor sends one report in 50 ms at most, yet its reports reach the station late or
// together: held back by a USB adapter and the serial driver on a loaded machine, queued while
// the station was busy or its journal's sync took long, queued across a restart whose start read
// nothing of the line in its last steps. Every one is money: credited, none written down as a
// line that sent more than an acceptor can.
struct HonestCase {
    const char* what;
    int com;  // 2: the 50-dollar coin line; 13: the token line
    // Each report reaches the port this long after the station last looked at the line and found
    // it empty; the station is busy from 1 ms after the look until the last of them is there.
    std::vector<int> handedOnMs = {};
    // Reports 50 ms apart for a second, each sync of the payment's journal taking this long.
    int syncMs = 0;
    // Reports this far apart for 3 s from fromRestartMs after a restart begins (a start takes
    // about 3 s here), the line unread until 5 ms after the start is over: those sent while the
    // station was down too, judged from its journal's last write, not from the ready moment.
    int acrossRestartMs = 0;
    int fromRestartMs = 0;
};

void PrintTo(const HonestCase& c, std::ostream* os) {
    *os << c.what;
}

class HonestReports : public ::testing::TestWithParam<HonestCase> {};

TEST_P(HonestReports, AreAllCredited) {
    const HonestCase& c = GetParam();
    CashSiteOptions o;
    o.coinTime = 60;
    o.extraIni = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n";
    o.extraPorts = {13};
    CashSite site(o);
    TempDir disk;
    site.startPay("StartPay?S1?5000?停車費?5000?0?1?0?0?t");
    site.advance(1000);
    SimSerialDevice& line = site.line(c.com);
    const std::string report = c.com == 13 ? "TK1\r" : "CA1\r";
    SimEventLoop& loop = site.st.loop();
    int sent = 0;
    fs::path home = site.station().home();
    std::optional<ScopedBeforeSyncHook> slowSync;
    if (!c.handedOnMs.empty()) {
        SerialPort& port =
            c.com == 13 ? site.station().cash().MSComm13() : site.station().cash().MSComm5();
        const auto look = port.foundEmptyAtMs();
        ASSERT_TRUE(look);
        site.advance((*look + kSerialLookMs - loop.monotonicMs()) % kSerialLookMs);
        ASSERT_EQ(port.foundEmptyAtMs(), loop.monotonicMs());
        loop.scheduleIn(1, [&] { line.stallReader(true); });
        for (int at : c.handedOnMs) line.send(report, at);
        loop.scheduleIn(c.handedOnMs.back(), [&] { line.stallReader(false); });
        sent = static_cast<int>(c.handedOnMs.size());
    } else if (c.syncMs > 0) {
        slowSync.emplace([&](const fs::path& file, uint64_t, std::string_view) {
            if (file.filename() != "PayOpen") return;
            // The station reads nothing while it waits for the disk.
            line.stallReader(true);
            loop.stall(c.syncMs);
            loop.post([&] { line.stallReader(false); });
        });
        for (; sent < 20; ++sent) line.send(report, sent * kReportQuietGapMs);
    } else {
        home = disk.path() / "image";
        CopyDiskImage(site.station().home(), home);
        CutOffKilled(site.st);
        line.keepWhileClosed(true);
        site.advance(1000);
        line.stallReader(true);
        for (; sent * c.acrossRestartMs < 3000; ++sent)
            line.send(report, 1000 + c.fromRestartMs + sent * c.acrossRestartMs);
        site.advance(1000);
        RestartOnImage(site.st, home);
        while (!site.station().cash().Ready()) site.advance(1);
        site.advance(5);
        line.stallReader(false);
    }
    // Each coin's journal syncs hold the station up too.
    site.advance(20000);
    slowSync.reset();
    const std::string errors = ReadBig5(ErrorLogPath(home, loop.now()));
    // A token is worth 10 and shown apart from the coins.
    EXPECT_EQ(site.label(c.com == 13 ? "Label74" : "Lab_Pay").caption(),
              std::to_string(sent * (c.com == 13 ? 10 : 50)))
        << errors;
    EXPECT_EQ(errors.find("more reports than"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, HonestReports,
    ::testing::Values(
        // Sent 25 ms before the look, held 30 ms by the adapter and the loaded system; the next
        // two 50 ms apart, the second of them held 15 ms.
        HonestCase{"three coins at the device's pace held back and read after a busy spell",
                   2,
                   {5, 40, 75}},
        HonestCase{"three tokens at the device's pace held back and read after a busy spell",
                   13,
                   {5, 40, 75}},
        HonestCase{"coins at the device's pace through journal syncs of 100 ms", 2, {}, 100},
        HonestCase{"coins at the device's pace through journal syncs of 170 ms", 2, {}, 170},
        HonestCase{"tokens at the device's pace through journal syncs of 100 ms", 13, {}, 100},
        HonestCase{"tokens at the device's pace through journal syncs of 170 ms", 13, {}, 170},
        HonestCase{
            "coins 300 ms apart across a restart, read just after the start", 2, {}, 0, 300, -1000},
        HonestCase{
            "coins 100 ms apart across a restart, read just after the start", 2, {}, 0, 100, -1000},
        HonestCase{
            "coins 300 ms apart in a start's last steps, read just after it", 2, {}, 0, 300, 1500},
        HonestCase{
            "coins 100 ms apart in a start's last steps, read just after it", 2, {}, 0, 100, 2500}),
    [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace ps::test
