// Story: the 10-dollar hopper does not answer at start-up. The station shows the no-coin page and
// picture, marks the hopper "暫停" and warns the server once; later checks warn again only after
// the hopper was found ready in between.
#include <gtest/gtest.h>

#include "support/cash_site.h"

namespace ps::test {
namespace {

TEST(SilentHopperAtStartup, ShowsTheNoCoinPageAndWarnsOnce) {
    CashSite site({.hopper10Silent = true, .hopper5Fitted = false});
    auto& home = site.st.dir.path();

    EXPECT_EQ(site.label("Label36").caption(), "暫停");
    // The idle screen the start-up ends with puts the idle page over the no-coin page; the
    // no-coin picture stays.
    EXPECT_EQ(site.label("WebBrowser1").caption(), (home / "index.htm").string());
    EXPECT_EQ(site.label("Image4").picture(), (home / "nocoin1024.jpg").string());
    EXPECT_EQ(site.label("Image4").top(), 6480);
    EXPECT_TRUE(site.label("Image4").visible());
    EXPECT_FALSE(site.label("Picture2").visible());
    EXPECT_TRUE(site.station().state().gPayCoinPause);
    EXPECT_EQ(site.sent("SendNoCoinWarning"), std::vector<std::string>{"SendNoCoinWarning?OK"});

    // Still silent at the fee: the no-coin page, and no second warning.
    site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
    EXPECT_EQ(site.label("Label36").caption(), "暫停");
    EXPECT_EQ(site.label("WebBrowser1").caption(), (home / "NoCoin.htm").string());
    EXPECT_EQ(site.sent("SendNoCoinWarning").size(), 1u);

    // Found ready, then silent again: a new warning.
    site.label("Lab_ID").setTag("");
    site.hopper10->setFault(sim::ChangeHopper::Fault::None);
    site.startPay("StartPay?S2?5?停車費?50?0?1?0?0?t");
    EXPECT_EQ(site.label("Label36").caption(), "正常");
    EXPECT_FALSE(site.station().state().gPayCoinPause);
    site.hopper10->setFault(sim::ChangeHopper::Fault::Silent);
    site.startPay("StartPay?S3?5?停車費?50?0?1?0?0?t");
    EXPECT_EQ(site.sent("SendNoCoinWarning").size(), 2u);
}

// The 5-dollar hopper is asked last: its ready screen stands, while Label36 keeps "暫停".
TEST(SilentHopperAtStartup, AReadyFiveDollarHopperShowsTheNormalPageAfterwards) {
    CashSite site({.hopper10Silent = true});
    EXPECT_EQ(site.label("Label36").caption(), "暫停");
    EXPECT_EQ(site.label("Label68").caption(), "正常");
    EXPECT_EQ(site.label("WebBrowser1").caption(), (site.st.dir.path() / "index.htm").string());
    EXPECT_EQ(site.label("Image4").picture(), (site.st.dir.path() / "bg1024.jpg").string());
    EXPECT_TRUE(site.label("Picture2").visible());
    EXPECT_TRUE(site.station().state().gPayCoinPause);
    EXPECT_EQ(site.sent("SendNoCoinWarning").size(), 1u);
}

TEST(SilentHopperAtStartup, AnOverpaymentWithASilentHopperRecordsTheShortfall) {
    CashSite site({.hopper10Silent = true});
    site.startPay("StartPay?S4?5?停車費?30?0?1?0?0?t");
    site.coin50->insert(1);
    site.advance(1000);
    site.settle();
    EXPECT_EQ(site.hopper10->amountPaid(), 0);
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?0?S4?0?繳費1?OK"});
    EXPECT_NE(site.errorLog().find("change not paid: S4 asked 20 paid 0 short 20"),
              std::string::npos);
    EXPECT_EQ(site.label("Label33").caption(), "20");
    // The plan was dropped: the next payment's completion pays nothing stale.
    EXPECT_FALSE(site.station().state().gChangeDue);
}

TEST(SilentHopperAtStartup, FiveDollarHopperSilentAtTheFee) {
    CashSite site;
    site.hopper5->setFault(sim::ChangeHopper::Fault::Silent);
    site.startPay("StartPay?S5?5?停車費?50?0?1?0?0?t");
    EXPECT_EQ(site.label("Label36").caption(), "正常");
    EXPECT_EQ(site.label("Label68").caption(), "暫停");
    // Without hopper 1 paused the no-coin picture stays away.
    EXPECT_EQ(site.label("Image4").picture(), (site.st.dir.path() / "bg1024.jpg").string());
    EXPECT_TRUE(site.label("Image4").visible());
    EXPECT_EQ(site.sent("SendNoCoinWarning").size(), 1u);
}

}  // namespace
}  // namespace ps::test
