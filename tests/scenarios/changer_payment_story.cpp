// A payment on a station with the CF7000 coin changer: the fee switches the changer on, it
// confirms and reports its tubes, a 10-dollar coin goes to its tube and a 50-dollar coin, cut in
// two pieces on the line, to the cash box; the payment closes and the changer pays 35 change from
// its tubes, one command per pump tick.
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>

#include "cash/cf7000_changer.h"
#include "core/text_file.h"
#include "sim/note_validator_sim.h"
#include "ui/customer_interface.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

constexpr const char* kStartPay = "StartPay?1234?125?停車費?25?0?1?0?0?2026/01/01 06:00:00";

TEST(ChangerPaymentStory, FeeTwentyFivePaidWithTenAndFiftyGetsThirtyFiveFromTheTubes) {
    ChangerSite site;
    auto& changer = *site.changer;
    changer.setTube(0, 10);
    changer.setTube(1, 20);
    changer.setTube(2, 3);
    site.changerLine().clearWrites();

    // With nothing to send the pump polls.
    site.advance(1000);
    EXPECT_TRUE(site.commands().empty());
    EXPECT_GE(changer.polls(), 3);

    site.startPay(kStartPay);
    const std::string id = site.label("Lab_ID").caption();
    ASSERT_FALSE(id.empty());
    ASSERT_FALSE(site.commands().empty());
    EXPECT_EQ(site.commands().front(), "0C000E000F1D");
    site.advance(200);
    // The changer's 00 50: accepting, and the first confirmation asks for the tubes once.
    EXPECT_EQ(site.label("Label36").caption(), "開啟");
    const auto afterOn = site.commands();
    EXPECT_EQ(std::count(afterOn.begin(), afterOn.end(), "0D"), 1);
    site.advance(500);
    // 13 00 00 0A 14 03 00 ...: the counts held one above the report.
    EXPECT_EQ(site.st->state().gCoinTube, (std::array<int, 4>{11, 21, 4, 1}));

    site.server.send("CheckLive?OK");
    site.advance(100);
    EXPECT_EQ(site.sent("IsLive"), std::vector<std::string>{"IsLive?11?21?4?1?OK"});

    // A 10-dollar coin into its tube.
    ASSERT_TRUE(changer.insert(1));
    site.advance(1000);
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?" + id + "?10?錢管?繳費1?OK"});
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "15");
    EXPECT_EQ(site.label("Label71(1)").caption(), "22");

    // A 50-dollar coin routed to the cash box, its report 00 10 80 03 42 03 xx in two pieces.
    changer.setPieces(4, 300);
    site.changerLine().clearWrites();
    ASSERT_TRUE(changer.insert(2, true));
    site.advance(1500);
    changer.setPieces(0, 0);
    ASSERT_EQ(site.sent("AddInsertCoinLog").size(), 2u);
    EXPECT_EQ(site.sent("AddInsertCoinLog")[1], "AddInsertCoinLog?" + id + "?50?錢盒?繳費1?OK");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "0");
    ASSERT_FALSE(site.commands().empty());
    EXPECT_EQ(site.commands().front(), "0C0000000F0F");
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);

    EXPECT_EQ(site.st->state().gCoinTube[2], 4);
    site.advance(3000);
    EXPECT_EQ(site.payouts(), (std::vector<std::string>{"0E3131", "0E1010"}));
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?30?5?0?35?" + id + "?繳費1?OK"});
    EXPECT_EQ(changer.amountPaid(), 35);
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

// K9, fee 179: 175 paid in coins, then the countdown runs out and reports it as owing.
void PayAndRunOut(ChangerSite& site, int fiveTube) {
    site.changer->setTube(0, fiveTube);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?K9?30?停車費?179?0?1?0?0?t");
    site.advance(1500);
    for (int type : {2, 2, 2, 1, 1, 0}) {
        ASSERT_TRUE(site.changer->insert(type));
        site.advance(700);
    }
    site.advance(32000);
    ASSERT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?K9?175?1?0?1?0?OK"});
}

