// Stories of the token acceptor: in money mode each token takes its worth off the fee and is
// reported once per token; in hours mode a token grants free hours, reported as a discount, and
// the fee is asked for again. The coin acceptor simulator plays the acceptor: its reports have
// the same form.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>

#include "cash/token_acceptor.h"
#include "sim/coin_acceptor_sim.h"
#include "sim/note_validator_sim.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"

namespace ps::test {
namespace {

struct TokenSite {
    CashSite site;
    sim::CoinAcceptor tokens;

    explicit TokenSite(const std::string& ini, std::vector<int> ports = {13})
        : site({.hopper5Fitted = false,
                .extraIni = "CoinCom4=13\n" + ini,
                .extraPorts = std::move(ports)}),
          tokens(site.line(13), site.st.loop(), 1) {}
    void open(const std::string& id, int fee) {
        site.startPay("StartPay?" + id + "?5?停車費?" + std::to_string(fee) + "?0?1?0?0?t");
        site.advance(1500);
    }
};

const std::string kMoney = "TokenMode=1\nTokenMoney=10\nTokenMaxMoney=10\n";
const std::string kHours = "TokenMode=0\nTokenHour=2\nTokenMaxHour=4\n";

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(TokenAcceptorStory, MoneyModeTakesTheTokenOffTheFeeAndClosesAtTheCap) {
    TokenSite t(kMoney);
    auto& site = t.site;
    t.open("T1", 100);
    ASSERT_TRUE(t.tokens.accepting());
    ASSERT_EQ(t.tokens.insert(1), 1);
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_NeedPay2").caption(), "90");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "90");
    EXPECT_EQ(site.label("Label74").caption(), "10");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0");
    EXPECT_FALSE(t.tokens.accepting());  // the cap is reached
    EXPECT_EQ(site.sent("AddTokenMoneyLog"), std::vector<std::string>{"AddTokenMoneyLog?T1?10?OK"});
    EXPECT_TRUE(site.cash().Timer2().enabled());
}

// A report of three tokens: the server hears of each one.
TEST(TokenAcceptorStory, MoneyModeReportsEveryToken) {
    TokenSite t("TokenMode=1\nTokenMoney=10\nTokenMaxMoney=50\n");
    auto& site = t.site;
    t.open("T3", 25);
    ASSERT_EQ(t.tokens.insert(3), 3);
    site.advance(1000);
    EXPECT_EQ(site.sent("AddTokenMoneyLog"),
              std::vector<std::string>(3, "AddTokenMoneyLog?T3?10?OK"));
    EXPECT_EQ(site.label("Label74").caption(), "30");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "0");  // not below 0
    site.settle();
    site.advance(2000);
    EXPECT_EQ(site.sent("PayInfo?").size(), 1u);
}

// In the hardware test a token is shown as a ten-dollar coin, whatever it is worth in a payment,
// and renews the test's 20 seconds; nothing is credited or reported.
TEST(TokenAcceptorStory, MoneyModeHardwareTestShowsTenDollarsATokenAndCreditsNothing) {
    TokenSite t("TokenMode=1\nTokenMoney=30\nTokenMaxMoney=90\n");
    auto& site = t.site;
    site.cash().StartHardwareTest();
    site.advance(16000);
    ASSERT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 4");
    ASSERT_TRUE(t.tokens.accepting());
    ASSERT_EQ(t.tokens.insert(2), 2);
    site.advance(1000);
    EXPECT_EQ(site.label("Label1").caption(), "20");
    EXPECT_EQ(site.label("Lab_Title").caption(), "硬體測試模式 19");
    EXPECT_EQ(site.label("Label74").caption(), "");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "");
    EXPECT_TRUE(site.sent("AddTokenMoneyLog").empty());
    EXPECT_TRUE(t.tokens.accepting());
    EXPECT_FALSE(site.cash().Timer9().enabled());
}

TEST(TokenAcceptorStory, HoursModeGrantsHoursAndAsksForTheFeeAgain) {
    TokenSite t(kHours);
    auto& site = t.site;
    auto& loop = site.st.loop();
    int64_t discountAt = -1, queryAt = -1;
    site.server.on("PayInfo3", [&](const auto&) {
        if (discountAt < 0) discountAt = loop.monotonicMs();
        return std::vector<std::string>{"RePayInfo2?OK"};
    });
    site.server.on("PayMoney", [&](const auto&) {
        queryAt = loop.monotonicMs();
        return std::vector<std::string>{"StartPay?H1?125?停車費?60?0?1?2?0?t"};
    });
    t.open("H1", 100);
    ASSERT_EQ(t.tokens.insert(1), 1);
    site.advance(3000);
    EXPECT_EQ(site.label("Lab_Message").caption(), "成功折抵 2小時");
    // (The report's watchdog may send it a second time; the handler made it once.)
    const auto discount = site.sent("PayInfo3?");
    ASSERT_FALSE(discount.empty());
    EXPECT_NE(discount[0].find("?2?代幣?0?"), std::string::npos) << discount[0];
    EXPECT_EQ(site.sent("PayMoney"), std::vector<std::string>{"PayMoney?H1?1?OK"});
    // The discount report waits a second for its answer; the query goes 1.2 s after it.
    EXPECT_GE(queryAt - discountAt, 2200);
    EXPECT_LT(queryAt - discountAt, 2600);
    // Every fitted acceptor was switched off, and the new payment switched them on again.
    const std::string off = std::string("\x02") + "92\x03";
    for (int port : {1, 2, 3, 13}) {
        const auto& w = site.line(port).writes();
        EXPECT_NE(std::find(w.begin(), w.end(), off), w.end()) << "COM" << port;
    }
    // The new fee opens a payment that the 8-s clearing of the message does not end.
    site.advance(9000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "H1");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "60");
    EXPECT_TRUE(site.cash().Timer2().enabled());
}

