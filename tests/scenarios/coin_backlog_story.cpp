// Story: a payment of 30 that took nothing is killed, and its time runs out while the station is
// down; the acceptor it switched on stays on. A driver drops twenty 50-dollar coins, 0.15 s
// apart, as the station starts; that start is killed 1.2 s in, with some of the coins read, and
// the station starts again. The coins the killed start read and those that queued on the line
// since reach the new start together, far more than a live read ever holds: every one of them is
// told to the car park and written down as the stopped payment's money, none taken for a line
// that sent more than a coin acceptor can.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ps::test