// The driver pays 175 of 179 and the countdown runs out: the payment is reported as it stands,
// 175 paid and 4 owing. A 10-dollar coin the changer was still taking is reported after that.
// The car park has the payment as owing 4, so the coin is none of the payment's: it is written
// down as a coin after acceptance off, not credited, and the changer pays all of it back.
// (Credited, 4 of it would pay a debt the car park never hears was paid.)
TEST(ChangerPaymentStory, ACoinAfterTheCountdownRanOutIsPaidBack) {
    ChangerSite site;
    ASSERT_NO_FATAL_FAILURE(PayAndRunOut(site, 10));

    // 00 10 80 03 51 05 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    site.advance(8000);
    const std::string log = site.errorLog();
    EXPECT_NE(log.find("coin after acceptance off, not credited: K9 10元"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.changer->amountPaid(), 10);
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?10?0?0?10?K9?繳費1?OK"});
    EXPECT_EQ(site.sent("AddInsertCoinLog").back(), "AddInsertCoinLog?K9?10?錢管?繳費1?OK");
    EXPECT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?K9?175?1?0?1?0?OK"});
    EXPECT_EQ(site.label("Lab_Pay").caption(), "175");
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "the payback left open";
}

// The changer beside an ICT note validator, whose switching off takes a moment (its two bytes):
// the acceptors' waits of a close and of a completion let the changer's reports in.
struct ChangerNoteSite : CashSite {
    ChangerNoteSite()
        : CashSite(CashSiteOptions{.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n",
                                   .extraPorts = {8},
                                   .serialAcceptors = false,
                                   .changer = true}) {}
    sim::IctValidator notes{line(8)};
};

// The driver pays 175 of 180 and the countdown runs out. While its end switches the acceptors off
// (the note validator's two bytes take a moment), a 10-dollar coin the changer was taking comes
// in: it is credited, the payment is paid in full and reported as such, and the 5 above the fee is
// paid as its change, never reported paid and left unpaid.
TEST(ChangerPaymentStory, ACoinThatPaysTheFeeWhileTheCountdownsEndClosesGetsItsChange) {
    ChangerNoteSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?K7?30?停車費?180?0?1?0?0?t");
    site.advance(1500);
    for (int type : {2, 2, 2, 1, 1, 0}) {
        ASSERT_TRUE(site.changer->insert(type));
        site.advance(700);
    }
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "5");
    // The countdown's end has begun closing the payment and has not reported it yet.
    bool came = false;
    std::function<void()> probe = [&] {
        if (site.cash().CompletionUnderWay() && !site.cash().Timer9().enabled() &&
            !site.label("Lab_ID").tag().empty()) {
            came = true;
            // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
            site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
            return;
        }
        site.st.loop().scheduleIn(5, probe);
    };
    site.st.loop().scheduleIn(5, probe);
    site.advance(45000);
    ASSERT_TRUE(came);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.sent("AddInsertCoinLog").back(), "AddInsertCoinLog?K7?10?錢管?繳費1?OK");
    EXPECT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?K7?180?0?0?1?0?OK"}) << log;
    EXPECT_EQ(site.changer->amountPaid(), 5) << log;
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?0?5?0?5?K7?繳費1?OK"})
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "the payment left open";
}

// Two coins after the countdown ran out, the second taken while the first's message goes out:
// each is paid back whole (10, then 50), once each.
TEST(ChangerPaymentStory, TwoCoinsAfterTheCountdownRanOutArePaidBackOnceEach) {
    ChangerSite site;
    ASSERT_NO_FATAL_FAILURE(PayAndRunOut(site, 20));

    // 00 10 80 03 51 05 00: a 10-dollar coin into its tube; 00 10 80 03 52 05 00 a 50-dollar
    // coin a moment later.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    site.st.loop().scheduleIn(100, [&] {
        site.changer->sendRaw(std::string("\x00\x10\x80\x03\x52\x05\x00", 7));
    });
    site.advance(20000);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 60) << log;
    EXPECT_NE(log.find("coin after acceptance off, not credited: K9 10元"), std::string::npos) << log;
    EXPECT_NE(log.find("coin after acceptance off, not credited: K9 50元"), std::string::npos) << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.sent("AddCoinLog7000").size(), 2u)
        << testing::PrintToString(site.sent("AddCoinLog7000"));
}