// Two tokens in one report: one grant for the payment, the other written down, none lost.
TEST(TokenAcceptorStory, HoursModeTwoTokensInOneReportGrantOnceAndWriteTheOtherDown) {
    TokenSite t(kHours);
    auto& site = t.site;
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    t.open("H2", 100);
    site.line(13).send("CA2\r");
    site.advance(4000);
    std::set<std::string> reports;
    for (const auto& m : site.sent("PayInfo3?")) reports.insert(m);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(site.sent("PayMoney").size(), 1u);
    EXPECT_EQ(Count(site.errorLog(),
                    "not counted (one hours' grant per report, more tokens in it): H2 1 token(s)"),
              1)
        << site.errorLog();
}

// The next car's fee comes just after a token's discount report: it waits until the token's
// payment has its fee asked again. Opened in the grant's waits, it took the token this driver
// had on its way at the close as its own hours, and the query went out over it.
TEST(TokenAcceptorStory, HoursGrantHoldsTheNextFeeUntilItsQueryIsOut) {
    TokenSite t(kHours);
    auto& site = t.site;
    site.server.on("PayInfo3", [](const auto&) {
        return std::vector<std::string>{"RePayInfo2?OK", "StartPay?N2?5?停車費?80?0?1?0?0?t"};
    });
    std::string shownAtQuery;
    site.server.on("PayMoney", [&](const auto&) {
        shownAtQuery = site.label("Lab_ID").caption();
        return std::vector<std::string>{};
    });
    // A slow acceptor's token reported in the grant's waits, after the next fee came.
    t.tokens.setCheckMs(400);
    bool tokenOnItsWay = false;
    t.tokens.onAccepting([&](bool on) {
        if (!on && !tokenOnItsWay) tokenOnItsWay = t.tokens.tookOnItsWay(400);
    });
    t.open("G1", 100);
    site.line(13).send("CA1\r");
    site.advance(5000);
    ASSERT_TRUE(tokenOnItsWay);
    EXPECT_EQ(site.sent("PayMoney"), std::vector<std::string>{"PayMoney?G1?1?OK"});
    EXPECT_EQ(shownAtQuery, "G1");
    for (const auto& m : site.sent("PayInfo3?")) EXPECT_TRUE(m.starts_with("PayInfo3?G1?")) << m;
    EXPECT_EQ(Count(site.errorLog(), "token after acceptance off, not counted: G1 1 token(s)"), 1)
        << site.errorLog();
    // The next car's fee once the query is out.
    EXPECT_EQ(site.label("Lab_ID").caption(), "N2");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "80");
}

// A token right after a coin waits out the hold-off, then counts.
TEST(TokenAcceptorStory, HoursModeTokenAfterACoinCountsOnceTheHoldOffIsOver) {
    TokenSite t(kHours);
    auto& site = t.site;
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    t.open("W1", 100);
    site.coin10->insert(1);
    site.advance(300);
    ASSERT_GT(site.station().state().gCoinHoldOff, 0);
    ASSERT_EQ(t.tokens.insert(1), 1);
    site.advance(500);
    EXPECT_TRUE(site.sent("PayInfo3?").empty());
    site.advance(5000);
    EXPECT_FALSE(site.sent("PayInfo3?").empty());
    EXPECT_EQ(site.label("Lab_Message").caption(), "成功折抵 2小時");
}

// A token that waited out the hold-off grants its hours with the discount report; a station
// killed in that report's waits starts on a journal that holds the report and no token still
// waiting: the token is the hours granted, never written down as well.
TEST(TokenAcceptorStory, HeldHoursTokenKilledAfterItsReportIsNotWrittenDownToo) {
    TokenSite t(kHours);
    auto& site = t.site;
    TempDir disk;
    const std::filesystem::path image = disk.path() / "image";
    // Killed as the car park takes the report: the grant's waits are still to come.
    bool killed = false;
    site.server.on("PayInfo3", [&](const auto&) {
        if (!killed) CopyDiskImage(site.station().home(), image);
        killed = true;
        return std::vector<std::string>{"RePayInfo?0?15?X?OK"};
    });
    t.open("K1", 100);
    ASSERT_EQ(site.coin10->insert(1), 1);
    site.advance(300);
    ASSERT_EQ(t.tokens.insert(1), 1);
    site.advance(500);
    ASSERT_TRUE(site.cash().tokenAcceptor().Timer_TokenHold().enabled());
    site.advance(6000);
    ASSERT_TRUE(killed) << "the hours were never granted";
    CutOffKilled(site.st);
    site.advance(1000);
    RestartOnImage(site.st, image);
    site.advance(5000);
    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(errors.find("not counted"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("MSComm13.hold"), std::string::npos) << errors;
}

// An hours token outside the hold-off, its grant cut short by a kill: granted once, by its
// report out live or by the grant made again for its payment taken back, or written down once
// where its report could not go live and its fee was not yet asked again; never both, never
// neither.
struct CutGrantCase {
    const char* story;
    bool linkDown;  // the link is down from before the token until the kill
    // The single-byte note validator is fitted: the acceptors' off waits for its second byte.
    bool ictNotes;
    enum class Kill { InTheClose, ReportStored, ReportLive } kill;
    int reports;      // distinct discount reports the car park gets
    int asked;        // fee queries it gets
    int writtenDown;  // lines that write the token down
};

void PrintTo(const CutGrantCase& c, std::ostream* os) {
    *os << c.story;
}

class HoursTokenGrantKilled : public testing::TestWithParam<CutGrantCase> {};

TEST_P(HoursTokenGrantKilled, IsGrantedOnceOrWrittenDownOnce) {
    const CutGrantCase& c = GetParam();
    TokenSite t(c.ictNotes ? kHours + "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n" : kHours,
                c.ictNotes ? std::vector<int>{13, 8} : std::vector<int>{13});
    auto& site = t.site;
    auto& loop = site.st.loop();
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    site.server.on("PayMoney", [](const auto&) {
        return std::vector<std::string>{"StartPay?G1?125?停車費?60?0?1?2?0?t"};
    });
    TempDir disk;
    const auto image = disk.path() / "image";
    t.open("G1", 100);
    ASSERT_EQ(site.coin10->insert(1), 1);
    site.advance(5000);
    ASSERT_EQ(site.station().state().gCoinHoldOff, 0);
    if (c.linkDown) {
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        site.server.dropConnections();
        site.advance(1000);
    }
    bool tokenIn = false, killed = false;
    loop.afterEachEvent([&] {
        if (!tokenIn || killed) return;
        const bool now = [&] {
            switch (c.kill) {
                case CutGrantCase::Kill::InTheClose:
                    return site.cash().mCoinStop && site.sent("PayInfo").empty();
                case CutGrantCase::Kill::ReportStored:
                    return site.label("Lab_ID").tag().empty();
                case CutGrantCase::Kill::ReportLive:
                    return !site.sent("PayInfo3").empty();
            }
            return false;
        }();
        if (!now) return;
        killed = true;
        CopyDiskImage(site.station().home(), image);
        CutOffKilled(site.st);
    });
    ASSERT_EQ(t.tokens.insert(1), 1);
    tokenIn = true;
    site.advance(10000);
    loop.afterEachEvent({});
    ASSERT_TRUE(killed) << site.errorLog();
    ASSERT_TRUE(site.sent("PayMoney").empty()) << "killed after the fee was asked again";
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, loop.now()));
    SCOPED_TRACE(errors);
    const auto reports = site.sent("PayInfo3");
    EXPECT_EQ(std::set<std::string>(reports.begin(), reports.end()).size(),
              static_cast<size_t>(c.reports));
    EXPECT_EQ(static_cast<int>(site.sent("PayMoney").size()), c.asked);
    EXPECT_EQ(Count(errors, "PayMoney?"), 0) << "a fee query written down";
    EXPECT_EQ(Count(errors, "not counted"), c.writtenDown);
    EXPECT_EQ(Count(errors, "token not counted (a stop cut its hours' grant short): G1 1 token(s)"),
              c.writtenDown);
}

