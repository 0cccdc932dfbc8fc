// One bound judges every coin an acceptor reports after it was told "off", on every road: the
// screen gone back to idle before the coin, a restart, the idle station, a report of several
// coins, reports the line sent before the off and the station read after it. Within the bound a
// late coin is owed back under the payment of its off (paid back where the site can); past it the
// line is a faulty line's: written down as money, summed, never paid out nor told to the car park.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "ipass/ipass.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/note_validator_sim.h"
#include "station/kiosk_window.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
}

// The money of the lines that match (their first group).
int Sum(const std::string& text, const std::string& pattern) {
    int money = 0;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        money += std::stoi((*it)[1]);
    return money;
}

// The late coins' refused money: the first line's and each sum's.
int RefusedMoney(const std::string& errors) {
    return Sum(errors,
               R"(past what an acceptor told off has on its way, not credited(?:, [^\r\n]*? since )"
               R"([0-9/ :]+)?: \d+ coin\(s\) (\d+)元)");
}

constexpr int kMinuteMs = 61000;

int ReportCoins(const std::string& report) {
    return report[2] - '0';
}

// Runs until the acceptor on com hears its first "off" (at most 10 s); gives when.
std::optional<int64_t> RunToOff(CashSite& site, sim::CoinAcceptor& acceptor) {
    std::optional<int64_t> offAt;
    acceptor.onAccepting([&](bool on) {
        if (!on && !offAt) offAt = site.st.loop().monotonicMs();
    });
    for (int i = 0; i < 1000 && !offAt; ++i) site.advance(10);
    acceptor.onAccepting({});
    return offAt;
}

bool Idle(CashSite& site) {
    return site.label("Lab_ID").caption().find_first_not_of(' ') == std::string::npos;
}

// A fee of 50 paid with one coin; the screen goes back to idle a second or two after the off, and
// a worn coin the acceptor was still checking is reported 4.5 to 4.9 s after the off: the late
// coin of that payment, paid back and told under its code as with the payment on the screen.
TEST(LateCoinRoads, AWornCoinAfterTheScreenWentIdleIsThePaymentsLateCoin) {
    for (int afterOffMs : {4500, 4700, 4900}) {
        SCOPED_TRACE(afterOffMs);
        CashSiteOptions o;
        o.extraIni = "ShowTime=1\n";
        CashSite site(o);
        site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
        site.advance(500);
        site.coin50->insert(1);
        const auto offAt = RunToOff(site, *site.coin50);
        ASSERT_TRUE(offAt);
        const int64_t coinAt = *offAt + afterOffMs;
        while (site.st.loop().monotonicMs() < coinAt - 10) site.advance(10);
        ASSERT_TRUE(Idle(site)) << "the screen went back to idle before the coin";
        site.line(2).send("CA1\r", coinAt - site.st.loop().monotonicMs());
        site.advance(10000);
        const std::string errors = site.errorLog();
        EXPECT_EQ(Count(errors,
                        "coin after acceptance off, not credited: S1 50元 (after "
                        "acceptance off; paid back)"),
                  1)
            << errors;
        EXPECT_EQ(errors.find("no payment open"), std::string::npos) << errors;
        EXPECT_EQ(site.coinLogTotal(), 100) << "the fee's coin and the late one, both under S1";
        EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 50) << errors;
    }
}