// Fee 20 paid to the dollar with two 10-dollar coins: the deposit closes the payment and its
// report goes with nothing owed. A 10-dollar coin the changer takes before the completion has run
// is counted by the completion as its change and paid back once: never also written down as change
// not paid.
TEST(ChangerPaymentStory, ACoinBeforeTheCompletionOfAPaymentPaidToTheDollarIsItsChange) {
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?K8?30?停車費?20?0?1?0?0?t");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(1));
    site.advance(700);
    ASSERT_TRUE(site.changer->insert(1));
    for (int i = 0; i < 100 && site.sent("PayInfo?").empty(); ++i) site.advance(10);
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    ASSERT_TRUE(site.cash().Timer9().enabled()) << "the completion has not run yet";
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(12000);
    const std::string log = site.errorLog();
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.changer->amountPaid(), 10);
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?10?0?0?10?" + id + "?繳費1?OK"})
        << log;
    EXPECT_EQ(site.sent("AddInsertCoinLog").size(), 3u);
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "the payment left open";
}

// Fee 25 paid with one 50-dollar coin: the payment closes and the changer pays the 25 change.
// A 10-dollar coin it takes after the close is paid back once that payout has ended, whenever
// it comes: inside the second before the payout starts, during it, or seconds after. Nothing is
// written down as change not paid, and the first change is never lost.
struct LateCoinCase {
    const char* what;
    // The moment the late coin comes, once the 50-dollar coin went in.
    std::function<bool(ChangerSite&)> now;
};

class ChangerLateCoin : public testing::TestWithParam<LateCoinCase> {};

TEST_P(ChangerLateCoin, IsPaidBackAfterTheChange) {
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay(kStartPay);
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 200 && !GetParam().now(site); ++i) site.advance(50);
    ASSERT_TRUE(GetParam().now(site));
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(12000);
    const std::string log = site.errorLog();
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.changer->amountPaid(), 35);
    const auto reports = site.sent("AddCoinLog7000");
    ASSERT_EQ(reports.size(), 2u) << testing::PrintToString(reports) << log;
    EXPECT_EQ(reports[0], "AddCoinLog7000?0?20?5?0?25?" + id + "?繳費1?OK");
    EXPECT_EQ(reports[1], "AddCoinLog7000?0?10?0?0?10?" + id + "?繳費1?OK");
    EXPECT_EQ(site.sent("AddInsertCoinLog").back(), "AddInsertCoinLog?" + id + "?10?錢管?繳費1?OK");
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Story, ChangerLateCoin,
                         testing::Values(
                             LateCoinCase{"inside the second before the payout",
                                          [](ChangerSite& s) {
                                              return s.cash().Timer21().enabled();
                                          }},
                             LateCoinCase{"during the payout",
                                          [](ChangerSite& s) { return !s.payouts().empty(); }},
                             LateCoinCase{"after the payout",
                                          [](ChangerSite& s) {
                                              return !s.sent("AddCoinLog7000").empty();
                                          }}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Fee 50 paid with one 50-dollar coin: the coin closes the payment itself and its report goes
// before the completion runs. A 10-dollar coin the changer takes in between is in the captions the
// completion works the change out from: it is paid as that completion's change, once, and never
// also written down as change not paid.
TEST(ChangerPaymentStory, ACoinBetweenTheReportAndTheCompletionIsPaidOnceAsItsChange) {
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?1234?125?停車費?50?0?1?0?0?2026/01/01 06:00:00");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 200 && !(site.cash().Timer9().enabled() && !site.sent("PayInfo?").empty());
         ++i)
        site.advance(20);
    ASSERT_TRUE(site.cash().Timer9().enabled());
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(12000);
    const std::string log = site.errorLog();
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.changer->amountPaid(), 10);
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?10?0?0?10?" + id + "?繳費1?OK"});
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "");
}

