// Story: the server answers a fee query with "StartPay"; the station fills the payment captions,
// starts the countdown, switches the acceptors on and asks the hoppers whether they can pay
// change. A message that cannot be taken changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"
#include "support/case_name.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

const std::string kOn = std::string("\x02") + "91\x03";

TEST(StartPayOpensPayment, FillsTheCaptionsAndSwitchesAcceptanceOn) {
    CashSite site;
    for (int port : {1, 2, 3}) site.line(port).clearWrites();
    const DateTime fee = site.st.loop().now();
    site.startPay("StartPay?P77?61?停車費?40?10?1?0?0?2026/01/01 07:00:00");

    EXPECT_EQ(site.label("Lab_ID").caption(), "P77");
    EXPECT_EQ(site.label("Lab_ID").tag(), "P77");
    EXPECT_EQ(site.label("Lab_Mode").caption(), "停車費");
    EXPECT_EQ(site.label("Lab_NeedPay2").caption(), "40");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "10");
    EXPECT_EQ(site.label("Lab_Pay").tag(), "10");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "30");
    EXPECT_EQ(site.label("Lab_LogInTH").caption(), "1");
    EXPECT_EQ(site.label("Lab_LogInT").caption(), "1");
    EXPECT_EQ(site.label("Lab_Rebate").caption(), "");
    EXPECT_EQ(site.label("Label36").caption(), "正常");

    auto& st = site.station().state();
    EXPECT_TRUE(site.cash().Timer2().enabled());
    EXPECT_EQ(st.gCoinTimeLeft, 30);
    EXPECT_TRUE(st.Lock);
    EXPECT_TRUE(st.gPaySession);
    EXPECT_FALSE(site.cash().mCoinStop);
    EXPECT_EQ(st.gPayCode, "P77");
    EXPECT_EQ(st.gLogInTime, "2026/01/01 07:00:00");
    EXPECT_EQ(st.gLogInDate, fee.plusSeconds(-61 * 60));
    for (int port : {1, 2, 3}) EXPECT_EQ(site.line(port).written(), kOn) << "COM" << port;
    EXPECT_TRUE(site.coin10->accepting());
    EXPECT_TRUE(site.coin50->accepting());
}

// The examples of the fee reply: minutes into hours, the fee by mode, the rebate text.
struct CaptionCase {
    std::string message;
    std::string label;
    std::string caption;
};

void PrintTo(const CaptionCase& c, std::ostream* os) {
    *os << c.label << " " << c.caption;
}

// The caption and the message, its kind of fee and its item in words.
std::string CaptionCaseName(const ::testing::TestParamInfo<CaptionCase>& info) {
    std::string message = info.param.message;
    for (const auto& [word, name] : {std::pair{"停車費", "parking"},
                                     {"特殊制", "special"},
                                     {"費用制", "fee_mode"},
                                     {"洗車", "car_wash"}})
        if (const size_t at = message.find(word); at != std::string::npos)
            message.replace(at, std::string_view(word).size(), name);
    return CaseName(info.param.label + "_" + message);
}

