// The server's remote payout: the plan it makes for the hoppers, and what it refuses.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ps::test
