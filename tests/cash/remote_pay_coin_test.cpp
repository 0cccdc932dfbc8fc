// The server's remote payout: the plan it makes for the hoppers, and what it refuses.
#include <gtest/gtest.h>

#include <functional>

#include "cash/cf7000_changer.h"
#include "support/case_name.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

TEST(RemotePayCoin, PaysTensAndFivesAndRecordsTheHundredsAsShort) {
    CashSite site;
    site.cash().RemotePayCoin(Fields("RemotePayCoin?155?R1?R2?1"));
    site.advance(10);
    EXPECT_EQ(site.hopper10->orders(), std::vector<int>{5});
    EXPECT_EQ(site.hopper5->orders(), std::vector<int>{1});
    EXPECT_EQ(site.sent("AddCoinLogRemote"),
              std::vector<std::string>{"AddCoinLogRemote?0?50?5?0?55?R1?R2?OK"});
    EXPECT_EQ(site.station().state().gChange100, 1);
    EXPECT_NE(site.errorLog().find("change not paid: "), std::string::npos);
    EXPECT_NE(site.errorLog().find("asked 155 paid 55 short 100"), std::string::npos);
}

TEST(RemotePayCoin, AnotherStationOnlyClearsThePlan) {
    CashSite site;
    auto& st = site.station().state();
    st.gChange10 = 40;
    site.cash().RemotePayCoin(Fields("RemotePayCoin?155?R1?R2?3"));
    EXPECT_EQ(st.gChange10, 0);
    EXPECT_TRUE(site.hopper10->orders().empty());
}

TEST(RemotePayCoin, NothingToPaySendsNothing) {
    CashSite site;
    const int requests = site.hopper10->statusRequests();
    site.cash().RemotePayCoin(Fields("RemotePayCoin?0?R1?R2?1"));
    site.advance(10);
    EXPECT_EQ(site.hopper10->statusRequests(), requests);
    EXPECT_TRUE(site.sent("AddCoinLogRemote").empty());
}

TEST(RemotePayCoin, AHalfRoundsToEven) {
    CashSite site;
    site.cash().RemotePayCoin(Fields("RemotePayCoin?24.5?R1?R2?1"));
    EXPECT_EQ(site.hopper10->orders(), std::vector<int>{2});
    EXPECT_TRUE(site.hopper5->orders().empty());
}

TEST(RemotePayCoin, RefusesWhatItCannotRead) {
    for (const std::string message :
         {"RemotePayCoin?50?R1?R2", "RemotePayCoin?50?R1?R2?x", "RemotePayCoin?40000?R1?R2?1"}) {
        SCOPED_TRACE(message);
        CashSite site;
        site.cash().RemotePayCoin(Fields(message));
        EXPECT_TRUE(site.hopper10->orders().empty());
        EXPECT_NE(site.errorLog().find("RemotePayCoin refused"), std::string::npos);
    }
}

// With the hoppers silent nothing is paid and the server is told so.
TEST(RemotePayCoin, SilentHoppersReportNothingPaid) {
    CashSite site;
    site.hopper10->setFault(sim::ChangeHopper::Fault::Silent);
    site.cash().RemotePayCoin(Fields("RemotePayCoin?30?R1?R2?1"));
    site.advance(10);
    EXPECT_EQ(site.sent("AddCoinLogRemote"),
              std::vector<std::string>{"AddCoinLogRemote?0?0?0?0?0?R1?R2?OK"});
    EXPECT_NE(site.errorLog().find("asked 30 paid 0 short 30"), std::string::npos);
}

// Runs act as the first event at which cond holds (looked at every 20 ms), also inside a wait.
void WhenFirst(SimEventLoop& loop, std::function<bool()> cond, std::function<void()> act) {
    loop.scheduleIn(20, [&loop, cond, act] {
        if (cond()) return act();
        WhenFirst(loop, cond, act);
    });
}

// A remote payout that pays nothing is told to the car park all the same, with what was paid: a
// changer whose tubes are too short, at idle and while a payment's completion takes the coins it
// holds; hoppers that a payment's change keeps busy.
struct NothingPaidCase {
    const char* what;
    bool changer;
    bool duringCompletion;
    const char* remote;
    std::string report;
};

class RemotePayCoinPaysNothing : public testing::TestWithParam<NothingPaidCase> {};

TEST_P(RemotePayCoinPaysNothing, TheCarParkHearsWhatWasPaid) {
    const auto& c = GetParam();
    CashSite site(c.changer ? CashSiteOptions{.serialAcceptors = false, .changer = true}
                            : CashSiteOptions{});
    Cash& cash = site.cash();
    auto remote = [&cash, r = std::string(c.remote)] { cash.RemotePayCoin(Fields(r)); };
    if (c.changer) {
        // Two 10-dollar coins, nothing else.
        for (int t = 0; t < 4; ++t) site.changer->setTube(t, t == 1 && c.duringCompletion ? 2 : 0);
        site.cash().cf7000().mCF7000Query = true;
        site.advance(1000);
    }
    if (!c.duringCompletion) {
        remote();
    } else {
        site.startPay("StartPay?K1?61?停車費?30?0?1?0?0?2026/01/01 07:00:00");
        site.advance(1000);
        if (c.changer) {
            ASSERT_TRUE(site.changer->insert(2));
            // Once the completion's payout has taken the coins.
            WhenFirst(
                site.st.loop(), [&cash] { return !cash.cf7000().mCF7000Cmd().empty(); }, remote);
        } else {
            ASSERT_EQ(site.coin50->insert(1), 1);
            WhenFirst(
                site.st.loop(), [&cash] { return cash.hopperBusy(); }, remote);
        }
    }
    site.advance(8000);
    EXPECT_EQ(site.sent("AddCoinLogRemote"), std::vector<std::string>{c.report});
}

INSTANTIATE_TEST_SUITE_P(Devices, RemotePayCoinPaysNothing,
                         testing::Values(NothingPaidCase{"changer with empty tubes at idle", true,
                                                         false, "RemotePayCoin?50?R1?R2?1",
                                                         "AddCoinLogRemote?0?0?0?0?50?R1?R2?1?OK"},
                                         NothingPaidCase{"changer whose coins the completion takes",
                                                         true, true, "RemotePayCoin?20?R1?R2?1",
                                                         "AddCoinLogRemote?0?0?0?0?20?R1?R2?1?OK"},
                                         NothingPaidCase{"hoppers busy with the completion", false,
                                                         true, "RemotePayCoin?30?R1?R2?1",
                                                         "AddCoinLogRemote?0?0?0?0?0?R1?R2?OK"}),
                         [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace ps::test
