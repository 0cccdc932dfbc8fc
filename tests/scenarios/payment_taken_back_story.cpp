// Story: a payment is on disk from its "StartPay", and a coin's bytes are on disk before their
// quiet gap. The station is killed before the first coin, or while a coin's report waits out its
// gap; it starts again on what the disk held and takes the payment back: its acceptors on while
// its countdown has time left, the coin credited once, the change paid and the payment reported
// once. A payment whose countdown ran out while the station was down ends at the start as the
// countdown's end ends it. A stop asked for during a payment finishes it first, and a "StartPay"
// that comes while the station is still starting is served once it is ready.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "core/error_log.h"
#include "core/file_sync.h"
#include "ipass/ipass.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/note_validator_sim.h"
#include "station/kiosk_window.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

int Count(const std::vector<std::string>& messages, const std::string& start) {
    int n = 0;
    for (const auto& m : messages) n += m.starts_with(start);
    return n;
}

// The station is gone at this instant: the disk keeps what it held, the car park and the devices
// hear nothing more from it. A new one starts on that disk.
fs::path KillAndRestart(CashSite& site, const TempDir& disk) {
    const fs::path image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    site.advance(5000);
    RestartOnImage(site.st, image);
    return image;
}

struct KillCase {
    const char* story;
    // Before the kill: what the 50-dollar acceptor has put on its line and how long ago.
    bool coinOnLine;
    int64_t msAfterCoin;
    // After the restart the driver drops the 50 (the first one never reached the station).
    bool coinAfterRestart;
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.story;
}

class TakenBack : public ::testing::TestWithParam<KillCase> {};

TEST_P(TakenBack, TheCoinIsCreditedOnceAndThePaymentReportedOnce) {
    const KillCase& c = GetParam();
    CashSite site;
    TempDir disk;
    site.startPay("StartPay?K1?30?停車費?30?0?1?0?0?t");
    site.advance(100);
    ASSERT_TRUE(site.coin50->accepting());
    if (c.coinOnLine) {
        site.line(2).send("CA1\r");
        site.advance(c.msAfterCoin);
        ASSERT_EQ(site.label("Lab_Pay").caption(), "0") << "killed before the coin's report ended";
    }
    const fs::path image = KillAndRestart(site, disk);
    Station& s = site.station();

    EXPECT_EQ(site.label("Lab_ID").caption(), "K1");
    if (c.coinAfterRestart) {
        ASSERT_TRUE(site.coin50->accepting()) << "the payment's acceptors are on again";
        ASSERT_EQ(site.coin50->insert(1), 1);
    }
    site.advance(2000);
    site.settle();
    site.advance(3000);

    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?K1?50?錢盒?繳費1?OK"});
    EXPECT_EQ(Count(site.server.messages(), "PayInfo?K1?") +
                  Count(site.server.messages(), "PayInfo2?K1?"),
              1);
    EXPECT_EQ(site.sent("AddCoinLog"), std::vector<std::string>{"AddCoinLog?20?K1?0?繳費1?OK"});
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 20);
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(errors.find("coin with no payment open"), std::string::npos) << errors;
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_TRUE(s.reporting().StoredReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kills, TakenBack,
    ::testing::Values(KillCase{"killed before the first coin", false, 0, true},
                      KillCase{"killed as the coin's report arrives", true, 1, false},
                      KillCase{"killed inside the coin report's quiet gap", true, 30, false}),
    [](const auto& info) { return CaseName(info.param.story); });

// Two coins whose reports reach the port in one read; the power goes after the first is
// credited (its message gone) and before the second's credit reaches the disk. The restart
// credits the second and only the second.
TEST(TakenBack, AKillBetweenTwoReportsOfOneReadCreditsEachOnce) {
    CashSite site;
    TempDir disk;
    site.startPay("StartPay?K1?20?停車費?20?0?1?0?0?t");
    site.advance(100);
    ASSERT_TRUE(site.coin10->accepting());
    // The coins of one read are credited with no wait between them: the power goes as the
    // second credit's record is written, and the disk holds what it held before that write.
    const fs::path home = site.station().home();
    const fs::path image = disk.path() / "image";
    int credits = 0;
    bool killed = false;
    const ScopedBeforeSyncHook hook(
        [&](const fs::path& file, uint64_t offset, std::string_view bytes) {
            if (killed || file != home / "PayOpen" || bytes.find("#credited?") == bytes.npos)
                return;
            if (++credits < 2) return;
            killed = true;
            CopyDiskImage(home, image);
            fs::resize_file(image / "PayOpen", offset);
            CutOffKilled(site.st);
        });
    // Sent 50 ms apart while the station was busy: they wait in the line for its next read.
    site.line(1).sendAfterBusy("CA1\rCA1\r", 100, 100);
    site.advance(5000);
    ASSERT_TRUE(killed) << "never killed between the two credits";
    RestartOnImage(site.st, image);
    site.advance(2000);
    site.settle();
    site.advance(3000);
    EXPECT_EQ(site.coinLogTotal(), 20);
    EXPECT_EQ(Count(site.server.messages(), "PayInfo?K1?20?") +
                  Count(site.server.messages(), "PayInfo2?K1?20?"),
              1);
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
}