INSTANTIATE_TEST_SUITE_P(
    Kills, HoursTokenGrantKilled,
    testing::Values(
        // The payment still takes money: taken back, the grant is made again for it.
        CutGrantCase{"killed as the acceptors go off for the grant", false, true,
                     CutGrantCase::Kill::InTheClose, 1, 1, 0},
        // Stored, the report carries the cash and not the hours.
        CutGrantCase{"killed with its report stored and the link down", true, false,
                     CutGrantCase::Kill::ReportStored, 0, 0, 1},
        CutGrantCase{"killed after its report went out live", false, false,
                     CutGrantCase::Kill::ReportLive, 1, 0, 0}),
    [](const auto& info) { return CaseName(info.param.story); });

// A money token on its way as the acceptors go off before the return to idle wipes a payment
// whose countdown ended with nothing paid is credited to it: the payment is then ended and
// reported as one that holds money, never wiped with its journal left open.
TEST(TokenAcceptorStory, MoneyTokenAsThePaymentIsWipedIsReportedWithIt) {
    TokenSite t("TokenMode=1\nTokenMoney=10\nTokenMaxMoney=30\n");
    auto& site = t.site;
    t.open("V1", 20);
    // Not greeted: its countdown's end leaves it on the screen, nothing paid, for the wipe.
    site.station().state().gIsPaying = false;
    ASSERT_TRUE(t.tokens.accepting());
    bool onItsWay = false;
    t.tokens.onAccepting([&](bool on) {
        if (!on && !onItsWay) onItsWay = t.tokens.tookOnItsWay(30);
    });
    for (int i = 0; i < 3000 && !onItsWay; ++i) site.advance(100);
    ASSERT_TRUE(onItsWay) << "the acceptor was never switched off";
    site.advance(60000);
    EXPECT_EQ(site.sent("AddTokenMoneyLog?"), std::vector<std::string>{"AddTokenMoneyLog?V1?10?OK"})
        << site.errorLog();
    const auto reports = site.sent("PayInfo?V1?");
    ASSERT_FALSE(reports.empty()) << site.errorLog();
    EXPECT_TRUE(reports[0].starts_with("PayInfo?V1?0?")) << reports[0];
    EXPECT_EQ(ReadBig5(site.station().home() / "PayOpen"), "") << site.errorLog();
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
}

// A token that waits out the hold-off after a coin counts only for the payment it came in for:
// when the coin has paid the fee, the token counts nothing and is written down, the next car's
// fee in the hold-off included; a second token while one waits counts nothing either.
struct HeldTokenCase {
    const char* story;
    int fee;
    int tokens;               // dropped 700 ms after the coin, 200 ms apart
    int coinsAfter;           // 10-dollar coins dropped just after the tokens
    const char* nextFee;      // the next car's fee, 1.4 s after the coin ("": none)
    bool granted;             // free hours went to the payment the token came in for
    const char* writtenDown;  // the error log's line ("": none)
};

void PrintTo(const HeldTokenCase& c, std::ostream* os) {
    *os << c.story;
}

class HeldHoursToken : public testing::TestWithParam<HeldTokenCase> {};