class StartPayCaptions : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(StartPayCaptions, ShowsWhatTheServerSent) {
    CashSite site({.hopper5Fitted = false});
    site.startPay(GetParam().message);
    EXPECT_EQ(site.label(GetParam().label.c_str()).caption(), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, StartPayCaptions,
    ::testing::Values(CaptionCase{"StartPay?A?125?停車費?30?0?1?0?0?t", "Lab_LogInTH", "2"},
                      CaptionCase{"StartPay?A?125?停車費?30?0?1?0?0?t", "Lab_LogInT", "5"},
                      CaptionCase{"StartPay?A?125?特殊制?30?0?1?0?0?t", "Lab_LogInTH", "---"},
                      CaptionCase{"StartPay?A?125?特殊制?30?0?1?0?0?t", "Lab_LogInT", "---"},
                      CaptionCase{"StartPay?A?5?特殊制?0150?50?1?0?0?t", "Lab_NeedPay2", "150"},
                      CaptionCase{"StartPay?A?5?停車費?0150?50?1?0?0?t", "Lab_NeedPay2", "0150"},
                      CaptionCase{"StartPay?A?5?費用制?0150?50?1?0?0?t?洗車", "Lab_NeedPay2",
                                  "0150"},
                      CaptionCase{"StartPay?A?5?特殊制?0150?50?1?0?0?t", "Lab_NeedPay", "100"},
                      CaptionCase{"StartPay?A?5?停車費?0150?50?1?0?0?t", "Lab_NeedPay", "100"},
                      CaptionCase{"StartPay?A?5?停車費?150?200?1?0?0?t", "Lab_NeedPay", "-50"},
                      CaptionCase{"StartPay?A?5?停車費?30?0?1.0?0?0?t", "Lab_Rebate", ""},
                      CaptionCase{"StartPay?A?5?停車費?30?0?0.9?0?0?t", "Lab_Rebate", "9折優惠"},
                      CaptionCase{"StartPay?A?5?停車費?30?0?0.85?0?0?t", "Lab_Rebate", "8.5折優惠"},
                      CaptionCase{"StartPay?A?5?停車費?30?0?1?2.0?30x?t", "Lab_Discount", "2"},
                      CaptionCase{"StartPay?A?5?停車費?30?0?1?2.0?30x?t", "Label74", "30"}),
    CaptionCaseName);

TEST(StartPayOpensPayment, FeeItemOnlyInFeeMode) {
    CashSite site({.hopper5Fitted = false});
    site.startPay("StartPay?A?5?費用制?100?0?1?0?0?t?洗車");
    EXPECT_EQ(site.label("Label8").tag(), "洗車");
    site.label("Lab_ID").setTag("");  // reported
    site.startPay("StartPay?B?5?停車費?100?0?1?0?0?t?洗車");
    EXPECT_EQ(site.label("Label8").tag(), "");
}

// Messages that cannot be taken leave no half-open payment: no caption, countdown or acceptor.
TEST(StartPayOpensPayment, RefusedMessagesChangeNothing) {
    for (const std::string& message : std::vector<std::string>{
             "StartPay?A?5?費用制?100?0?1?0?0?t", "StartPay?A?5?停車費?100?0??0?0?t",
             "StartPay?A?abc?停車費?100?0?1?0?0?t", "StartPay?A?5?停車費?100?0?x?0?0?t",
             "StartPay?A?5?停車費?100", std::string("StartPay?\x01\x02?5?停車費?100?0?1?0?0?t"),
             "StartPay??5?停車費?100?0?1?0?0?t",
             // A fee the station cannot pay change against: below 0, beyond whole dollars in
             // 32 bits, not written in digits.
             "StartPay?A?5?停車費?-30?0?1?0?0?t", "StartPay?A?5?停車費?-1000?0?1?0?0?t",
             "StartPay?A?5?停車費?2147483648?0?1?0?0?t", "StartPay?A?5?停車費?3000000000?0?1?0?0?t",
             "StartPay?A?5?停車費?abc?0?1?0?0?t", "StartPay?A?5?停車費?1e2?0?1?0?0?t",
             "StartPay?A?5?停車費??0?1?0?0?t", "StartPay?A?5?停車費?30.5?0?1?0?0?t",
             "StartPay?A?5?停車費? 30?0?1?0?0?t"}) {
        SCOPED_TRACE(message);
        CashSite site({.hopper5Fitted = false});
        site.line(1).clearWrites();
        site.startPay(message);
        EXPECT_EQ(site.label("Lab_ID").caption(), "");
        EXPECT_EQ(site.label("Lab_NeedPay").caption(), "");
        EXPECT_FALSE(site.cash().Timer2().enabled());
        EXPECT_FALSE(site.station().state().gPaySession);
        EXPECT_TRUE(site.line(1).writes().empty());
        EXPECT_FALSE(site.coin10->accepting());
        EXPECT_FALSE(site.coin50->accepting());
        EXPECT_NE(site.errorLog().find("StartPay refused"), std::string::npos);
    }
}

// A fee of 0 (nothing due) and the largest fee are fees like any other: the payment opens.
TEST(StartPayOpensPayment, TakesEveryWholeFeeFromZeroToTheLargest) {
    for (const std::string fee : {"0", "0150", "2147483647"}) {
        SCOPED_TRACE(fee);
        CashSite site({.hopper5Fitted = false});
        site.startPay("StartPay?A?5?停車費?" + fee + "?0?1?0?0?t");
        EXPECT_EQ(site.label("Lab_ID").caption(), "A");
        EXPECT_EQ(site.label("Lab_NeedPay2").caption(), fee);
        EXPECT_TRUE(site.coin50->accepting());
        EXPECT_EQ(site.errorLog(), "");
    }
}

// A pay code whose bytes are not Big5 could only come back to the car park changed: it is
// refused as it arrives, with a line that says why, and nothing opens.
TEST(StartPayOpensPayment, APayCodeNotInBig5IsRefused) {
    CashSite site({.hopper5Fitted = false});
    site.server.sendBytes("StartPay?\xFF@\xA4@Z?61?" + Utf8ToBig5("停車費").bytes +
                          "?30?0?1?0?0?t?OK");
    site.advance(200);
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_FALSE(site.station().state().gPaySession);
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_NE(site.errorLog().find("StartPay refused, pay code with bytes that are no Big5 "
                                   "character"),
              std::string::npos)
        << site.errorLog();
}

// A pay code the open payment cannot carry whole (control bytes) is refused with a readable log
// line; an unusual one it can carry reads back from PayOpen after a kill, so the restart reports
// the payment under its own code.
TEST(StartPayOpensPayment, APayCodeSurvivesAKillOrIsRefused) {
    {
        CashSite site({.hopper5Fitted = false});
        site.startPay(std::string("StartPay?\x01\x02?5?停車費?100?0?1?0?0?t"));
        EXPECT_EQ(site.label("Lab_ID").caption(), "");
        EXPECT_NE(site.errorLog().find("pay code empty or with control characters: "
                                       "\"StartPay?\\x01\\x02?5?"),
                  std::string::npos)
            << site.errorLog();
    }
    const std::string code = "車位 A-1/#";
    std::string left;
    {
        CashSite site({.hopper5Fitted = false});
        site.startPay("StartPay?" + code + "?5?停車費?100?0?1?0?0?t");
        site.coin10->insert(1);
        site.advance(1000);
        left = ReadBig5(site.st.dir.path() / "PayOpen");  // what a kill would leave
    }
    ASSERT_FALSE(left.empty());
    CashSiteOptions o;
    o.beforeStart = [&](const std::filesystem::path& home) { WriteBig5(home / "PayOpen", left); };
    CashSite restarted(o);
    EXPECT_EQ(restarted.errorLog().find("PayOpen unreadable"), std::string::npos);
    // Taken back under its own code, and reported under it when its countdown ends.
    EXPECT_NE(restarted.errorLog().find("payment still taking money, taken back: " + code +
                                        " fee 100 paid 10"),
              std::string::npos)
        << restarted.errorLog();
    EXPECT_EQ(restarted.label("Lab_ID").caption(), code);
    restarted.advance(35000);
    EXPECT_EQ(restarted.sent("PayInfo?"),
              std::vector<std::string>{"PayInfo?" + code + "?10?1?0?1?0?OK"});
    EXPECT_EQ(ReadBig5(restarted.st.dir.path() / "PayOpen"), "") << "a payment left open";
}

TEST(StartPayOpensPayment, KeepsAnOpenPaymentWithMoneyInUntilItIsReported) {
    CashSite site({.hopper5Fitted = false});
    site.startPay("StartPay?A1?5?停車費?100?0?1?0?0?t");
    site.coin10->insert(2);
    site.advance(2000);
    ASSERT_EQ(site.label("Lab_Pay").caption(), "20");

    site.startPay("StartPay?B2?5?停車費?60?0?1?0?0?t");
    EXPECT_EQ(site.label("Lab_ID").caption(), "A1");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "20");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "80");
    EXPECT_NE(site.errorLog().find("A1 has money in that is not reported"), std::string::npos);

    // Once the payment is reported, a new fee (a discount re-query) is taken as it comes.
    site.label("Lab_ID").setTag("");
    site.startPay("StartPay?A1?5?停車費?100?20?1?1?0?t");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "20");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "80");
    EXPECT_EQ(site.label("Lab_Discount").caption(), "1");
}