// Fee 50 paid to the dollar with one 50-dollar coin: the coin closes and reports the payment, and
// the completion begins by switching the acceptors off. A 10-dollar coin the changer reports in
// that wait is in the captions the completion then works its change out from: it is paid once, as
// that change, never also paid back a second time as money after the change.
TEST(ChangerPaymentStory, ACoinInTheCompletionsAcceptorsOffWaitIsPaidOnceAsItsChange) {
    ChangerNoteSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?1234?125?停車費?50?0?1?0?0?2026/01/01 06:00:00");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    // The completion's tick has come (its timer off again) and it has not handed the change on.
    bool set = false, came = false;
    std::function<void()> probe = [&] {
        set = set || site.cash().Timer9().enabled();
        if (set && !site.cash().Timer9().enabled() && !site.cash().Timer21().enabled() &&
            site.cash().CompletionUnderWay()) {
            came = true;
            // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
            site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
            return;
        }
        site.st.loop().scheduleIn(5, probe);
    };
    site.st.loop().scheduleIn(5, probe);
    site.advance(15000);
    ASSERT_TRUE(came);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 10) << log;
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?10?0?0?10?" + id + "?繳費1?OK"})
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "the payment left open";
}

// The same coin while the car park never answers the report: the report is filed and replayed,
// and its stored form carries everything the payment took, the coin paid back as change too, as
// the change report does.
TEST(ChangerPaymentStory, ACoinBetweenAnUnansweredReportAndTheCompletionIsInItsStoredForm) {
    ChangerSite site;
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?1234?125?停車費?50?0?1?0?0?2026/01/01 06:00:00");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 200 && !(site.cash().Timer9().enabled() && !site.sent("PayInfo?").empty());
         ++i)
        site.advance(20);
    ASSERT_TRUE(site.cash().Timer9().enabled());
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(12000);
    EXPECT_EQ(site.changer->amountPaid(), 10);
    EXPECT_EQ(site.sent("PayInfo?").front(), "PayInfo?" + id + "?50?0?0?1?0?OK");
    for (int i = 0; i < 300 && site.sent("PayInfo2?").empty(); ++i) site.advance(1000);
    const std::string log = site.errorLog();
    const auto replayed = site.sent("PayInfo2?");
    ASSERT_FALSE(replayed.empty()) << log;
    for (const auto& r : replayed) EXPECT_EQ(r, "PayInfo2?" + id + "?60?0?0?0?0?OK") << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
}

// The last coin closes the payment itself while the link is down, and a return to idle comes
// while its report waits for the link. The payment keeps the screen for its completion, which pays
// the change owed.
TEST(ChangerPaymentStory, AReturnToIdleDuringTheClosingCoinsReportLeavesTheChangeToBePaid) {
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?1234?125?停車費?45?0?1?0?0?2026/01/01 06:00:00");
    site.st->state().gIsPaying = false;  // the car park never greeted the driver
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    // Once the report has claimed the payment, before the completion is set, a message of the
    // car park's on the screen returns it to idle.
    bool returned = false;
    std::function<void()> probe = [&] {
        if (site.label("Lab_ID").tag().empty() && site.label("Lab_NeedPay").caption() == "0" &&
            !site.cash().Timer9().enabled()) {
            returned = true;
            site.st->ui().SetTimer_ReSetInterval(50);
            site.st->ui().Timer_ReSet().setEnabled(true);
            return;
        }
        site.st.loop().scheduleIn(10, probe);
    };
    site.st.loop().scheduleIn(10, probe);
    // The link is down: the report waits for it.
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.st->server().Winsock1().close();
    ASSERT_TRUE(site.changer->insert(2));
    site.advance(15000);
    ASSERT_TRUE(returned);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 5) << log;
    EXPECT_NE(log.find("not sent, link down: AddCoinLog7000?0?0?5?0?5?" + id + "?"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "");
}

}  // namespace
}  // namespace ps::test