// A killed station left its acceptors on for a payment that is not taken back (its countdown ran
// out unpaid while the station was down): the new start switches them off, so no coin is taken
// for no payment; so is the token acceptor, for no token.
TEST(TakenBack, AcceptorsLeftOnForNoPaymentAreSwitchedOff) {
    CashSite site({.extraIni = "CoinCom4=13\nTokenMode=1\nTokenMoney=10\nTokenMaxMoney=30\n",
                   .extraPorts = {13}});
    sim::CoinAcceptor tokens(site.line(13), site.st.loop(), 1);
    TempDir disk;
    site.startPay("StartPay?K1?130?停車費?130?0?1?0?0?t");
    site.advance(100);
    ASSERT_TRUE(site.coin10->accepting());
    ASSERT_TRUE(site.coin50->accepting());
    ASSERT_TRUE(tokens.accepting());
    const fs::path image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    // Its last record is older than its countdown, on the machine's clock and the wall clock.
    site.advance(5 * 60 * 1000);
    fs::last_write_time(image / "PayOpen",
                        fs::file_time_type::clock::now() - std::chrono::minutes(5));
    RestartOnImage(site.st, image);
    site.advance(2000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_FALSE(site.coin1->accepting());
    EXPECT_FALSE(tokens.accepting());
}

// The NRI validator or the single-byte note validator a killed station left on for a payment
// not taken back (its countdown ran out unpaid while the station was down, or it had no money and
// its credit-card sale was out) is off once the new start is ready, and stays off through a stop
// asked before the offs between payments begin. The NRI validator's off comes after its library's
// start, the start's result shown.
struct LeftOnCase {
    const char* what;
    bool nri;  // else the single-byte note validator on COM8
    bool cardSaleOut;
    bool stopAtOnce;
};

void PrintTo(const LeftOnCase& c, std::ostream* os) {
    *os << c.what;
}

class LeftOnForNoPayment : public ::testing::TestWithParam<LeftOnCase> {};

TEST_P(LeftOnForNoPayment, IsSwitchedOffByTheNewStart) {
    const LeftOnCase& c = GetParam();
    CashSite site(c.nri ? CashSiteOptions{.extraIni = "EnNRI=1\nCCCom=6\n",
                                          .extraPorts = {6},
                                          .serialAcceptors = false}
                        : CashSiteOptions{.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\n"
                                                      "IsICTPaper=1\nCCCom=6\n",
                                          .extraPorts = {8, 6}});
    std::optional<sim::IctValidator> notes;
    if (!c.nri) notes.emplace(site.line(8));
    sim::CreditCardTerminal terminal{*site.st.platform.serial().device(6)};
    auto& lib = site.st.platform.coinMachine();
    auto on = [&] { return c.nri ? lib.accepting() : notes->enabled(); };
    site.st->kiosk().ShowMainScreen();
    site.advance(1500);
    TempDir disk;
    site.startPay("StartPay?K2?130?停車費?130?0?1?0?0?t");
    site.advance(500);
    ASSERT_TRUE(on());
    if (c.cardSaleOut) {
        terminal.setApproving(false);
        site.station().ui().frm_Touch().Command_CCC_Click();
        site.advance(500);
        ASSERT_TRUE(site.station().ipass().CreditSaleOutFor("K2"));
    }
    const fs::path image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    if (c.cardSaleOut) {
        site.advance(1000);
    } else {
        site.advance(5 * 60 * 1000);
        fs::last_write_time(image / "PayOpen",
                            fs::file_time_type::clock::now() - std::chrono::minutes(5));
    }
    RestartOnImage(site.st, image);
    if (c.nri) {
        site.st->kiosk().ShowMainScreen();
        EXPECT_FALSE(on());
        EXPECT_EQ(site.label("Label36").caption(), "成功");
    }
    if (c.stopAtOnce) {
        site.station().state().gQuitProgram = true;
        site.station().Form_Unload();
        for (int i = 0; i < 400 && !site.st.platform.kiosk().quitRequested(); ++i)
            site.advance(100);
        ASSERT_TRUE(site.st.platform.kiosk().quitRequested());
    } else {
        site.advance(15000);
    }
    EXPECT_EQ(site.label("Lab_ID").caption(), "");
    EXPECT_FALSE(on());
}

INSTANTIATE_TEST_SUITE_P(
    TakenBack, LeftOnForNoPayment,
    ::testing::Values(LeftOnCase{"the NRI validator", true, false, false},
                      LeftOnCase{"the NRI validator, a stop at once", true, false, true},
                      LeftOnCase{"the NRI validator, a card sale out", true, true, false},
                      LeftOnCase{"the note validator", false, false, false},
                      LeftOnCase{"the note validator, a stop at once", false, false, true},
                      LeftOnCase{"the note validator, a card sale out, a stop at once", false, true,
                                 true}),
    [](const auto& info) { return CaseName(info.param.what); });

// The acceptor or changer a killed station left on takes coins while the new one is still
// starting (its link to the car park not yet up): their reports are read and credited to the
// payment taken back once it is on the screen.
struct StartupCoinCase {
    const char* name;
    bool changer;
};

class CoinsWhileStarting : public ::testing::TestWithParam<StartupCoinCase> {};

TEST_P(CoinsWhileStarting, CoinsDroppedWhileTheStationStartsAreCredited) {
    const bool changer = GetParam().changer;
    CashSite site(changer ? CashSiteOptions{.serialAcceptors = false, .changer = true}
                          : CashSiteOptions{});
    TempDir disk;
    site.startPay("StartPay?K1?130?停車費?130?0?1?0?0?t");
    site.advance(changer ? 1000 : 100);
    ASSERT_TRUE(changer ? site.changer->accepting() : site.coin50->accepting());
    auto drop = [&] {
        if (changer) {
            ASSERT_TRUE(site.changer->insert(2));
        } else {
            ASSERT_EQ(site.coin50->insert(1), 1);
        }
    };
    const fs::path image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    site.advance(3000);
    // The start-up waits for the car park; the driver drops two coins meanwhile.
    site.st.loop().scheduleIn(30, drop);
    site.st.loop().scheduleIn(260, drop);
    site.st.station.reset();
    site.st.station = std::make_unique<Station>(site.st.platform, image);
    site.st->Form_Load();
    site.st.platform.net().setUnreachable("127.0.0.1", false);
    StartHeartbeat(*site.st);
    site.advance(2000);
    EXPECT_EQ(site.label("Lab_ID").caption(), "K1");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "100");
    site.advance(40000);
    site.settle();
    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(errors.find("not credited"), std::string::npos) << errors;
    EXPECT_EQ(Count(site.server.messages(), "PayInfo?K1?100?") +
                  Count(site.server.messages(), "PayInfo2?K1?100?"),
              1)
        << errors;
}

