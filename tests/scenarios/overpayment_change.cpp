// Story: fee 30, the driver drops one 50-dollar coin; the station credits it, switches every
// acceptor off, reports the coin and the payment, pays 20 from the 10-dollar hopper and reports
// the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

const std::string kAcceptOffBytes = std::string("\x02") + "92\x03";

TEST(OverpaymentChange, FiftyForThirtyPaysTwentyFromTheHopper) {
    CashSite site;
    // The server's answers to a fee query, through the dispatcher.
    site.server.send("ShowMessage?開始繳費");
    site.advance(1000);
    site.server.send("StartPay?A123?125?停車費?30?0?1?0?0?2026/01/01 06:00:00");
    site.advance(500);
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "30");
    EXPECT_TRUE(site.cash().Timer2().enabled());
    site.line(7).clearWrites();

    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(5000);

    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?A123?50?錢盒?繳費1?OK"});
    // Every text acceptor was switched off.
    for (int port : {1, 2, 3}) {
        const auto& writes = site.st.platform.serial().device(port)->writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), kAcceptOffBytes) << "COM" << port;
    }
    // Asked for status (80), then a payout of two coins: 81, 41, 10.
    EXPECT_EQ(site.line(7).written(), std::string("\x80\x81\x41\x10", 4));
    EXPECT_EQ(site.hopper10->orders(), std::vector<int>{2});
    EXPECT_EQ(site.hopper10->amountPaid(), 20);
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?20?A123?0?繳費1?OK"});
    EXPECT_EQ(site.label("Label33").caption(), "20");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "30");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "0");
    // The hoppers were asked once at start-up, once at the fee and once for the payout.
    EXPECT_EQ(site.hopper10->statusRequests(), 3);
    // The payment went out once, before the change.
    const auto& all = site.server.messages();
    auto starts = [](const char* name) {
        return [name](const std::string& m) { return m.rfind(name, 0) == 0; };
    };
    const auto payInfo = std::find_if(all.begin(), all.end(), starts("PayInfo?"));
    const auto coinLog = std::find_if(all.begin(), all.end(), starts("AddCoinLog?"));
    ASSERT_NE(payInfo, all.end());
    EXPECT_EQ(Fields(*payInfo)[1], "A123");
    EXPECT_LT(payInfo, coinLog);
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

// A site with no payout device at all (no hopper, no changer, no coin machine, no validator that
// pays): fee 30, a 50-dollar coin. No change is paid and none is owed to a device: no change
// message, no "找零不足" line, nothing written down as change not paid; the coin's message
// carries all 50 taken and the payment report the fee paid. So also after a station stopped
// right after the coin's message.
struct NoPayoutCase {
    const char* story;
    bool stoppedAfterTheCoin;
};

void PrintTo(const NoPayoutCase& c, std::ostream* os) {
    *os << c.story;
}

class OverpaymentWithoutPayoutDevice : public ::testing::TestWithParam<NoPayoutCase> {};

TEST_P(OverpaymentWithoutPayoutDevice, ReportsAllTheMoneyAndNoChange) {
    const auto& c = GetParam();
    CashSite site({.hopper10Fitted = false, .hopper5Fitted = false});
    const auto image =
        site.st.dir.path().parent_path() / (site.st.dir.path().filename().string() + "-image");
    if (c.stoppedAfterTheCoin)
        site.server.onMessage([&](const std::string& m) {
            if (m.starts_with("AddInsertCoinLog")) CopyDiskImage(site.station().home(), image);
        });
    site.server.send("StartPay?N30?125?停車費?30?0?1?0?0?2026/01/01 06:00:00");
    site.advance(500);
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(c.stoppedAfterTheCoin ? 300 : 5000);
    if (c.stoppedAfterTheCoin) {
        ASSERT_TRUE(std::filesystem::exists(image / "PayOpen"));
        RestartOnImage(site.st, image);
        site.advance(40000);
    } else {
        EXPECT_EQ(site.label("Lab_Pay").caption(), "50");
    }
    EXPECT_EQ(site.coinLogTotal(), 50);
    EXPECT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?N30?30?0?0?1?0?OK"});
    EXPECT_TRUE(site.sent("AddCoinLog").empty());
    const std::string log = site.errorLog();
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.label("Lab_Message").caption().find("找零不足"), std::string::npos);
    EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << "a payment left open";
    if (c.stoppedAfterTheCoin) std::filesystem::remove_all(image);
}

INSTANTIATE_TEST_SUITE_P(Stories, OverpaymentWithoutPayoutDevice,
                         ::testing::Values(NoPayoutCase{"paid and completed", false},
                                           NoPayoutCase{"stopped after the coin", true}),
                         [](const auto& info) {
                             return std::string(info.param.stoppedAfterTheCoin
                                                    ? "StoppedAfterTheCoin"
                                                    : "PaidAndCompleted");
                         });

}  // namespace
}  // namespace ps::test