// The acceptor's line sticks at an acceptor's pace from the off of a paid fee of 300, and the
// station is killed 5 s later and starts again at once on its disk: the start's own off opens the
// same bound as any off. Two coins at most are paid back before the kill and two owed back after
// the restart; the car park hears of no other coin, and the rest is summed as a faulty line's.
TEST(LateCoinRoads, ALineStuckThroughAKillAndRestartOwesNoMoreThanTwoCoinsEachSide) {
    for (int apartMs : {50, 300}) {
        SCOPED_TRACE(apartMs);
        CashSite site;
        TempDir disk;
        const fs::path image = disk.path() / "image";
        site.startPay("StartPay?S1?5?停車費?300?0?1?0?0?t");
        site.advance(500);
        for (int i = 0; i < 6; ++i) site.line(2).send("CA1\r", i * 150);
        const auto offAt = RunToOff(site, *site.coin50);
        ASSERT_TRUE(offAt);
        SimSerialDevice& line = site.line(2);
        line.keepWhileClosed(true);
        const int64_t from = site.st.loop().monotonicMs();
        const int stuck = 20000 / apartMs;
        int before = 0;
        for (; *offAt + 50 + before * apartMs < *offAt + 5000; ++before)
            line.send("CA1\r", *offAt + 50 + before * apartMs - from);
        while (site.st.loop().monotonicMs() < *offAt + 5000) site.advance(10);
        ASSERT_EQ(site.sent("PayInfo").size(), 1u) << site.errorLog();
        const int paidBefore = site.hopper10->amountPaid() + site.hopper5->amountPaid();
        CopyDiskImage(site.station().home(), image);
        CutOffKilled(site.st);
        const int64_t killedAt = site.st.loop().monotonicMs();
        for (int i = before; i < stuck; ++i)
            line.send("CA1\r", *offAt + 50 + i * apartMs - killedAt);
        site.server.clearMessages();
        RestartOnImage(site.st, image);
        site.advance(20000);
        site.advance(kMinuteMs);
        const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
        EXPECT_LE(paidBefore, 100) << errors;
        EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), paidBefore)
            << "nothing is paid on a guess after the restart\n"
            << errors;
        int told = 0;
        for (const std::string& m : site.sent("AddInsertCoinLog")) told += std::stoi(Fields(m)[2]);
        EXPECT_LE(told, 100) << errors;
        EXPECT_LE(Sum(errors, R"(not credited: S1 (\d+)元 \(after a restart)") +
                      Sum(errors, R"(coin with no payment open, not credited: (\d+)元)"),
                  100)
            << errors;
        EXPECT_GT(RefusedMoney(errors), 0) << errors;
        // A line and a sum at each side, never one a report.
        EXPECT_LE(Count(errors, "past what an acceptor told off"), 6) << errors;
    }
}

// Eight reports in one read a minute after a start with no payment: they came after the start's
// off, so two at most are written down as coins with no payment open and the rest summed as a
// faulty line's, their money whole; the payment log keeps only coins credited to a payment.
TEST(LateCoinRoads, AnIdleBurstIsJudgedByTheStartsOff) {
    CashSite site;
    site.advance(60000);
    const size_t payLog0 = site.payLog().size();
    std::string burst;
    for (int i = 0; i < 8; ++i) burst += "CA1\r";
    site.line(2).send(burst);
    site.advance(kMinuteMs);
    const std::string errors = site.errorLog();
    const int idle = Count(errors, "coin with no payment open, not credited: 50元");
    EXPECT_LE(idle, 2) << errors;
    EXPECT_EQ(idle * 50 + RefusedMoney(errors), 400) << errors;
    EXPECT_LE(Count(errors, "past what an acceptor told off"), 2) << errors;
    EXPECT_EQ(site.payLog().substr(payLog0).find("無交易"), std::string::npos) << site.payLog();
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
}

// A fee of 50 paid with one coin; the acceptor reports two more coins a driver dropped behind it
// before the off goes out, while the station reads nothing (its reader stalled), and a third coin
// still in its path after the off. The two read after the off were sent before it: coins the
// acceptor took while on, no part of the bound, so the third is within it. All three paid back,
// none refused.
TEST(LateCoinRoads, ReportsSentBeforeTheOffLeaveTheBoundToTheCoinInThePath) {
    CashSite site;
    site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
    site.advance(500);
    SimSerialDevice& line = site.line(2);
    SimEventLoop& loop = site.st.loop();
    const int64_t t0 = loop.monotonicMs();
    line.send("CA1\r");
    // The fee's coin is read; then the station reads nothing until after the off.
    loop.scheduleIn(80, [&] { line.stallReader(true); });
    line.send("CA1\r", 150);
    line.send("CA1\r", 250);
    std::optional<int64_t> offAt;
    site.coin50->onAccepting([&](bool on) {
        if (on || offAt) return;
        offAt = loop.monotonicMs();
        loop.scheduleIn(20, [&] { line.stallReader(false); });
        line.send("CA1\r", 300);
    });
    site.advance(20000);
    site.coin50->onAccepting({});
    ASSERT_TRUE(offAt);
    ASSERT_GT(*offAt, t0 + 250) << "the two reports went out before the off";
    const std::string errors = site.errorLog();
    EXPECT_EQ(Count(errors,
                    "coin after acceptance off, not credited: S1 50元 (after acceptance off; "
                    "paid back)"),
              3)
        << errors;
    EXPECT_EQ(Count(errors, "past what an acceptor told off"), 0) << errors;
    EXPECT_EQ(site.coinLogTotal(), 200) << errors;
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 150) << errors;
}

