// Change from the hoppers: readiness, the payout order bytes, what counts as paid, the counters
// and Coin.dog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <vector>

#include "support/cash_site.h"

namespace ps::test {
namespace {

const std::string kOn = std::string("\x02") + "91\x03";
const std::string kOff = std::string("\x02") + "92\x03";

struct Plan {
    int16_t tens;
    int16_t fives;
};

std::string Pay(CashSite& site, Plan p, const std::string& ref1 = "",
                const std::string& ref2 = "") {
    auto& st = site.station().state();
    st.gChange10 = p.tens;
    st.gChange5 = p.fives;
    st.gChangeDue = true;
    return site.cash().PayChangeByHoppers(ref1, ref2);
}

TEST(HopperPayout, SeventyIsOneOrderOfSevenCoins) {
    CashSite site;
    site.line(7).clearWrites();
    EXPECT_EQ(Pay(site, {70, 0}), "70");
    EXPECT_EQ(site.line(7).written(), std::string("\x80\x81\x46\x10", 4));
    EXPECT_EQ(site.hopper10->amountPaid(), 70);
    EXPECT_FALSE(site.station().state().gChangeDue);
}

TEST(HopperPayout, NinetyFiveFromBothHoppers) {
    CashSite site;
    EXPECT_EQ(Pay(site, {90, 5}), "95");
    EXPECT_EQ(site.hopper10->orders(), std::vector<int>{9});
    EXPECT_EQ(site.hopper5->orders(), std::vector<int>{1});
}

TEST(HopperPayout, NothingPlannedStillChecksAndWritesTheCounters) {
    CashSite site({.countingHoppers = true});
    site.line(10).clearWrites();
    const int requests = site.hopper10->statusRequests();
    EXPECT_EQ(Pay(site, {0, 0}), "0");
    EXPECT_EQ(site.hopper10->statusRequests(), requests + 1);
    EXPECT_TRUE(site.hopper10->orders().empty());
    EXPECT_EQ(site.line(10).writes(), (std::vector<std::string>{kOn, kOff}));
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "Coin.dog"), "0?0?0\r\n");
}

TEST(HopperPayout, WithoutTheTenDollarHopperNothingIsTried) {
    CashSite site;
    site.station().cash().MSComm7().close();
    site.line(16).clearWrites();
    EXPECT_EQ(Pay(site, {20, 5}), "");
    EXPECT_TRUE(site.line(16).writes().empty());
}

TEST(HopperPayout, FiveWithoutTheFiveDollarHopperIsNotPaid) {
    CashSite site({.hopper5Fitted = false});
    EXPECT_EQ(Pay(site, {10, 5}), "10");
}

// Replies joined with a further byte in one read still count.
TEST(HopperPayout, JoinedRepliesAreEachSeen) {
    CashSite site;
    site.hopper10->setJoinReplies(true);
    site.hopper5->setJoinReplies(true);
    EXPECT_EQ(Pay(site, {30, 5}), "35");
    EXPECT_EQ(site.station().state().gPayCoinReS, "00");  // the last byte is kept as before
}

struct FaultCase {
    sim::ChangeHopper::Fault fault;
    int stock;
    std::string paid;
    int physicallyPaid;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << "stock " << c.stock << " paid " << c.paid;
}

std::string FaultCaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    constexpr const char* kFault[] = {"sound", "silent", "jammed"};
    return std::string(kFault[static_cast<int>(info.param.fault)]) + "_stock_" +
           std::to_string(info.param.stock);
}

class HopperFaults : public ::testing::TestWithParam<FaultCase> {};

// A hopper that does not confirm leaves its amount out of what was paid; the error log says so.
TEST_P(HopperFaults, OnlyConfirmedCoinsCountAsPaid) {
    CashSite site;
    site.hopper10->setFault(GetParam().fault);
    site.hopper10->setStock(GetParam().stock);
    EXPECT_EQ(Pay(site, {70, 5}), GetParam().paid);
    EXPECT_EQ(site.hopper10->amountPaid(), GetParam().physicallyPaid);
    EXPECT_FALSE(site.station().state().gChangeDue);
}

INSTANTIATE_TEST_SUITE_P(Faults, HopperFaults,
                         ::testing::Values(FaultCase{sim::ChangeHopper::Fault::None, 100, "75", 70},
                                           FaultCase{sim::ChangeHopper::Fault::Jammed, 100, "5", 0},
                                           FaultCase{sim::ChangeHopper::Fault::None, 3, "5", 30},
                                           FaultCase{sim::ChangeHopper::Fault::Silent, 100, "", 0}),
                         FaultCaseName);

TEST(HopperPayout, ASilentHopperShowsTheNoCoinScreenAndDropsThePlan) {
    CashSite site;
    site.hopper10->setFault(sim::ChangeHopper::Fault::Silent);
    EXPECT_EQ(Pay(site, {40, 0}), "");
    EXPECT_EQ(site.label("Label36").caption(), "暫停");
    EXPECT_EQ(site.label("WebBrowser1").caption(), (site.st.dir.path() / "NoCoin.htm").string());
    auto& st = site.station().state();
    EXPECT_FALSE(st.gChangeDue);
    EXPECT_EQ(st.gChange10, 0);
    // The hopper answers again: nothing from the dropped plan is paid.
    site.hopper10->setFault(sim::ChangeHopper::Fault::None);
    EXPECT_EQ(site.cash().PayChangeByHoppers("", ""), "");
    EXPECT_EQ(site.hopper10->amountPaid(), 0);
}