TEST_P(HeldHoursToken, CountsOnlyForThePaymentItCameIn) {
    const auto& c = GetParam();
    TokenSite t(kHours);
    auto& site = t.site;
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    t.open("A1", c.fee);
    site.coin10->insert(1);
    site.advance(700);
    ASSERT_GT(site.station().state().gCoinHoldOff, 0);
    for (int i = 0; i < c.tokens; ++i) {
        ASSERT_EQ(t.tokens.insert(1), 1);
        site.advance(200);
    }
    if (c.coinsAfter > 0) {
        ASSERT_EQ(site.coin10->insert(c.coinsAfter), c.coinsAfter);
    }
    site.advance(700 - 200 * c.tokens);
    if (*c.nextFee) site.server.send(c.nextFee);
    site.advance(8000);

    const auto discounts = site.sent("PayInfo3?");
    if (c.granted) {
        ASSERT_FALSE(discounts.empty());
        EXPECT_TRUE(discounts[0].starts_with("PayInfo3?A1?")) << discounts[0];
        EXPECT_EQ(site.sent("PayMoney"), std::vector<std::string>{"PayMoney?A1?1?OK"});
    } else {
        EXPECT_TRUE(discounts.empty()) << discounts[0];
        EXPECT_TRUE(site.sent("PayMoney").empty());
    }
    const std::string log = site.errorLog();
    if (*c.writtenDown) {
        EXPECT_NE(log.find(c.writtenDown), std::string::npos) << log;
        size_t lines = 0;
        for (size_t at = log.find("MSComm13_OnComm token"); at != std::string::npos;
             at = log.find("MSComm13_OnComm token", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << "the token written down once\n" << log;
    } else {
        EXPECT_EQ(log.find("token in the coin hold-off"), std::string::npos) << log;
    }
    if (*c.nextFee) {
        // The next car's payment stands as its fee opened it, taking money.
        EXPECT_EQ(site.label("Lab_ID").caption(), "B2");
        EXPECT_EQ(site.label("Lab_NeedPay").caption(), "60");
        EXPECT_TRUE(site.cash().Timer2().enabled());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stories, HeldHoursToken,
    testing::Values(
        HeldTokenCase{"the coin pays the fee and the next fee comes in the hold-off", 10, 1, 0,
                      "StartPay?B2?5?停車費?60?0?1?0?0?t?OK", false,
                      "token taken with no fee to discount, not counted: A1 1 token(s)"},
        HeldTokenCase{"the coin pays the fee and nothing follows", 10, 1, 0, "", false,
                      "token taken with no fee to discount, not counted: A1 1 token(s)"},
        HeldTokenCase{"a coin after the token pays the fee and its payment ends", 20, 1, 1, "",
                      false, "not counted (its payment ended in the hold-off): A1 1 token(s)"},
        HeldTokenCase{"the payment is still open at the end of the hold-off", 100, 1, 0, "", true,
                      ""},
        HeldTokenCase{"a second token while one waits", 100, 2, 0, "", true,
                      "not counted (another token already waits): A1 1 token(s)"}),
    [](const auto& info) { return CaseName(info.param.story); });

// Tokens that pay the fee are money of the payment like coins: a station stopped while their
// messages go out reports the payment at its next start.
TEST(TokenAcceptorStory, AStationStoppedAfterTheTokensStillReportsThePayment) {
    TokenSite t("TokenMode=1\nTokenMoney=10\nTokenMaxMoney=50\n");
    auto& site = t.site;
    const auto image =
        site.st.dir.path().parent_path() / (site.st.dir.path().filename().string() + "-image");
    site.server.onMessage([&](const std::string& m) {
        if (m.starts_with("AddTokenMoneyLog")) CopyDiskImage(site.station().home(), image);
    });
    t.open("T4", 30);
    ASSERT_EQ(t.tokens.insert(3), 3);
    site.advance(300);
    ASSERT_TRUE(std::filesystem::exists(image / "PayOpen"));
    site.server.clearMessages();

    RestartOnImage(site.st, image);
    site.advance(30000);
    ASSERT_EQ(site.sent("PayInfo2").size(), 1u);
    EXPECT_TRUE(site.sent("PayInfo2")[0].starts_with("PayInfo2?T4?")) << site.sent("PayInfo2")[0];
    EXPECT_TRUE(site.sent("PayInfo?").empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    std::filesystem::remove_all(image);
}

// Tokens are kept as coins are through a kill: a token read and still waiting out its quiet gap
// is on disk and counts once for the payment the restart takes back; tokens the acceptor the
// killed station left on takes while the station is down or starting wait for that payment to be
// on the screen. Each counts once: in money mode its worth off the fee and a message of its own,
// in hours mode its discount report.
struct KeptTokenCase {
    const char* story;
    const char* ini;
    int killMsAfterToken;          // a token reached the line this long before the kill; -1: none
    int whileDown, whileStarting;  // tokens dropped meanwhile
    // What the car park hears: each token's message in money mode, the discount report and the
    // fee asked for again in hours mode.
    std::vector<std::string> told;
    int discount;  // Label74 at the end; -1: the new fee's
    // A 10-dollar coin this long before the token, which then waits out the coins' hold-off;
    // -1: none.
    int coinMsBeforeToken = -1;
};

void PrintTo(const KeptTokenCase& c, std::ostream* os) {
    *os << c.story;
}

class TokensThroughARestart : public testing::TestWithParam<KeptTokenCase> {};

TEST_P(TokensThroughARestart, CountOnceForThePaymentTakenBack) {
    const KeptTokenCase& c = GetParam();
    TokenSite t(c.ini);
    auto& site = t.site;
    TempDir disk;
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    site.server.on("PayMoney", [](const auto&) {
        return std::vector<std::string>{"StartPay?S1?125?停車費?60?0?1?2?0?t"};
    });
    t.open("S1", 5000);
    ASSERT_TRUE(t.tokens.accepting());
    // A pseudo-terminal keeps what the acceptor sends while no station has its line open.
    site.line(13).keepWhileClosed(true);
    if (c.coinMsBeforeToken >= 0) {
        ASSERT_EQ(site.coin10->insert(1), 1);
        site.advance(c.coinMsBeforeToken);
    }
    if (c.killMsAfterToken >= 0) {
        site.line(13).send("TK1\r");
        site.advance(c.killMsAfterToken);
        ASSERT_EQ(site.label("Label74").caption(), "0") << "killed after the token counted";
    }
    const std::filesystem::path image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    for (int i = 0; i < c.whileDown; ++i) {
        ASSERT_EQ(t.tokens.insert(1), 1) << "the killed station left the acceptor on";
        site.advance(300);
    }
    site.advance(1000);
    // The start takes some 3 s; the driver drops tokens from its first moment on.
    for (int i = 0; i < c.whileStarting; ++i)
        site.st.loop().scheduleIn(30 + i * 300, [&] { t.tokens.insert(1); });
    RestartOnImage(site.st, image);
    site.advance(5000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(site.label("Lab_ID").caption(), "S1") << errors;
    if (c.discount >= 0) {
        EXPECT_EQ(site.label("Label74").caption(), std::to_string(c.discount)) << errors;
    }
    // (The discount report's watchdog may send it a second time; the handler made it once.)
    std::vector<std::string> told;
    for (const auto& m : site.server.messages()) {
        const bool again = std::find(told.begin(), told.end(), m) != told.end();
        if (m.starts_with("AddTokenMoneyLog?") || m.starts_with("PayMoney?") ||
            (m.starts_with("PayInfo") && !again))
            told.push_back(m);
    }
    EXPECT_EQ(told, c.told) << errors;
    EXPECT_EQ(errors.find("not counted"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Kills, TokensThroughARestart,
    testing::Values(KeptTokenCase{"a money token killed as its report arrives",
                                  "TokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n",
                                  1,
                                  0,
                                  0,
                                  {"AddTokenMoneyLog?S1?10?OK"},
                                  10},
                    KeptTokenCase{"a money token killed in its report's quiet gap",
                                  "TokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n",
                                  20,
                                  0,
                                  0,
                                  {"AddTokenMoneyLog?S1?10?OK"},
                                  10},
                    KeptTokenCase{"money tokens dropped while the station is down and starts",
                                  "TokenMode=1\nTokenMoney=10\nTokenMaxMoney=5000\n", -1, 4, 6,
                                  std::vector<std::string>(10, "AddTokenMoneyLog?S1?10?OK"), 100},
                    KeptTokenCase{"an hours token killed in its report's quiet gap",
                                  "TokenMode=0\nTokenHour=2\nTokenMaxHour=4\n",
                                  20,
                                  0,
                                  0,
                                  {"PayInfo3?S1?0?1?0?1?2?代幣?0?0?OK", "PayMoney?S1?1?OK"},
                                  -1},
                    // Its report marked handled, the token lives on in the hold: a kill there
                    // loses it unless the journal keeps it.
                    KeptTokenCase{"an hours token killed in the coins' hold-off",
                                  "TokenMode=0\nTokenHour=2\nTokenMaxHour=4\n",
                                  1000,
                                  0,
                                  0,
                                  {"PayInfo3?S1?10?1?0?1?2?代幣?0?0?OK", "PayMoney?S1?1?OK"},
                                  -1,
                                  300}),
    [](const auto& info) { return CaseName(info.param.story); });

// Fee 100, a 50-dollar coin while the link is up; the link drops and a discount closes the
// payment 5 s later: a token in hours mode, or the service key Q. The discount report cannot go,
// but the 50 is the car park's: it is stored as the cash report, replayed once the link is back,
// and nothing stays open.
TEST(TokenAcceptorStory, CashBeforeAnOfflineDiscountIsStoredAndReplayed) {
    struct Closer {
        const char* name;
        std::function<void(TokenSite&)> close;
    };
    const Closer closers[] = {
        {"token in hours mode", [](TokenSite& t) { ASSERT_EQ(t.tokens.insert(1), 1); }},
        {"service key Q",
         [](TokenSite& t) {
             int16_t key = 'Q', shift = 0;
             t.site.station().ui().Form_KeyDown(key, shift);
         }},
    };
    for (const auto& c : closers) {
        SCOPED_TRACE(c.name);
        TokenSite t(kHours);
        auto& site = t.site;
        t.open("D1", 100);
        site.coin50->insert(1);
        site.advance(1000);
        ASSERT_EQ(site.sent("AddInsertCoinLog").size(), 1u);
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        site.server.dropConnections();
        site.advance(5000);
        c.close(t);
        site.advance(5000);
        EXPECT_TRUE(site.sent("PayInfo").empty());
        EXPECT_EQ(StoredLines(site.station()),
                  std::vector<std::string>{"PayInfo2?D1?50?1?0?0?0?OK"});
        EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";

        site.st.platform.net().setUnreachable("127.0.0.1", false);
        StartHeartbeat(site.station());
        site.advance(20000);
        EXPECT_EQ(site.sent("PayInfo2"), std::vector<std::string>{"PayInfo2?D1?50?1?0?0?0?OK"});
        EXPECT_TRUE(StoredLines(site.station()).empty());
    }
}

// A token once the fee is paid: a coin in its message's wait has just paid it, the token coming
// in that wait or waiting out the hold-off of an earlier coin until then. The car is paid: its
// cash is the payment's one report, the fee is not asked again, and the token is written down
// once as taken with no fee to discount, never a discount; also when the station is killed as it
// is written down and starts again.
struct PaidFeeTokenCase {
    const char* story;
    bool held;    // fee 110 paid by a 50, a 10 and a 50, the token held in the 10's hold-off
    bool killed;  // killed as the token is written down (in the coin's wait), then started again
};

void PrintTo(const PaidFeeTokenCase& c, std::ostream* os) {
    *os << c.story;
}

class TokenAfterTheFeeIsPaid : public testing::TestWithParam<PaidFeeTokenCase> {};

TEST_P(TokenAfterTheFeeIsPaid, IsWrittenDownOnceAndNeverADiscount) {
    const auto& c = GetParam();
    TokenSite t(kHours);
    auto& site = t.site;
    auto& loop = site.st.loop();
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    const std::string writtenDown =
        "token taken with no fee to discount, not counted: A1 1 token(s)";
    TempDir disk;
    const auto image = disk.path() / "image";
    bool killed = false;
    // Whether the hold of a held token ended on a fee paid and not yet reported.
    TokenAcceptor& acceptor = site.cash().tokenAcceptor();
    bool holding = false, holdEndedInTheWait = false;
    loop.afterEachEvent([&] {
        if (killed) return;
        if (holding && !acceptor.Timer_TokenHold().enabled())
            holdEndedInTheWait =
                site.label("Lab_NeedPay").caption() == "0" && site.sent("PayInfo?").empty();
        holding = acceptor.Timer_TokenHold().enabled();
        if (!c.killed || site.errorLog().find(writtenDown) == std::string::npos) return;
        killed = true;
        CopyDiskImage(site.station().home(), image);
        CutOffKilled(site.st);
    });
    // Steps the clock until the condition holds; the time it first held.
    auto stepUntil = [&](const std::function<bool()>& holds) {
        for (int i = 0; i < 500 && !holds(); ++i) site.advance(10);
        EXPECT_TRUE(holds());
        return loop.monotonicMs();
    };
    if (c.held) {
        t.open("A1", 110);
        site.coin50->insert(1);
        site.advance(1500);
        // A 10: how long a coin takes from the slot to its credit (its message goes at once).
        // Its hold-off follows; the token comes as the hold-off first goes down: it waits,
        // looking once a second, and its second look finds the hold-off over.
        int64_t credited = -1;
        site.server.onMessage([&](const std::string& m) {
            if (credited < 0 && m.starts_with("AddInsertCoinLog?A1?10?"))
                credited = loop.monotonicMs();
        });
        const int64_t dropped = loop.monotonicMs();
        site.coin10->insert(1);
        stepUntil([&] { return credited >= 0; });
        const int64_t latency = credited - dropped;
        stepUntil([&] { return site.station().state().gCoinHoldOff == 2; });
        ASSERT_EQ(t.tokens.insert(1), 1);
        const int64_t held = stepUntil([&] { return acceptor.Timer_TokenHold().enabled(); });
        // The 50 that pays the fee is credited a quarter second before the hold's end: the hold
        // ends in its message's wait.
        site.advance(held + 2000 - 250 - latency - loop.monotonicMs());
        site.coin50->insert(1);
        site.advance(1000);
        ASSERT_TRUE(holdEndedInTheWait);
    } else {
        t.open("A1", 60);
        site.coin50->insert(1);
        site.advance(1500);
        site.coin50->insert(1);
        site.advance(100);
        ASSERT_EQ(t.tokens.insert(1), 1);
    }
    site.advance(30000);
    site.settle();
    loop.afterEachEvent({});
    std::filesystem::path home = site.st.dir.path();
    if (c.killed) {
        ASSERT_TRUE(killed) << site.errorLog();
        RestartOnImage(site.st, image);
        site.advance(40000);
        home = image;
    }

    const std::string errors = ReadBig5(ErrorLogPath(home, loop.now()));
    SCOPED_TRACE(errors);
    size_t lines = 0;
    for (size_t at = errors.find(writtenDown); at != std::string::npos;
         at = errors.find(writtenDown, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << "the token written down once";
    EXPECT_TRUE(site.sent("PayInfo3").empty()) << "a discount for a paid car";
    EXPECT_TRUE(site.sent("PayMoney").empty()) << "the fee asked again for a paid car";
    std::vector<std::string> reports;
    for (const auto& m : site.sent("PayInfo"))
        if (!m.starts_with("PayInfo3") && Fields(m).size() > 1 && Fields(m)[1] == "A1")
            reports.push_back(m);
    EXPECT_EQ(reports.size(), 1u) << "the payment's cash reported once";
    if (!c.held && !c.killed) {
        EXPECT_EQ(site.hopper10->amountPaid(), 40) << "the change";
    }
    EXPECT_EQ(ReadBig5(home / "PayOpen"), "") << "a payment left open";
}

INSTANTIATE_TEST_SUITE_P(
    Stories, TokenAfterTheFeeIsPaid,
    testing::Values(PaidFeeTokenCase{"in the wait of the 50 that pays the fee", false, false},
                    PaidFeeTokenCase{"in the wait of the 50, then killed", false, true},
                    PaidFeeTokenCase{"held as the 50 that pays the fee is in its wait", true,
                                     false},
                    PaidFeeTokenCase{"held as the 50 is in its wait, then killed", true, true}),
    [](const auto& info) { return CaseName(info.param.story); });

// The hardware test has no payment: a token in it takes the hours path, whatever the last payment
// left on the screen. The operator sees the hours granted, the acceptor goes off and the fee is
// asked for the code last remembered (the last car's, remembered as its own token counted); no
// discount is reported (no payment is open) and nothing is written down as a token with no fee.
// The second token of a report of two is written down as the test's, under no payment's code.
struct TestTokenCase {
    const char* story;
    int testAfterMs;    // from the last payment's change to the test's start
    bool captionsLeft;  // the last payment's captions, its fee paid, still on the screen then
    int tokens = 1;     // in the test's one report
};

void PrintTo(const TestTokenCase& c, std::ostream* os) {
    *os << c.story;
}

class HoursTokenInTheHardwareTest : public testing::TestWithParam<TestTokenCase> {};

TEST_P(HoursTokenInTheHardwareTest, TakesTheHoursPath) {
    const auto& c = GetParam();
    TokenSite t(kHours);
    auto& site = t.site;
    site.server.on("PayInfo3",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo?0?15?X?OK"}; });
    int queries = 0;
    site.server.on("PayMoney", [&](const auto&) {
        if (queries++ > 0) return std::vector<std::string>{};
        return std::vector<std::string>{"StartPay?H1?125?停車費?60?0?1?2?0?t"};
    });
    StartHeartbeat(site.station());
    t.open("H1", 100);
    ASSERT_EQ(t.tokens.insert(1), 1);
    site.advance(5000);
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "60");
    ASSERT_EQ(site.coin50->insert(2), 2);
    site.advance(3000);
    site.settle();
    ASSERT_EQ(site.hopper10->amountPaid(), 40);
    site.advance(c.testAfterMs);
    ASSERT_EQ(site.label("Lab_NeedPay").caption() == "0", c.captionsLeft);
    ASSERT_EQ(site.sent("PayInfo3?").size(), 1u);
    site.server.clearMessages();

    site.cash().StartHardwareTest();
    site.advance(1000);
    ASSERT_TRUE(t.tokens.accepting());
    site.line(13).send("CA" + std::to_string(c.tokens) + "\r");
    site.advance(6000);
    EXPECT_EQ(site.label("Lab_Message").caption(), "成功折抵 2小時");
    EXPECT_EQ(site.sent("PayMoney"), std::vector<std::string>{"PayMoney?H1?1?OK"});
    EXPECT_TRUE(site.sent("PayInfo3?").empty());
    EXPECT_FALSE(t.tokens.accepting());
    const std::string log = site.errorLog();
    const std::string sameReport =
        "token not counted (one hours' grant per report, more tokens in it):  1 token(s)";
    EXPECT_EQ(Count(log, "MSComm13_OnComm token"), c.tokens - 1) << log;
    EXPECT_EQ(Count(log, sameReport), c.tokens - 1) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Stories, HoursTokenInTheHardwareTest,
    testing::Values(TestTokenCase{"the last payment's paid fee still on the screen", 500, true},
                    TestTokenCase{"the screen back at idle", 60000, false},
                    TestTokenCase{"a report of two, the paid fee on the screen", 500, true, 2},
                    TestTokenCase{"a report of two at idle", 60000, false, 2}),
    [](const auto& info) { return CaseName(info.param.story); });

TEST(TokenAcceptorStory, BadReportsAndTokensWhileClosedAreLoggedNotCounted) {
    TokenSite t(kMoney);
    auto& site = t.site;
    t.open("X1", 100);
    site.line(13).send("CAx\r");
    site.advance(500);
    EXPECT_EQ(site.label("Label74").caption(), "0");
    EXPECT_NE(site.errorLog().find("no token count in 434178"), std::string::npos);
    // Line noise with a digit in third place counts nothing either.
    // (Two such reads: a third would find the line faulty and switch the acceptor off.)
    for (const char* noise : {"\x01\x7F\x33\xFF", "CA2CA9CA2CA9CA2CA9\r"}) {
        site.line(13).send(noise);
        site.advance(500);
    }
    EXPECT_EQ(site.label("Label74").caption(), "0");
    EXPECT_EQ(site.sent("AddTokenMoneyLog").size(), 0u);
    EXPECT_NE(site.errorLog().find("line error, not a token report, nothing counted: 017F33FF"),
              std::string::npos);
    ASSERT_EQ(t.tokens.insert(1), 1);
    site.advance(1000);
    EXPECT_EQ(site.label("Label74").caption(), "10");
    // The payment closes; a token the acceptor still takes is written down, not counted.
    site.coin50->insert(2);
    site.settle();
    site.advance(2000);
    site.line(13).send("CA1\r");
    site.advance(500);
    EXPECT_EQ(site.label("Label74").caption(), "10");
    EXPECT_EQ(site.sent("AddTokenMoneyLog").size(), 1u);
    EXPECT_NE(site.errorLog().find("token after acceptance off, not counted: X1 1"),
              std::string::npos);
}

// A token line stuck after the close: the acceptor told off takes no more tokens than a coin
// acceptor has coins on their way, so past those its reports are a faulty line's, summed with
// the refused reads (a line at once, then one a minute) and the acceptor told off again, once.
TEST(TokenAcceptorStory, AStuckTokenLineAfterTheCloseIsSummedAndToldOff) {
    for (const std::string& ini : {kMoney, kHours}) {
        SCOPED_TRACE(ini);
        TokenSite t(ini);
        auto& site = t.site;
        t.open("Y1", 20);
        site.coin10->insert(2);
        site.settle();
        site.advance(2500);
        ASSERT_FALSE(t.tokens.accepting());
        site.line(13).clearWrites();
        for (int i = 0; i < 100; ++i) site.line(13).send("CA1\r", i * 60);
        site.advance(6500);
        const std::string errors = site.errorLog();
        EXPECT_EQ(site.sent("AddTokenMoneyLog").size(), 0u);
        EXPECT_LE(Count(errors, "token after acceptance off, not counted"), 2) << errors;
        EXPECT_EQ(Count(errors, "token after acceptance off, past what an acceptor told off"), 1)
            << errors;
        EXPECT_EQ(Count(errors, "line fault: MSComm13 reports tokens"), 1) << errors;
        const auto& told = site.line(13).writes();
        EXPECT_EQ(std::count(told.begin(), told.end(), std::string(kAcceptOff)), 1)
            << "told off again once";
        // The minute's sum holds the rest.
        site.advance(60000);
        EXPECT_NE(site.errorLog().find(" refused since "), std::string::npos) << site.errorLog();
    }
}

// The hardware test has ended (its 20 s run out, the acceptors told "off", the intake closed as at
// idle) and money the acceptor took on its way comes with no payment open. It is written down
// once, with its worth (a token's worth, never the car park's discount), whatever payment came
// before: none, or one paid and back at idle (1234). No coin or token goes to the car park under
// no code. A payment still on the screen, reported as owed with a discount of 20 (C1, the test cut
// short by Enter), keeps its own intake: the money is its, after its report. An old payment's code
// goes with none of it.
enum class Before { Nothing, PaidAtIdle, OwedOnScreen };

struct AfterTheTestCase {
    const char* story;
    Before before;
    int port;
    std::string report;
    int afterMs;                     // from the test's end
    bool again;                      // the same report 1 s later
    std::vector<std::string> sent;   // the money messages after the test
    std::vector<std::string> lines;  // error-log lines after the test (past the source)
};

void PrintTo(const AfterTheTestCase& c, std::ostream* os) {
    *os << c.story;
}

const std::string kAfterTheTestIni =
    "CoinCom4=13\nTokenMode=1\nTokenMoney=50\nTokenMaxMoney=500\nOpenPaperCoin=1\nPaperCoinCom=8\n"
    "IsICTPaper=0\nCUN_Param0=0\nCUN_Param1=1\nCUN_Param2=1\nCUN_Param3=1\nCUN_Param4=1\n"
    "CUN_Param5=1\n";
const std::string kChangerCoin("\x00\x10\x80\x03\x41\x01\x00", 7);

class MoneyJustAfterTheHardwareTest : public testing::TestWithParam<AfterTheTestCase> {};

TEST_P(MoneyJustAfterTheHardwareTest, IsWrittenDownOnceWithItsWorthUnderNoOldCode) {
    const auto& c = GetParam();
    const bool changer = c.port == 4;
    CashSite site({.hopper5Fitted = false,
                   .extraIni = kAfterTheTestIni,
                   .extraPorts = {13, 8},
                   .serialAcceptors = !changer,
                   .changer = changer});
    if (c.before == Before::PaidAtIdle) {
        site.startPay("StartPay?1234?5?停車費?100?0?1?0?0?t");
        site.advance(1500);
        site.line(8).send(sim::FramedValidator::StackedFrame(100));
        site.settle();
        site.advance(30000);
        ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
        ASSERT_EQ(site.label("Lab_ID").caption(), "");
    }
    if (c.before == Before::OwedOnScreen) {
        site.startPay("StartPay?C1?5?停車費?100?0?1?0?20?t");
        site.advance(32000);
        ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
        ASSERT_EQ(site.label("Label74").caption(), "20");
    }
    const size_t logBefore = site.errorLog().size();
    const size_t sentBefore = site.sent("").size();
    site.cash().StartHardwareTest();
    if (c.before == Before::OwedOnScreen) {
        site.advance(300);
        int16_t enter = 13, shift = 0;
        site.station().ui().Form_KeyDown(enter, shift);
        site.advance(1000);
    } else {
        site.advance(20000);
    }
    ASSERT_FALSE(site.cash().Timer_CheckCoinHD().enabled());
    // The intake closes as at idle; a payment on the screen keeps its own.
    ASSERT_EQ(site.cash().mCoinStop, c.before != Before::OwedOnScreen);
    site.advance(c.afterMs);
    site.line(c.port).send(c.report);
    site.advance(1000);
    if (c.again) site.line(c.port).send(c.report);
    site.advance(30000);

    const std::string log = site.errorLog().substr(logBefore);
    const auto all = site.sent("");
    std::vector<std::string> sent;
    for (size_t i = sentBefore; i < all.size(); ++i) {
        EXPECT_EQ(all[i].find("1234"), std::string::npos) << all[i];
        if (all[i].starts_with("Add")) sent.push_back(all[i]);
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(log.find("1234"), std::string::npos) << log;
    // Each line as often as the case has it, and each whole, up to its line end.
    for (const std::string& line : c.lines) {
        const auto times = std::count(c.lines.begin(), c.lines.end(), line);
        int found = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++found;
            EXPECT_TRUE(log.substr(at + line.size(), 1).find_first_of("\r\n") == 0) << log;
        }
        EXPECT_EQ(found, times) << line << "\n" << log;
    }
}

const std::string kAfterReport = "money after the payment was reported, not reported again: ";
const std::string kLateToken = "token after acceptance off, not counted:  1 token(s) 50元";
const std::string kNoteWithNoPayment =
    "note stacked while no payment is open, not credited:  100元 (owed back, one sum with its "
    "shortfall line below)";

INSTANTIATE_TEST_SUITE_P(
    Stories, MoneyJustAfterTheHardwareTest,
    testing::Values(
        AfterTheTestCase{"a token 0.6 s after and another 1 s later",
                         Before::Nothing,
                         13,
                         "CA1\r",
                         600,
                         true,
                         {},
                         {kLateToken, kLateToken}},
        AfterTheTestCase{"a token 1.5 s after and another 1 s later",
                         Before::Nothing,
                         13,
                         "CA1\r",
                         1500,
                         true,
                         {},
                         {kLateToken, kLateToken}},
        AfterTheTestCase{"a paid payment first, a token 0.6 s after and another 1 s later",
                         Before::PaidAtIdle,
                         13,
                         "CA1\r",
                         600,
                         true,
                         {},
                         {kLateToken, kLateToken}},
        AfterTheTestCase{"a paid payment first, a token 1.5 s after and another 1 s later",
                         Before::PaidAtIdle,
                         13,
                         "CA1\r",
                         1500,
                         true,
                         {},
                         {kLateToken, kLateToken}},
        AfterTheTestCase{"a report of two tokens",
                         Before::Nothing,
                         13,
                         "CA2\r",
                         600,
                         false,
                         {},
                         {"token after acceptance off, not counted:  2 token(s) 100元"}},
        AfterTheTestCase{"a coin",
                         Before::Nothing,
                         1,
                         "CA1\r",
                         600,
                         false,
                         {},
                         {"coin with no payment open, not credited: 10元 MSComm1"}},
        AfterTheTestCase{"a paid payment first, a coin",
                         Before::PaidAtIdle,
                         1,
                         "CA1\r",
                         600,
                         false,
                         {},
                         {"coin with no payment open, not credited: 10元 MSComm1"}},
        AfterTheTestCase{"a note",
                         Before::Nothing,
                         8,
                         sim::FramedValidator::StackedFrame(100),
                         600,
                         false,
                         {"AddPaperCoin??100?繳費1?OK"},
                         {kNoteWithNoPayment}},
        AfterTheTestCase{"a paid payment first, a note",
                         Before::PaidAtIdle,
                         8,
                         sim::FramedValidator::StackedFrame(100),
                         600,
                         false,
                         {"AddPaperCoin??100?繳費1?OK"},
                         {kNoteWithNoPayment}},
        AfterTheTestCase{"a changer coin",
                         Before::Nothing,
                         4,
                         kChangerCoin,
                         600,
                         false,
                         {},
                         {"coin with no payment open, not credited: 10元 MSComm17"}},
        AfterTheTestCase{"a paid payment first, a changer coin",
                         Before::PaidAtIdle,
                         4,
                         kChangerCoin,
                         600,
                         false,
                         {},
                         {"coin with no payment open, not credited: 10元 MSComm17"}},
        AfterTheTestCase{"a payment owed on the screen with a discount, a coin then a token",
                         Before::OwedOnScreen,
                         1,
                         "CA1\r",
                         600,
                         false,
                         {"AddInsertCoinLog?C1?10?錢盒?繳費1?OK"},
                         {kAfterReport + "C1 paid 10"}},
        AfterTheTestCase{"a payment owed on the screen with a discount, a token",
                         Before::OwedOnScreen,
                         13,
                         "CA1\r",
                         600,
                         false,
                         {"AddTokenMoneyLog?C1?50?OK"},
                         {kAfterReport + "C1 paid 50"}}),
    [](const auto& info) { return CaseName(info.param.story); });

}  // namespace
}  // namespace ps::test