// The bound counts coins, not reports: of a report of nine coins after the off, the two an
// acceptor told off may have in its path are paid back and the seven past them refused with the
// next reports.
TEST(LateCoinRoads, TheBoundCountsCoinsNotReports) {
    struct Case {
        const char* what;
        int com, value;
        const char* first;
        int paidBackCoins;
    };
    for (const Case c : {Case{"nine ten-dollar coins", 1, 10, "CA9\r", 2},
                         Case{"nine fifty-dollar coins", 2, 50, "CA9\r", 2},
                         Case{"one coin, then nine", 2, 50, "CA1\r", 2}}) {
        SCOPED_TRACE(c.what);
        CashSite site;
        site.startPay("StartPay?S1?5?停車費?" + std::to_string(c.value) + "?0?1?0?0?t");
        site.advance(500);
        site.line(c.com).send("CA1\r");
        const auto offAt = RunToOff(site, c.com == 1 ? *site.coin10 : *site.coin50);
        ASSERT_TRUE(offAt);
        site.line(c.com).send(c.first, 200);
        site.line(c.com).send("CA9\r", 400);
        site.line(c.com).send("CA9\r", 600);
        site.advance(20000);
        site.advance(kMinuteMs);
        const std::string errors = site.errorLog();
        const int sent = ReportCoins(c.first) + 18;
        const int paidBack = Sum(errors, R"(coin after acceptance off, not credited: S1 (\d+)元)");
        EXPECT_EQ(paidBack, c.paidBackCoins * c.value) << errors;
        EXPECT_EQ(RefusedMoney(errors), (sent - c.paidBackCoins) * c.value) << errors;
        // The hoppers pay a payback up to their cap (95); what they cannot is written down.
        EXPECT_LE(site.hopper10->amountPaid() + site.hopper5->amountPaid(), paidBack) << errors;
    }
}

// A stop is asked while a payment takes money, and the 10-dollar acceptor's line sticks at the
// stop's off: the payment stays open for what is on its way until the stop ends it as its
// countdown's end does, yet the line's reports after the off are held to the bound of any off.
// The payment is credited two coins at most past the driver's, the rest written down as a faulty
// line's, and no change is asked for them.
TEST(LateCoinRoads, ALineStuckAtAStopsOffIsCreditedNoMoreThanTwoCoins) {
    for (const char* report : {"CA9\r", "CA1\r"}) {
        SCOPED_TRACE(report);
        CashSite site;
        site.startPay("StartPay?S1?5?停車費?300?0?1?0?0?t");
        site.advance(500);
        site.coin10->insert(1);
        site.advance(1000);
        ASSERT_EQ(site.coinLogTotal(), 10);
        SimEventLoop& loop = site.st.loop();
        std::optional<int64_t> offAt;
        site.coin10->onAccepting([&](bool on) {
            if (on || offAt) return;
            offAt = loop.monotonicMs();
            for (int i = 0; i < 40; ++i) site.line(1).send(report, 50 + i * 50);
        });
        ASSERT_FALSE(site.cash().FinishPaymentBeforeStop(30.0));
        site.advance(5000);
        site.coin10->onAccepting({});
        ASSERT_TRUE(offAt);
        const std::string errors = site.errorLog();
        ASSERT_EQ(site.sent("PayInfo").size(), 1u) << errors;
        const int reported = std::stoi(Fields(site.sent("PayInfo")[0])[2]);
        EXPECT_GE(reported, 10) << errors;
        EXPECT_LE(reported, 30) << errors;
        EXPECT_LE(site.coinLogTotal() - 10, 20) << errors;
        EXPECT_GT(RefusedMoney(errors), 0) << errors;
        EXPECT_EQ(Count(errors, "line fault: MSComm1 reports coins after acceptance off"), 1)
            << errors;
        EXPECT_LE(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 20) << errors;
    }
}