TEST(StartPayOpensPayment, StartsTheRecorderWithoutAShell) {
    CashSite site({.hopper5Fitted = false, .extraIni = "EnPayRecord=1\n"});
    const auto video = site.st.dir.path() / "PayVideo" / "Video";
    std::filesystem::create_directories(video);
    std::ofstream(video / "stop.txt") << "stop";
    // The site's recorder (root's, as the test is).
    std::ofstream(site.st.dir.path() / "StartSR.vbs") << "#!/bin/sh\n";

    site.startPay("StartPay?AB-12_x?5?停車費?30?0?1?0?0?t");
    EXPECT_FALSE(std::filesystem::exists(video / "stop.txt"));
    const auto& starts = site.st.platform.launcher().starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, (site.st.dir.path() / "StartSR.vbs").string());
    EXPECT_EQ(starts[0].args, std::vector<std::string>{"AB-12_x"});

    // A pay code that could be read as more than a name is not passed on.
    site.label("Lab_ID").setTag("");
    site.startPay("StartPay?x;rm -rf /?5?停車費?30?0?1?0?0?t");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_TRUE(starts[1].args.empty());
}

TEST(StartPayOpensPayment, AFailingRecorderNeverStopsThePayment) {
    CashSite site({.hopper5Fitted = false, .extraIni = "EnPayRecord=1\n"});
    site.st.platform.launcher().setFail(true);
    std::ofstream(site.st.dir.path() / "StartSR.vbs") << "#!/bin/sh\n";
    site.line(1).clearWrites();
    site.startPay("StartPay?A9?5?停車費?30?0?1?0?0?t");
    EXPECT_TRUE(site.cash().Timer2().enabled());
    EXPECT_EQ(site.line(1).written(), kOn);
    EXPECT_NE(site.errorLog().find("recorder not started"), std::string::npos);
}

}  // namespace
}  // namespace ps::test