TEST(HopperPayout, RemoteReportNamesWhatWasPaid) {
    CashSite site;
    EXPECT_EQ(Pay(site, {90, 5}, "R1", "R2"), "95");
    site.advance(10);
    EXPECT_EQ(site.sent("AddCoinLogRemote"),
              std::vector<std::string>{"AddCoinLogRemote?0?90?5?0?95?R1?R2?OK"});
}

TEST(HopperPayout, ASecondPayoutDuringOneIsRefused) {
    CashSite site;
    std::string nested = "not run";
    site.st.loop().scheduleIn(300, [&] {
        site.cash().RemotePayCoin(Fields("RemotePayCoin?10?X?Y?1"));
        nested = site.cash().PayChangeByHoppers("Z", "W");
    });
    EXPECT_EQ(Pay(site, {50, 0}), "50");
    EXPECT_EQ(nested, "");
    EXPECT_EQ(site.hopper10->orders(), std::vector<int>{5});
    EXPECT_NE(site.errorLog().find(
                  "RemotePayCoin refused, the hoppers are busy: \"RemotePayCoin?10?X?Y?1\""),
              std::string::npos);
    EXPECT_NE(site.errorLog().find("refused, hoppers busy: \"Z\" \"W\""), std::string::npos);
}

TEST(CountingHoppers, EachReportAddsToItsCounterAndCoinDog) {
    CashSite site({.countingHoppers = true});
    site.cash().SendCom10(kOn);
    site.counter[0]->count(3);
    site.advance(200);
    site.counter[2]->count(2);
    site.advance(200);
    EXPECT_EQ(site.label("Label60").caption(), "3");
    EXPECT_EQ(site.label("Label62").caption(), "2");
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "Coin.dog"), "3?0?2\r\n");

    // A short report, a zero or a letter in the third place count nothing.
    for (const char* r : {"CH", "CH0\r", "CHz\r"}) {
        site.line(11).send(r);
        site.advance(200);
    }
    EXPECT_EQ(site.label("Label61").caption(), "0");
}

TEST(CountingHoppers, CountersComeBackAfterARestart) {
    CashSite site({.countingHoppers = true});
    site.cash().WrCoin("12?0?7");
    site.station().LoadCoinCounters();
    EXPECT_EQ(site.label("Label60").caption(), "12");
    EXPECT_EQ(site.label("Label62").caption(), "7");
}

// Coin.dog is not read again while it is as the station left it; whatever else changed it since,
// the next write of the counters puts them back.
TEST(CountingHoppers, CoinDogChangedBehindTheStationGetsTheCountersBack) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const std::vector<Case> cases = {
        {"removed", [](const auto& f) { std::filesystem::remove(f); }},
        {"emptied", [](const auto& f) { std::ofstream(f, std::ios::binary | std::ios::trunc); }},
        {"other counters",
         [](const auto& f) {
             std::ofstream(f, std::ios::binary | std::ios::trunc) << "19?9?9\r\n";
         }},
        {"replaced", [](const auto& f) {
             const auto other = f.parent_path() / "Coin.new";
             std::ofstream(other, std::ios::binary) << "40?0?1\r\n";
             std::filesystem::rename(other, f);
         }}};
    for (const auto& c : cases) {
        CashSite site({.countingHoppers = true});
        const auto file = site.st.dir.path() / "Coin.dog";
        site.cash().WrCoin("3?0?2");
        site.cash().WrCoin("3?0?2");
        c.change(file);
        site.cash().WrCoin("3?0?2");
        EXPECT_EQ(ReadBig5(file), "3?0?2\r\n") << c.name;
    }
}

// The hoppers pay a payment's change after its report, with no payment open: the note
// validator's "off" every second between payments reaches the counting hoppers only once the
// payout has switched them off itself, so every coin of it is counted.
TEST(CountingHoppers, ThePayoutOfAPaymentsChangeIsCountedToItsEnd) {
    CashSite site({.countingHoppers = true,
                   .extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n",
                   .extraPorts = {8}});
    std::vector<int> counted;
    // Nine ten-dollar coins leave the hopper one by one over more than a second; the counting
    // hopper reports them as they pass it.
    site.hopper10->onOrder([&](int coins) {
        ASSERT_EQ(coins, 9);
        for (int at : {200, 700, 1200})
            site.st.loop().scheduleIn(at, [&] { counted.push_back(site.counter[0]->count(3)); });
    });
    site.startPay("StartPay?C1?5?停車費?5?0?1?0?0?t");
    site.advance(1500);
    ASSERT_EQ(site.coin50->insert(2), 2);
    site.advance(1000);
    site.settle();
    EXPECT_EQ(site.hopper10->amountPaid(), 90);
    EXPECT_EQ(counted, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(site.label("Label60").caption(), "9");
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "Coin.dog"), "9?0?0\r\n");
    EXPECT_FALSE(site.counter[0]->on());  // the payout's own "off"
}

// A line that never goes quiet is cut into reports, so a chattering device holds nothing back.
TEST(CountingHoppers, AChatteringLineIsCut) {
    CashSite site({.countingHoppers = true});
    site.line(10).send("CH4" + std::string(80, 'z'));
    site.advance(200);
    EXPECT_EQ(site.label("Label60").caption(), "4");
}

}  // namespace
}  // namespace ps::test