// A payment with a coin in and a credit-card sale out is killed with the NRI validator on, and the
// station starts again on its disk once the countdown is over but the sale still awaited: the
// payment is taken back to wait for the sale's answer, and the validator was told no off. Every
// coin the driver drops in that wait is the payment's, none judged late nor refused as a faulty
// line's; the payment's end reports them and switches the validator off.
TEST(LateCoinRoads, TheNriValidatorLeftOnForAPaymentTakenBackHasNoLateCoins) {
    CashSite site(CashSiteOptions{
        .extraIni = "EnNRI=1\nCCCom=6\n", .extraPorts = {6}, .serialAcceptors = false});
    sim::CreditCardTerminal terminal{*site.st.platform.serial().device(6)};
    SimCoinMachine& lib = site.st.platform.coinMachine();
    site.st->kiosk().ShowMainScreen();
    site.advance(1500);
    TempDir disk;
    const fs::path image = disk.path() / "image";
    site.startPay("StartPay?K2?130?停車費?130?0?1?0?0?t");
    site.advance(500);
    lib.insertCoin(1000);
    site.advance(1000);
    terminal.setApproving(false);
    site.station().ui().frm_Touch().Command_CCC_Click();
    site.advance(500);
    ASSERT_TRUE(site.station().ipass().CreditSaleOutFor("K2"));
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    site.advance(40000);
    RestartOnImage(site.st, image);
    site.st->kiosk().ShowMainScreen();
    site.advance(2000);
    ASSERT_EQ(site.label("Lab_ID").caption(), "K2");
    ASSERT_TRUE(site.station().ipass().CreditSaleOutFor("K2"));
    site.server.clearMessages();
    auto errors = [&] { return ReadBig5(ErrorLogPath(image, site.st.loop().now())); };
    int dropped = 0;
    for (int dollars : {5, 10, 10, 50}) {
        ASSERT_TRUE(lib.accepting()) << dollars << " after " << dropped << "\n" << errors();
        lib.insertCoin(dollars * 100);
        dropped += dollars;
        site.advance(1000);
    }
    EXPECT_EQ(site.coinLogTotal(), dropped);
    EXPECT_EQ(site.label("Lab_Pay").caption(), std::to_string(10 + dropped));
    for (int i = 0; i < 60 && site.sent("PayInfo").empty(); ++i) site.advance(1000);
    const std::string log = errors();
    EXPECT_EQ(Count(log, "coin after acceptance off"), 0) << log;
    EXPECT_EQ(RefusedMoney(log), 0) << log;
    ASSERT_EQ(site.sent("PayInfo").size(), 1u) << log;
    EXPECT_EQ(Fields(site.sent("PayInfo")[0])[2], std::to_string(10 + dropped)) << log;
    EXPECT_FALSE(lib.accepting());
}

// A fee of 10 paid with one coin, and the 10-dollar acceptor's line sticks at the payment's off
// for 6 s. Its last report is at the port as the next session's "on" goes out (the car park sent
// the same code again, or another), and the station reads it just after: it was sent while the
// acceptor was off, so it is held to that off's bound, whose two coins the line used up, and is
// written down as a faulty line's, never the new session's money. The acceptor stays on for that
// session: a coin the driver drops after the on is its own.
TEST(LateCoinRoads, AStuckLinesReportReadJustAfterTheNextOnIsNoneOfThatSession) {
    struct Case {
        const char* next;
        const char* report;
    };
    for (const Case c : {Case{"S1", "CA9\r"}, Case{"S1", "CA1\r"}, Case{"S2", "CA9\r"}}) {
        SCOPED_TRACE(std::string(c.next) + " " + c.report);
        CashSite site;
        site.startPay("StartPay?S1?5?停車費?10?0?1?0?0?t");
        site.advance(500);
        site.line(1).send("CA1\r");
        const auto offAt = RunToOff(site, *site.coin10);
        ASSERT_TRUE(offAt);
        const int value = ReportCoins(c.report) * 10;
        int stuck = 0;
        for (int i = 0; i < 100; ++i, stuck += value) site.line(1).send(c.report, 50 + i * 60);
        site.advance(20000);
        ASSERT_TRUE(Idle(site)) << site.errorLog();
        const int toldBefore = site.coinLogTotal();
        EXPECT_LE(toldBefore, 10 + 20) << site.errorLog();
        // The last report reaches the line while the station reads nothing, just before the on.
        site.line(1).stallReader(true);
        site.line(1).send(c.report);
        stuck += value;
        site.advance(20);
        site.startPay(std::string("StartPay?") + c.next + "?5?停車費?100?0?1?0?0?t");
        site.line(1).stallReader(false);
        site.advance(2000);
        EXPECT_EQ(site.coinLogTotal(), toldBefore) << site.errorLog();
        EXPECT_EQ(site.label("Lab_Pay").caption(), "0") << site.errorLog();
        ASSERT_TRUE(site.coin10->accepting()) << site.errorLog();
        ASSERT_EQ(site.coin10->insert(1), 1);
        site.advance(2000);
        EXPECT_EQ(site.coinLogTotal(), toldBefore + 10) << site.errorLog();
        EXPECT_EQ(site.label("Lab_Pay").caption(), "10") << site.errorLog();
        // Every report once: paid back within the first off's bound, or summed as refused.
        site.advance(kMinuteMs);
        const std::string errors = site.errorLog();
        EXPECT_EQ(Sum(errors, R"(coin after acceptance off, not credited: S1 (\d+)元)") +
                      RefusedMoney(errors),
                  stuck)
            << errors;
    }
}