INSTANTIATE_TEST_SUITE_P(TakenBack, CoinsWhileStarting,
                         ::testing::Values(StartupCoinCase{"Acceptors", false},
                                           StartupCoinCase{"Changer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The payment left taking money, found at the start. Its countdown had time left: it is taken
// back and ends as its countdown's end ends it, reported once with what was paid and still owing.
// Its countdown ran out while the station was down: the same end, at once, its acceptors off.
TEST(TakenBack, APartPaidPaymentEndsAsItsCountdownsEndEndsIt) {
    struct Row {
        const char* story;
        int ageSeconds;
        bool acceptorsOn;
        int64_t reportedWithinMs;
    };
    const Row rows[] = {{"killed a few seconds ago", 0, true, 33000},
                        {"down for ten minutes", 600, false, 2000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        ps::OpenPayment left;
        left.snap.payCode = left.snap.id = "P7";
        left.snap.mode = "停車費";
        left.snap.fee = 130;
        left.snap.paidAll = 50;
        left.snap.owes = true;
        CashSiteOptions o;
        o.beforeStart = [&](const fs::path& home) {
            OpenPaymentFile(home).write(left);
            fs::last_write_time(home / "PayOpen", fs::file_time_type::clock::now() -
                                                      std::chrono::seconds(row.ageSeconds));
        };
        CashSite site(o);
        EXPECT_EQ(site.coin50->accepting(), row.acceptorsOn);
        EXPECT_EQ(site.label("Lab_Pay").caption(), "50");
        site.advance(row.reportedWithinMs);
        EXPECT_EQ(site.sent("PayInfo"), std::vector<std::string>{"PayInfo?P7?50?1?0?1?0?OK"});
        site.advance(60000);
        EXPECT_EQ(site.sent("PayInfo").size(), 1u) << "reported once";
        EXPECT_FALSE(site.coin50->accepting());
        EXPECT_EQ(site.errorLog().find("unfinished payment"), std::string::npos);
        EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    }
}

// A payment that took nothing is killed and its time runs out while the station is down: the
// start ends it. The acceptors it had switched on are still on, and a driver drops a coin while
// the station starts: the coin is that payment's late money, owed back under its code and told
// to the car park, never a coin with no payment open; the acceptors go off.
TEST(TakenBack, ACoinTakenDuringTheStartThatEndsAnUnpaidPaymentIsItsLateMoney) {
    CashSite site;
    TempDir disk;
    site.startPay("StartPay?K2?50?停車費?50?0?1?0?0?t");
    site.advance(3000);
    ASSERT_TRUE(site.coin50->accepting());
    const fs::path image = disk.path() / "image";
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    site.advance(40000);
    ASSERT_TRUE(site.coin50->accepting()) << "the acceptor keeps what the killed station told it";
    int taken = 0;
    site.st.loop().scheduleIn(300, [&] { taken = site.coin50->insert(1) * 50; });
    RestartOnImage(site.st, image);
    site.advance(10000);
    ASSERT_EQ(taken, 50) << "the coin came after the start";
    const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(log.find("coin with no payment open"), std::string::npos) << log;
    EXPECT_NE(log.find("coin after acceptance off, not credited: K2 50元 (after a restart, before "
                       "any fee; owed back, one sum with its shortfall line below)"),
              std::string::npos)
        << log;
    EXPECT_EQ(site.coinLogTotal(), 50) << "every coin taken is told to the car park";
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_TRUE(site.sent("PayInfo").empty()) << "a payment that took nothing is not reported";
}

// A coin owed back and not paid back is one sum written down on two lines, "not credited" and
// "change not paid": the first says it is one sum with the second, so that staff adding up the
// write-downs count the coin once. Here the coin is read at the restart, before any fee, over a
// payment the stopped station left.
TEST(TakenBack, ACoinOwedBackIsOneSumOnItsTwoLines) {
    CashSite site;
    TempDir disk;
    const fs::path image = disk.path() / "image";
    site.startPay("StartPay?K5?50?停車費?50?0?1?0?0?t");
    site.advance(3000);
    CopyDiskImage(site.station().home(), image);
    CutOffKilled(site.st);
    site.advance(40000);
    site.st.loop().scheduleIn(300, [&] { site.coin50->insert(1); });
    RestartOnImage(site.st, image);
    site.advance(10000);
    const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    ASSERT_NE(log.find("change not paid: K5 asked 50 paid 0 short 50"), std::string::npos) << log;
    const size_t coin = log.find("not credited: K5 50元");
    ASSERT_NE(coin, std::string::npos) << log;
    const std::string line = log.substr(coin, log.find('\n', coin) - coin);
    EXPECT_NE(line.find("one sum with its shortfall line below"), std::string::npos) << line;
    EXPECT_LT(coin, log.find("change not paid: K5")) << "the line it points to comes after";
    EXPECT_EQ(line.find("change not paid"), std::string::npos) << "counted by what it says";
}

// The time the station was away is what its countdown lost, whatever the wall clock did while it
// was down: set an hour forward, the payment still has the seconds it had; set an hour back, a
// countdown that ran out while the station was down is still over. Only when the machine itself
// started again is the wall clock against the journal's file time all there is.
TEST(TakenBack, TheTimeAwayIsMeasuredOnTheMachinesOwnClock) {
    struct Row {
        const char* story;
        int64_t downMs;
        std::chrono::seconds wallJump;  // how the wall clock moved while the station was down
        bool reboot;
        bool takenBack;  // its countdown goes on, acceptors on; else it ends at the start
    };
    const Row rows[] = {
        {"clock set an hour forward, 3 s away", 3000, std::chrono::hours(1), false, true},
        {"clock set an hour back, 40 s away", 40000, -std::chrono::hours(1), false, false},
        {"machine started again, 10 minutes by the wall clock", 3000, std::chrono::minutes(10),
         true, false},
        {"machine started again, 3 s by the wall clock", 3000, std::chrono::seconds(0), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        CashSite site;
        TempDir disk;
        site.startPay("StartPay?K1?130?停車費?130?0?1?0?0?t");
        site.advance(100);
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(3000);
        ASSERT_EQ(site.label("Lab_Pay").caption(), "50");
        const fs::path image = disk.path() / "image";
        CopyDiskImage(site.station().home(), image);
        CutOffKilled(site.st);
        site.advance(row.downMs);
        if (row.reboot) site.st.loop().reboot();
        site.st.loop().setNow(site.st.loop().now().plusSeconds(row.wallJump.count()));
        // The file's time is on the wall clock it was written by: the jump shows against it.
        fs::last_write_time(image / "PayOpen", fs::file_time_type::clock::now() - row.wallJump -
                                                   std::chrono::milliseconds(row.downMs));
        RestartOnImage(site.st, image);
        site.advance(2000);
        EXPECT_EQ(site.coin50->accepting(), row.takenBack);
        EXPECT_EQ(site.sent("PayInfo").empty(), row.takenBack) << "reported at the start";
        site.advance(30000);
        EXPECT_EQ(site.sent("PayInfo"), std::vector<std::string>{"PayInfo?K1?50?1?0?1?0?OK"});
        EXPECT_FALSE(site.coin50->accepting());
    }
}

// A note credited while the link was down: its message waited for the link in the journal when
// the station was killed. The payment was still taking money: the start sends the note's message
// once and takes the payment back, and its countdown's end reports it with the note, never
// leaving it written down as unfinished.
TEST(TakenBack, ANoteMessageLeftUnsentGoesAndThePaymentIsTakenBack) {
    ps::OpenPayment left;
    left.snap.payCode = left.snap.id = "P7";
    left.snap.mode = "停車費";
    left.snap.fee = 200;
    left.snap.paidAll = 150;
    left.snap.owes = true;
    left.pendingMessages = {"AddPaperCoin?P7?100?繳費1?OK"};
    CashSiteOptions o;
    o.beforeStart = [&](const fs::path& home) { OpenPaymentFile(home).write(left); };
    CashSite site(o);
    EXPECT_EQ(site.label("Lab_ID").caption(), "P7");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "150");
    EXPECT_TRUE(site.coin50->accepting());
    site.advance(33000);
    EXPECT_EQ(site.sent("AddPaperCoin"), std::vector<std::string>{"AddPaperCoin?P7?100?繳費1?OK"});
    EXPECT_EQ(site.sent("PayInfo"), std::vector<std::string>{"PayInfo?P7?150?1?0?1?0?OK"});
    site.advance(60000);
    EXPECT_EQ(site.sent("AddPaperCoin").size(), 1u) << "sent once";
    EXPECT_EQ(site.sent("PayInfo").size(), 1u) << "reported once";
    EXPECT_EQ(site.errorLog().find("unfinished payment"), std::string::npos) << site.errorLog();
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
}

// A stop asked for during a payment (the operator's exit, the settings screen's close, a stop
// signal: all end in the unload) switches the acceptors off and finishes the payment first.
TEST(StopDuringPayment, FinishesThePaymentBeforeTheStationEnds) {
    struct Row {
        const char* story;
        int fee;
        std::string report;
        std::vector<std::string> change;
    };
    const Row rows[] = {
        {"paid in full, change due",
         30,
         "PayInfo?S1?30?0?0?1?0?OK",
         {"AddCoinLog?20?S1?0?繳費1?OK"}},
        {"part paid", 100, "PayInfo?S1?50?1?0?1?0?OK", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.story);
        CashSite site;
        site.startPay("StartPay?S1?30?停車費?" + std::to_string(row.fee) + "?0?1?0?0?t");
        site.coin50->insert(1);
        site.advance(200);
        ASSERT_EQ(site.label("Lab_Pay").caption(), "50");
        site.station().state().gQuitProgram = true;
        site.station().Form_Unload();
        for (int i = 0; i < 300 && !site.st.platform.kiosk().quitRequested(); ++i)
            site.advance(100);
        EXPECT_TRUE(site.st.platform.kiosk().quitRequested());
        EXPECT_EQ(site.sent("PayInfo"), std::vector<std::string>{row.report});
        EXPECT_EQ(site.sent("AddCoinLog"), row.change);
        EXPECT_FALSE(site.coin50->accepting());
        EXPECT_FALSE(site.coin10->accepting());
        EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    }
}

// A fee that comes while the stop still finishes the last payment (its report waits for the car
// park's answer) opens nothing: the stop would end it at once and report it as having taken
// nothing, with the driver's first coin still on its way.
TEST(StopDuringPayment, AFeeThatComesMeanwhileOpensNothing) {
    CashSite site;
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    site.startPay("StartPay?S1?30?停車費?30?0?1?0?0?t");
    site.coin50->insert(1);
    site.advance(200);
    ASSERT_EQ(site.label("Lab_Pay").caption(), "50");
    site.station().state().gQuitProgram = true;
    site.station().Form_Unload();
    site.advance(1500);
    ASSERT_FALSE(site.st.platform.kiosk().quitRequested()) << "the stop did not wait";
    site.server.send("StartPay?S2?30?停車費?30?0?1?0?0?t?OK");
    site.advance(300);
    EXPECT_FALSE(site.coin50->accepting()) << "a payment opened during the stop";
    EXPECT_EQ(site.coin50->insert(1), 0);
    for (int i = 0; i < 300 && !site.st.platform.kiosk().quitRequested(); ++i) site.advance(100);
    EXPECT_TRUE(site.st.platform.kiosk().quitRequested());
    EXPECT_TRUE(site.sent("PayInfo?S2?").empty()) << site.sent("PayInfo?S2?").front();
    EXPECT_TRUE(site.sent("AddInsertCoinLog?S2?").empty());
    EXPECT_NE(site.errorLog().find("StartPay refused, the station is stopping: \"S2\""),
              std::string::npos)
        << site.errorLog();
}

// The stop finds nothing to finish, and the fee the car park sent as it came is served in the
// unload's last wait: that payment is on disk, its acceptors left off by the stop. The program
// ends with every acceptor off and the error log says what was left open; the next start takes
// the payment back.
TEST(StopDuringPayment, AFeeServedInTheUnloadsWaitLeavesNoAcceptorOn) {
    CashSite site;
    TempDir disk;
    site.advance(2000);
    site.server.send("StartPay?S2?30?停車費?30?0?1?0?0?t?OK");
    site.station().state().gQuitProgram = true;
    site.station().Form_Unload();
    ASSERT_TRUE(site.st.platform.kiosk().quitRequested());
    ASSERT_EQ(site.label("Lab_ID").caption(), "S2") << "the fee did not come in the unload's wait";
    EXPECT_FALSE(site.coin10->accepting());
    EXPECT_FALSE(site.coin50->accepting());
    EXPECT_FALSE(site.coin1->accepting());
    EXPECT_NE(site.errorLog().find("Form_Unload payment S2 (0 paid) opened during the stop: "
                                   "acceptors off, left in PayOpen for the next start"),
              std::string::npos)
        << site.errorLog();
    KillAndRestart(site, disk);
    EXPECT_EQ(site.label("Lab_ID").caption(), "S2");
    ASSERT_TRUE(site.coin50->accepting()) << "the payment's acceptors are on again";
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(2000);
    site.settle();
    site.advance(3000);
    EXPECT_EQ(site.sent("AddInsertCoinLog?S2?").size(), 1u);
    EXPECT_EQ(Count(site.server.messages(), "PayInfo?S2?") +
                  Count(site.server.messages(), "PayInfo2?S2?"),
              1);
}

// A stopped station left a report waiting for its acknowledgement in ReSendWait, and the start
// cannot read that folder (something else stands in its place): once the folder is back, the
// report is filed in ReSend and replayed, once.
TEST(StartWithReportsLeftWaiting, AReportTheStartCouldNotReadIsFiledOnceTheFolderIsBack) {
    namespace fs = std::filesystem;
    CashSite site;
    const fs::path home = site.st.dir.path();
    fs::create_directories(home / "ReSendWait");
    WriteBig5(home / "ReSendWait" / "20260101075900000_W1.txt", "PayInfo2?W1?50?0?0?0?0?OK\r\n");
    fs::rename(home / "ReSendWait", home / "ReSendWait.aside");
    WriteFileBytes(home / "ReSendWait", "");
    RestartOnImage(site.st, home);
    site.advance(3000);
    fs::remove(home / "ReSendWait");
    fs::rename(home / "ReSendWait.aside", home / "ReSendWait");
    site.advance(15000);
    EXPECT_EQ(site.sent("PayInfo2?W1?"), std::vector<std::string>{"PayInfo2?W1?50?0?0?0?0?OK"});
    EXPECT_TRUE(fs::is_empty(home / "ReSendWait"));
    EXPECT_TRUE(site.station().reporting().StoredReports().empty());
}

// A1's report waits for the car park's answer with the journal as its only copy (ReSendWait
// cannot be written). The next fee is refused rather than take the journal's place, whether it is
// another payment's or A1's own code asked again (a payment of its own): a station killed then
// still finds A1's report at its next start and replays it.
class FeeOverAnUnfiledReport : public ::testing::TestWithParam<const char*> {};

TEST_P(FeeOverAnUnfiledReport, NeverPushesItOutOfTheJournal) {
    namespace fs = std::filesystem;
    const std::string next = GetParam();
    CashSite site;
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    const fs::path home = site.st.dir.path();
    fs::remove_all(home / "ReSendWait");
    WriteFileBytes(home / "ReSendWait", "");
    site.startPay("StartPay?A1?30?停車費?30?0?1?0?0?t");
    site.coin50->insert(1);
    for (int i = 0; i < 300 && site.sent("PayInfo?A1?").empty(); ++i) site.advance(10);
    ASSERT_EQ(site.sent("PayInfo?A1?").size(), 1u);
    site.advance(500);
    site.server.send("StartPay?" + next + "?30?停車費?30?0?1?0?0?t?OK");
    site.advance(300);
    EXPECT_FALSE(site.coin50->accepting()) << next << " opened over A1's unfiled report";

    TempDir disk;
    const fs::path image = disk.path() / "image";
    CopyDiskImage(home, image);
    fs::remove(image / "ReSendWait");
    RestartOnImage(site.st, image);
    site.advance(10000);
    EXPECT_EQ(site.sent("PayInfo2?A1?").size(), 1u) << site.errorLog();
}

// A1 is paid by a note on a changer site whose ReSendWait cannot be written; B2's fee comes while
// A1 completes, and the driver of A1 drops one more coin. A1's report waits with the journal as
// its only copy, so B2 is refused once A1 is done, before it takes the screen; the coin the
// changer reports after that is A1's, paid back as a coin after its report, never credited to B2,
// which never opened.
TEST(StartWithReportsLeftWaiting, ACoinAfterTheRefusedFeeIsTheLastPaymentsOwn) {
    namespace fs = std::filesystem;
    CashSite site({.extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n",
                   .extraPorts = {8},
                   .serialAcceptors = false,
                   .changer = true});
    sim::IctValidator notes{site.line(8)};
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    const fs::path home = site.st.dir.path();
    fs::remove_all(home / "ReSendWait");
    WriteFileBytes(home / "ReSendWait", "");
    site.startPay("StartPay?A1?100?停車費?100?0?1?0?0?t");
    site.advance(2000);
    ASSERT_TRUE(notes.insert(100));
    site.st.loop().scheduleIn(500,
                              [&] { site.server.send("StartPay?B2?30?停車費?30?0?1?0?0?t?OK"); });
    site.st.loop().scheduleIn(1400, [&] { site.changer->insert(1); });
    site.advance(15000);
    ASSERT_NE(site.errorLog().find("StartPay refused, the open payment cannot be written: B2"),
              std::string::npos)
        << site.errorLog();
    EXPECT_TRUE(site.sent("AddInsertCoinLog?B2?").empty()) << site.errorLog();
    EXPECT_EQ(site.errorLog().find("B2 paid"), std::string::npos) << site.errorLog();
    // A1's coin, paid back by the changer as a coin after its report is.
    EXPECT_EQ(site.sent("AddInsertCoinLog?A1?10?").size(), 1u) << site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 10) << site.errorLog();
    EXPECT_EQ(site.sent("AddCoinLog7000?0?10?0?0?10?A1?").size(), 1u) << site.errorLog();
}

INSTANTIATE_TEST_SUITE_P(StartWithReportsLeftWaiting, FeeOverAnUnfiledReport,
                         ::testing::Values("B2", "A1"), [](const auto& info) {
                             return std::string(info.param) == "A1" ? "TheSameCodeAgain"
                                                                    : "AnotherPayment";
                         });

// A1's report waits for the car park's answer with the journal as its only copy, and neither
// ReSendWait nor ReSend can be written. The station is killed, starts again still unable to file
// it, replays it unanswered from memory, and is killed again: the start after that, with the
// folders back, still finds the report in the journal and replays it.
TEST(StartWithReportsLeftWaiting, AReportOnlyTheJournalHoldsOutlivesASecondKill) {
    namespace fs = std::filesystem;
    CashSite site;
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    site.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{}; });
    const fs::path home = site.st.dir.path();
    for (const char* folder : {"ReSendWait", "ReSend"}) {
        fs::remove_all(home / folder);
        WriteFileBytes(home / folder, "");
    }
    site.startPay("StartPay?A1?30?停車費?30?0?1?0?0?t");
    site.coin50->insert(1);
    for (int i = 0; i < 300 && site.sent("PayInfo?A1?").empty(); ++i) site.advance(10);
    ASSERT_EQ(site.sent("PayInfo?A1?").size(), 1u);
    site.advance(500);

    TempDir disk;
    const fs::path first = disk.path() / "first";
    CopyDiskImage(home, first);
    RestartOnImage(site.st, first);
    site.advance(15000);

    const fs::path second = disk.path() / "second";
    CopyDiskImage(first, second);
    for (const char* folder : {"ReSendWait", "ReSend"}) fs::remove(second / folder);
    site.server.on("PayInfo2",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    const size_t before = site.sent("PayInfo2?A1?").size();
    RestartOnImage(site.st, second);
    site.advance(15000);
    EXPECT_EQ(site.sent("PayInfo2?A1?").size(), before + 1) << site.errorLog();
    EXPECT_TRUE(site.station().reporting().StoredReports().empty());
}

// U1 was paid in full and its change paid, and the station was killed before its report went
// out. It starts again with neither ReSend nor ReSendWait writable: the report is replayed from
// memory, unanswered; the operator stops the station, or it is killed. The start after that, with
// the folders back, still finds the report in the journal and replays it: it never left the
// journal for a filing that did not happen.
TEST(StartWithReportsLeftWaiting, AnUnreportedPaymentTheStartCouldNotFileOutlivesTheNextEnd) {
    namespace fs = std::filesystem;
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped by the operator" : "killed");
        ps::OpenPayment left;
        left.snap.payCode = left.snap.id = "U1";
        left.snap.mode = "停車費";
        left.snap.fee = 30;
        left.snap.paidAll = 50;
        left.changeOwed = 20;
        left.changeAsked = 20;
        left.changePaid = 20;
        left.changeSettled = true;
        CashSiteOptions o;
        o.beforeStart = [&](const fs::path& home) {
            OpenPaymentFile(home).write(left);
            for (const char* folder : {"ReSendWait", "ReSend"}) {
                fs::remove_all(home / folder);
                WriteFileBytes(home / folder, "");
            }
        };
        CashSite site(o);
        site.server.on("PayInfo2", [](const auto&) { return std::vector<std::string>{}; });
        site.advance(15000);
        ASSERT_GE(site.sent("PayInfo2?U1?").size(), 1u) << "replayed from memory";
        TempDir disk;
        const fs::path image = disk.path() / "image";
        if (stopped) {
            site.st->state().gQuitProgram = true;
            site.st->Form_Unload();
            site.advance(30000);
        }
        CopyDiskImage(site.st.dir.path(), image);
        if (!stopped) CutOffKilled(site.st);
        for (const char* folder : {"ReSendWait", "ReSend"}) fs::remove(image / folder);
        site.server.on("PayInfo2",
                       [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
        const size_t before = site.sent("PayInfo2?U1?").size();
        RestartOnImage(site.st, image);
        site.advance(15000);
        const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
        EXPECT_EQ(site.sent("PayInfo2?U1?").size(), before + 1) << log;
        EXPECT_TRUE(site.station().reporting().StoredReports().empty());
        EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "the payment left open";
    }
}

// The heartbeat replays a stored report and the car park acknowledges it at once; the station is
// killed in what is left of the replay's two-second wait. The report's file went with the
// acknowledgement: the next start does not replay it again.
TEST(ReplayAcknowledged, AKillInTheRestOfItsWaitReplaysItNoMore) {
    namespace fs = std::filesystem;
    CashSite site;
    const fs::path home = site.st.dir.path();
    fs::create_directories(home / "ReSend");
    WriteBig5(home / "ReSend" / "20260101075900000_R1.txt", "PayInfo2?R1?50?0?0?0?0?OK\r\n");
    TempDir disk;
    const fs::path image = disk.path() / "image";
    bool copied = false;
    site.server.onMessage([&](const std::string& m) {
        if (!m.starts_with("PayInfo2?R1?") || copied) return;
        copied = true;
        // The acknowledgement is in; the wait still runs.
        site.st.loop().scheduleIn(500, [&] { CopyDiskImage(home, image); });
    });
    StartHeartbeat(site.station());
    for (int i = 0; i < 100 && !copied; ++i) site.advance(100);
    site.advance(3000);
    ASSERT_TRUE(copied) << "the report was not replayed";
    ASSERT_TRUE(fs::exists(image));
    RestartOnImage(site.st, image);
    site.advance(15000);
    EXPECT_EQ(site.sent("PayInfo2?R1?").size(), 1u) << site.errorLog();
}

// A payment ended by another path than its countdown may leave an acceptor on. A stop then finds
// nothing under way; the coin the driver dropped just before is still on its way: it is credited
// or written down before the program ends, never lost with the line the unload closes.
TEST(StopDuringPayment, ACoinOnItsWayAsTheStationStopsIsCreditedOrWrittenDown) {
    CashSite site;
    site.startPay("StartPay?S1?100?停車費?100?0?1?0?0?t");
    site.cash().Timer2().setEnabled(false);
    ASSERT_TRUE(site.coin10->accepting());
    ASSERT_EQ(site.coin10->insert(1), 1);
    site.station().state().gQuitProgram = true;
    site.station().Form_Unload();
    for (int i = 0; i < 600 && !site.st.platform.kiosk().quitRequested(); ++i) site.advance(100);
    EXPECT_TRUE(site.st.platform.kiosk().quitRequested());
    EXPECT_NE(site.payLog().find("S1\t10元"), std::string::npos) << site.payLog();
    EXPECT_FALSE(site.coin10->accepting());
}

// The car park answers the start-up's first message with a fee while the station is still
// starting: the fee is served once the station is ready, not wiped by the idle screen the start
// ends with.
TEST(StartPayAtStart, IsServedOnceTheStationIsReady) {
    CashSite site;
    site.server.on("Space", [](const auto&) {
        return std::vector<std::string>{sim::CarParkServer::command(
            "StartPay", {"E1", "30", "停車費", "30", "0", "1", "0", "0", "t"})};
    });
    RestartOnImage(site.st, site.st.dir.path());
    site.advance(100);
    EXPECT_EQ(site.label("Lab_ID").caption(), "E1");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "30");
    EXPECT_TRUE(site.coin50->accepting());
    EXPECT_NE(site.errorLog().find("StartPay held until the station is ready"), std::string::npos);
}

}  // namespace
}  // namespace ps::test