// A fee of 50 paid with one coin; the payment is reported and its record closes within a second
// of the off, and the station is killed at each of its writes from the off on, and 0 ms after the
// record closed. A report of three coins the acceptor sent after the off waits in the line and is
// read by the next start: two of them are within the late coins' bound and owed back under S1, as
// the live station owes them, whichever write the kill cut; the third is refused. None is a coin
// of no payment.
TEST(LateCoinRoads, LateCoinsReadByAStartJustAfterThePaymentClosedAreOwedUnderItsCode) {
    bool closedBeforeKill = false;
    for (int killAt = 1; !closedBeforeKill && killAt < 40; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt) + " after the off");
        CashSite site;
        TempDir disk;
        const fs::path image = disk.path() / "image";
        const fs::path home = site.station().home();
        site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
        site.advance(500);
        bool off = false;
        site.coin50->onAccepting([&](bool on) { off = off || !on; });
        int writes = 0;
        bool taken = false;
        std::optional<ScopedBeforeSyncHook> hook;
        hook.emplace([&](const fs::path& file, uint64_t at, std::string_view) {
            if (!off || taken || file.parent_path() != home || ++writes != killAt) return;
            taken = true;
            CopyDiskImage(home, image);
            if (file.filename() == "PayOpen") fs::resize_file(image / "PayOpen", at);
            // Killed there: what it sends after that write dies with it.
            site.st.platform.net().holdWrites(site.st->server().Winsock1(),
                                              [](std::string_view) { return true; });
        });
        const auto closed = [&] {
            return !site.sent("PayInfo").empty() && fs::exists(home / "PaySettled") &&
                   fs::file_size(home / "PayOpen") == 0;
        };
        site.coin50->insert(1);
        for (int ms = 0; ms < 5000 && !taken && !(off && closed()); ++ms) site.advance(1);
        hook.reset();
        site.coin50->onAccepting({});
        if (!taken) {
            ASSERT_TRUE(closed()) << site.errorLog();
            closedBeforeKill = true;
            CopyDiskImage(home, image);
        }
        SimSerialDevice& line = site.line(2);
        line.keepWhileClosed(true);
        CutOffKilled(site.st);
        line.send("CA3\r");
        RestartOnImage(site.st, image);
        site.advance(10000);
        site.advance(kMinuteMs);
        const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
        EXPECT_EQ(Sum(errors, R"(coin after acceptance off, not credited: S1 (\d+)元)"), 100)
            << errors;
        EXPECT_EQ(Count(errors, "no payment open"), 0) << errors;
        EXPECT_EQ(RefusedMoney(errors), 50) << errors;
    }
    EXPECT_TRUE(closedBeforeKill) << "the last run killed the station after the record closed";
}

// An hours token ends the payment (fee 50, two hours off); a coin of 10 reaches the station in
// the token's quiet gap and is still in its own as the payment's record closes, and the station
// is killed there. The next start comes 15 s later. The stopped station read the coin before its
// journal's last write, within the late coins' time of the off, however late the start hands it
// over: owed back under S1, never a coin of no payment open.
TEST(LateCoinRoads, ALateCoinAStoppedStationReadIsOwedUnderItsCodeHoweverLateTheStart) {
    CashSite site({.extraIni = "CoinCom4=13\nTokenMode=0\nTokenHour=2\nTokenMaxHour=4\n",
                   .extraPorts = {13}});
    TempDir disk;
    const fs::path image = disk.path() / "image";
    const fs::path journal = site.station().home() / "PayOpen";
    site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
    site.advance(500);
    // Killed as the record that closes the payment goes down.
    bool taken = false;
    std::optional<ScopedBeforeSyncHook> hook;
    hook.emplace([&](const fs::path& file, uint64_t, std::string_view records) {
        if (taken || file != journal || records.find("#settled?") == std::string_view::npos) return;
        taken = true;
        CopyDiskImage(site.station().home(), image);
    });
    site.line(13).send("CA1\r");
    site.advance(34);
    site.line(1).send("CA1\r");
    for (int ms = 0; ms < 5000 && !taken; ++ms) site.advance(1);
    hook.reset();
    ASSERT_TRUE(taken) << site.errorLog();
    site.line(1).keepWhileClosed(true);
    CutOffKilled(site.st);
    site.advance(15000);
    RestartOnImage(site.st, image);
    site.advance(10000);
    site.advance(kMinuteMs);
    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(Count(errors, "not handled by a stopped station, handled now: 4341310D"), 1)
        << errors;
    EXPECT_EQ(Count(errors, "coin after acceptance off, not credited: S1 10元"), 1) << errors;
    EXPECT_EQ(Count(errors, "no payment open"), 0) << errors;
}

// The same moment on every other device that takes money: a fee of 50 paid with one coin (the
// changer's, on a changer site), the payment reported and its record closed, and the station
// killed 0 ms after. What the device sent after the off waits in its line and is read by the next
// start: written down (and owed back, where it is money) under S1, as a live station writes down
// that payment's late token, coin or note, never under no code nor as money of no payment open.
TEST(LateCoinRoads, LateMoneyOfEachDeviceReadByAStartJustAfterThePaymentClosedIsUnderItsCode) {
    struct Case {
        const char* name;
        CashSiteOptions options;
        int line;             // the device's COM line
        std::string late;     // what the device sent after the off
        const char* written;  // its write-down under S1
    };
    const std::string tokens = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=30\n";
    const std::string hours = "CoinCom4=13\nTokenMode=0\nTokenHour=2\nTokenMaxHour=4\n";
    const std::string notes = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=";
    const std::string framed =
        "0\nCUN_Param0=0\nCUN_Param1=1\nCUN_Param2=1\nCUN_Param3=1\nCUN_Param4=1\nCUN_Param5=1\n";
    const Case cases[] = {
        {"money-mode token",
         {.extraIni = tokens, .extraPorts = {13}},
         13,
         "CA1\r",
         "token after acceptance off, not counted: S1 1 token(s) 10元"},
        {"hours-mode token",
         {.extraIni = hours, .extraPorts = {13}},
         13,
         "CA1\r",
         "token after acceptance off, not counted: S1 1 token(s)\r"},
        {"changer coin",
         {.serialAcceptors = false, .changer = true},
         4,
         std::string("\x00\x10\x80\x03\x42\x00\x00", 7),
         "coin after acceptance off, not credited: S1 50元 (after a restart, before any fee"},
        {"framed note",
         {.extraIni = notes + framed, .extraPorts = {8}},
         8,
         sim::FramedValidator::StackedFrame(100),
         "note stacked while no payment is open, not credited: S1 100元"},
        {"single-byte note",
         {.extraIni = notes + "1\n", .extraPorts = {8}},
         8,
         "\x40\x10",
         "note stacked while no payment is open, not credited: S1 100元"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CashSite site(c.options);
        TempDir disk;
        const fs::path image = disk.path() / "image";
        const fs::path home = site.station().home();
        site.startPay("StartPay?S1?5?停車費?50?0?1?0?0?t");
        site.advance(500);
        ASSERT_TRUE(site.changer ? site.changer->insert(2) : site.coin50->insert(1) == 1);
        const auto closed = [&] {
            return !site.sent("PayInfo").empty() && fs::exists(home / "PaySettled") &&
                   fs::file_size(home / "PayOpen") == 0;
        };
        for (int ms = 0; ms < 5000 && !closed(); ++ms) site.advance(1);
        ASSERT_TRUE(closed()) << site.errorLog();
        CopyDiskImage(home, image);
        SimSerialDevice& line = site.line(c.line);
        line.keepWhileClosed(true);
        CutOffKilled(site.st);
        line.send(c.late);
        RestartOnImage(site.st, image);
        site.advance(10000);
        site.advance(kMinuteMs);
        const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
        EXPECT_EQ(Count(errors, c.written), 1) << errors;
        EXPECT_EQ(Count(errors, "no payment open,"), 0) << errors;
    }
}

}  // namespace
}  // namespace ps::test
