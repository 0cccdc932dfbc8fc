// A payment on a station with the CF7000 coin changer: the fee switches the changer on, it
// confirms and reports its tubes, a 10-dollar coin goes to its tube and a 50-dollar coin, cut in
// two pieces on the line, to the cash box; the payment closes and the changer pays 35 change from
// its tubes, one command per pump tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "cash/cf7000_changer.h"
#include "core/text_file.h"
#include "reporting/reporting.h"
#include "sim/credit_card_terminal_sim.h"
#include "sim/note_validator_sim.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"
#include "ui/customer_interface.h"
#include "ui/touch_keypad.h"

namespace ps::test {
namespace {

constexpr const char* kStartPay = "StartPay?1234?125?停車費?25?0?1?0?0?2026/01/01 06:00:00";

// Fee 30 paid with a 50-dollar coin on a changer whose tube counts drop 6 s after its payout
// command; the next car's fee comes 2 s after the coin. The first payment's change report waits
// for the counts and carries the 20 paid under its own code; nothing is written down as short,
// and the next payment opens once the change is settled.
TEST(ChangerPaymentStory, ASlowChangersChangeIsReportedAsPaidBeforeTheNextFeeOpens) {
    ChangerSite site;
    auto& changer = *site.changer;
    for (int t = 0; t < 3; ++t) changer.setTube(t, 20);
    changer.setPayoutLag(6000);
    site.server.send("StartPay?S1?125?停車費?30?0?1?0?0?2026/01/01 06:00:00");
    site.advance(1000);
    ASSERT_TRUE(changer.insert(2, true));
    site.advance(2000);
    site.server.send("StartPay?S2?125?停車費?60?0?1?0?0?2026/01/01 06:00:00");
    site.advance(20000);
    EXPECT_EQ(changer.amountPaid(), 20);
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?20?0?0?20?S1?繳費1?OK"});
    EXPECT_EQ(site.errorLog().find(" short "), std::string::npos) << site.errorLog();
    EXPECT_EQ(site.label("Lab_ID").caption(), "S2");
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "60");
}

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

// The first moment `now` holds (looked at every 5 ms), the changer reports a 10-dollar coin into
// its tube (00 10 80 03 51 15 00), and `came` says so.
void TenCoinWhen(CashSite& site, bool& came, std::function<bool()> now) {
    auto probe = std::make_shared<std::function<void()>>();
    *probe = [&site, &came, now = std::move(now), weak = std::weak_ptr(probe)] {
        if (now()) {
            came = true;
            site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
            return;
        }
        site.st.loop().scheduleIn(5, [p = weak.lock()] { (*p)(); });
    };
    site.st.loop().scheduleIn(5, [probe] { (*probe)(); });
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

// The same coin, and the station is killed as the changer pays it back: the payment owed no change
// of its own, and still the payback is on disk until it is settled, so the new start writes down
// the 10 dollars the changer may have put out.
TEST(ChangerPaymentStory, ACoinPaidBackAfterTheCountdownRanOutSurvivesAKillDuringThePayback) {
    ChangerSite site;
    ASSERT_NO_FATAL_FAILURE(PayAndRunOut(site, 10));
    const auto image =
        site.st.dir.path().parent_path() / (site.st.dir.path().filename().string() + "-killed");
    struct Gone {
        std::filesystem::path p;
        ~Gone() { RemoveFolder(p); }
    } gone{image};
    // Killed as the changer takes the payout command.
    bool killed = false;
    site.changer->onPayout([&](const auto&) {
        if (killed) return;
        killed = true;
        CopyDiskImage(site.st.dir.path(), image);
        // A dead station sends nothing more.
        site.st.platform.net().setUnreachable("127.0.0.1", true);
        site.st->server().Winsock1().close();
    });
    // 00 10 80 03 51 05 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    for (int i = 0; i < 1000 && !killed; ++i) site.advance(10);
    ASSERT_TRUE(killed);
    ASSERT_EQ(site.changer->amountPaid(), 10);
    site.st.platform.serial().cutOpenPorts();
    RestartOnImage(site.st, image);
    site.connect();
    site.advance(20000);
    const std::string log = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    // Killed with the payout command gone and its end unknown: written down as uncertain, with
    // its payment and amount, never paid again nor reported as paid.
    EXPECT_NE(log.find("uncertain: change payout for payment K9 (pay code K9), amount 10,"),
              std::string::npos)
        << log;
    EXPECT_EQ(site.changer->amountPaid(), 10);
    EXPECT_TRUE(site.sent("AddCoinLog7000").empty()) << log;
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "the payback left open";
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
    TenCoinWhen(site, came, [&] {
        return site.cash().CompletionUnderWay() && !site.cash().Timer9().enabled() &&
               !site.label("Lab_ID").tag().empty();
    });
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
    site.st.loop().scheduleIn(
        100, [&] { site.changer->sendRaw(std::string("\x00\x10\x80\x03\x52\x05\x00", 7)); });
    site.advance(20000);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 60) << log;
    EXPECT_NE(log.find("coin after acceptance off, not credited: K9 10元"), std::string::npos)
        << log;
    EXPECT_NE(log.find("coin after acceptance off, not credited: K9 50元"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(site.sent("AddCoinLog7000").size(), 2u)
        << testing::PrintToString(site.sent("AddCoinLog7000"));
}

// Fee 100 paid to the dollar with a note, its report and completion over (the completion worked
// out no change); then two 10-dollar coins, the second
// taken while the first's message goes out: each is paid back once, 20 in all, never the first
// coin a second time with the second.
TEST(ChangerPaymentStory, TwoCoinsAfterThePaymentSettledArePaidBackOnceEach) {
    ChangerNoteSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?1234?125?停車費?100?0?1?0?0?2026/01/01 06:00:00");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    ASSERT_TRUE(site.notes.insert(100));
    for (int i = 0; i < 400 && (site.sent("PayInfo?").empty() || site.cash().CompletionUnderWay());
         ++i)
        site.advance(20);
    site.advance(1000);
    ASSERT_FALSE(site.cash().CompletionUnderWay());
    ASSERT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "");
    // 00 10 80 03 51 05 00: a 10-dollar coin into its tube, a second a moment later.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    site.st.loop().scheduleIn(
        100, [&] { site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7)); });
    site.advance(20000);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 20) << log;
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              (std::vector<std::string>{"AddCoinLog7000?0?10?0?0?10?" + id + "?繳費1?OK",
                                        "AddCoinLog7000?0?10?0?0?10?" + id + "?繳費1?OK"}))
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "the payback left open";
}

// The station is killed while the changer pays back a coin taken after the countdown's report:
// its payout command still queued for the pump (the coin never went out), or written and paid
// and its report not yet sent. The restart pays nothing; the car park hears once what went out,
// and the coin that never did is written down once as change not paid.
struct PaybackKill {
    const char* what;
    bool written;  // the changer had paid the coin back when the station was killed
};

class CoinAfterReportKill : public ::testing::TestWithParam<PaybackKill> {};

TEST_P(CoinAfterReportKill, IsPaidBackOrWrittenDownOnce) {
    ChangerSite site;
    ASSERT_NO_FATAL_FAILURE(PayAndRunOut(site, 10));
    const auto payoutsBefore = site.payouts().size();
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    auto due = [&] {
        return GetParam().written
                   ? site.changer->amountPaid() == 10 && site.sent("AddCoinLog7000").empty()
                   : !site.cash().cf7000().mCF7000Cmd().empty();
    };
    // Killed between two events, inside the payback's waits: from then on the station reaches
    // neither the car park nor the changer.
    TempDir disk;
    const auto image = disk.path() / "image";
    bool killed = false;
    int paidAtKill = 0;
    size_t payoutsAtKill = 0;
    site.st.loop().afterEachEvent([&] {
        if (killed || !due()) return;
        killed = true;
        CopyDiskImage(site.station().home(), image);
        paidAtKill = site.changer->amountPaid();
        payoutsAtKill = site.payouts().size();
        CutOffKilled(site.st);
    });
    site.advance(8000);
    site.st.loop().afterEachEvent({});
    ASSERT_TRUE(killed) << site.errorLog();
    ASSERT_EQ(payoutsAtKill, payoutsBefore + (GetParam().written ? 1 : 0));
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    EXPECT_EQ(site.changer->amountPaid(), paidAtKill) << "paid after the restart";
    const bool short10 =
        errors.find("change not paid: K9 asked 10 paid 0 short 10") != std::string::npos;
    EXPECT_EQ(short10, !GetParam().written) << errors;
    EXPECT_EQ(errors.find("change not paid: K9 asked 10 paid 10"), std::string::npos) << errors;
    // What went out is reported once: by the restart, as the change of the payment.
    const auto change = site.sent("AddCoinLog?");
    ASSERT_EQ(change.size(), 1u) << errors;
    EXPECT_EQ(change[0],
              GetParam().written ? "AddCoinLog?10?K9?0?繳費1?OK" : "AddCoinLog?0?K9?0?繳費1?OK");
    EXPECT_TRUE(site.sent("AddCoinLog7000").empty());
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

INSTANTIATE_TEST_SUITE_P(Story, CoinAfterReportKill,
                         ::testing::Values(PaybackKill{"command_queued", false},
                                           PaybackKill{"paid_not_reported", true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The same coin, and the power goes as its owed-back record is written: the record reached the
// disk whole, nothing after it did (the coin's line, its payment-log line, its message, the
// payback). The coin was never on the screen, and the restart knows it from that record alone:
// it pays nothing, writes the coin's message down as uncertain and the 10 dollars as change not
// paid, once each, and reports no change for it.
TEST(ChangerPaymentStory, ACoinAfterTheCountdownRanOutIsOwedOnceWhenOnlyItsRecordReachedTheDisk) {
    ChangerSite site;
    ASSERT_NO_FATAL_FAILURE(PayAndRunOut(site, 10));
    const size_t coinMessagesBefore = site.sent("AddInsertCoinLog").size();
    TempDir disk;
    const auto image = disk.path() / "image";
    const auto home = site.station().home();
    bool killed = false;
    const ScopedBeforeSyncHook cut(
        [&](const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
            if (killed || file != home / "PayOpen" || !bytes.starts_with("#credited?") ||
                bytes.find("?L10?") == std::string_view::npos)
                return;
            killed = true;
            CopyDiskImage(home, image);
            std::string journal = ReadFileBytes(image / "PayOpen").value_or(std::string());
            journal.resize(offset);
            WriteBytesAtomic(image / "PayOpen", journal + std::string(bytes));
            CutOffKilled(site.st);
        });
    // 00 10 80 03 51 05 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x05\x00", 7));
    site.advance(8000);
    ASSERT_TRUE(killed) << site.errorLog();
    RestartOnImage(site.st, image);
    site.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, site.st.loop().now()));
    SCOPED_TRACE(errors);
    auto count = [&](const std::string& part) {
        int n = 0;
        for (size_t at = errors.find(part); at != std::string::npos; at = errors.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("uncertain: money message AddInsertCoinLog for payment K9 (pay code K9), "
                    "amount 10,"),
              1);
    EXPECT_EQ(count("change not paid: K9 "), 1);
    EXPECT_EQ(count("change not paid: K9 asked 10 paid 0 short 10"), 1);
    EXPECT_EQ(site.changer->amountPaid(), 0) << "paid after the restart";
    EXPECT_EQ(site.sent("AddInsertCoinLog").size(), coinMessagesBefore);
    EXPECT_TRUE(site.sent("AddCoinLog").empty());
    EXPECT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?K9?175?1?0?1?0?OK"});
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

// A 10-dollar coin for a fee of 120, then the credit card, whose answer never comes: the changer
// still takes coins when the station is killed, and the restart writes the sale down as uncertain
// and takes the payment back.
struct ChangerWithASaleOut : CashSite {
    ChangerWithASaleOut()
        : CashSite(CashSiteOptions{.extraIni = "CCCom=6\n",
                                   .extraPorts = {6},
                                   .serialAcceptors = false,
                                   .changer = true}) {
        changer->setTube(1, 20);
        startPay("StartPay?K7?30?停車費?120?0?1?0?0?t");
        advance(1500);
        inserted = changer->insert(1);
        advance(1000);
        terminal.setApproving(false);
        station().ui().frm_Touch().Command_CCC_Click();
        advance(2000);
    }
    // Killed and started again on what its disk held; the car park cannot reach the dead one.
    void KillAndRestart() {
        CopyDiskImage(station().home(), image);
        CutOffKilled(st);
        RestartOnImage(st, image);
    }
    sim::CreditCardTerminal terminal{*st.platform.serial().device(6)};
    bool inserted = false;
    TempDir disk;
    std::filesystem::path image = disk.path() / "image";
};

// The driver put a coin in and then chose the credit card, whose answer never came: the changer
// is still taking coins when the station is killed. The restart writes the sale down as
// uncertain and takes the payment back: the changer stays on for it and its coins are credited to
// it. The payment waits for the sale while the terminal may still wait for the card; once its
// countdown ends the payment is reported with its coins and the changer is switched off, so the
// next driver's coins are not taken for a payment nobody opened.
TEST(ChangerPaymentStory, AChangerLeftOnForAPaymentWithASaleOutTakesItsCoinsAfterTheStart) {
    ChangerWithASaleOut site;
    ASSERT_TRUE(site.inserted);
    ASSERT_TRUE(site.changer->accepting());

    site.KillAndRestart();
    site.advance(10000);

    const std::string errors = ReadBig5(ErrorLogPath(site.image, site.st.loop().now()));
    ASSERT_NE(errors.find("uncertain: credit card sale for payment K7"), std::string::npos)
        << errors;
    EXPECT_TRUE(site.changer->accepting()) << errors;
    EXPECT_TRUE(site.changer->insert(1));
    site.advance(100000);
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              (std::vector<std::string>{"AddInsertCoinLog?K7?10?錢管?繳費1?OK",
                                        "AddInsertCoinLog?K7?10?錢管?繳費1?OK"}));
    EXPECT_EQ(site.sent("PayInfo"), std::vector<std::string>{"PayInfo?K7?20?1?0?1?0?OK"});
    EXPECT_FALSE(site.changer->accepting());
    EXPECT_FALSE(site.changer->insert(1));
    EXPECT_EQ(ReadBig5(site.image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
}

// The same, with a coin the driver dropped just before the kill: its report reaches the new
// station while it starts. The payment it was dropped for is taken back, so the coin is its money:
// credited to it, neither paid back nor written down as not credited.
TEST(ChangerPaymentStory, ACoinReportedWhileTheStationStartsIsCreditedToThePaymentTakenBack) {
    ChangerWithASaleOut site;
    ASSERT_TRUE(site.inserted);
    const int paidBefore = site.changer->amountPaid();
    // On its way through the changer when the station dies; reported 300 ms later.
    ASSERT_TRUE(site.changer->insert(1));

    site.KillAndRestart();
    site.advance(110000);

    const std::string errors = ReadBig5(ErrorLogPath(site.image, site.st.loop().now()));
    EXPECT_EQ(errors.find("not credited"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("change not paid"), std::string::npos) << errors;
    EXPECT_EQ(site.changer->amountPaid(), paidBefore);
    EXPECT_TRUE(site.sent("AddCoinLog7000").empty());
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              (std::vector<std::string>{"AddInsertCoinLog?K7?10?錢管?繳費1?OK",
                                        "AddInsertCoinLog?K7?10?錢管?繳費1?OK"}));
    EXPECT_EQ(site.sent("PayInfo"), std::vector<std::string>{"PayInfo?K7?20?1?0?1?0?OK"});
    EXPECT_EQ(ReadBig5(site.image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(site.st.loop().uncaught().empty());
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

INSTANTIATE_TEST_SUITE_P(
    Story, ChangerLateCoin,
    testing::Values(LateCoinCase{"inside the second before the payout",
                                 [](ChangerSite& s) { return s.cash().Timer21().enabled(); }},
                    LateCoinCase{"during the payout",
                                 [](ChangerSite& s) { return !s.payouts().empty(); }},
                    LateCoinCase{"after the payout",
                                 [](ChangerSite& s) { return !s.sent("AddCoinLog7000").empty(); }}),
    [](const auto& info) { return CaseName(info.param.what); });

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
    TenCoinWhen(site, came, [&] {
        set = set || site.cash().Timer9().enabled();
        return set && !site.cash().Timer9().enabled() && !site.cash().Timer21().enabled() &&
               site.cash().CompletionUnderWay();
    });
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

// Fee 20: a 10-dollar coin, and nearly 30 s later the second that pays the fee, at moments around
// the countdown's end, which may then come while that coin's message goes out. A third coin the
// changer takes just after the payment's report (the countdown's end's or the coin's own) is
// paid out once, as change or paid back, never both.
TEST(ChangerPaymentStory, ACoinJustAfterTheReportOfAPaymentPaidAsItsCountdownEndsIsPaidOnce) {
    int exercised = 0;
    for (int64_t atMs = 28500; atMs <= 30500; atMs += 50) {
        SCOPED_TRACE("the paying coin " + std::to_string(atMs) + " ms after the first");
        ChangerSite site;
        site.changer->setTube(0, 10);
        site.changer->setTube(1, 20);
        site.startPay("StartPay?C1?30?停車費?20?0?1?0?0?t");
        site.advance(1500);
        ASSERT_TRUE(site.changer->insert(1));
        site.advance(atMs);
        if (site.label("Lab_NeedPay").caption() != "10") continue;  // ended before it
        site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
        bool came = false;
        TenCoinWhen(site, came, [&] { return !site.sent("PayInfo?C1?").empty(); });
        site.advance(20000);
        if (!came) continue;
        ++exercised;
        const std::string log = site.errorLog();
        EXPECT_EQ(site.changer->amountPaid(), 10) << log;
        int told = 0;
        for (const auto& m : site.sent("AddCoinLog7000")) {
            const auto f = Fields(m);
            for (size_t k = 1; k <= 4; ++k) told += std::stoi(f[k]);
        }
        EXPECT_EQ(told, 10) << log;
    }
    EXPECT_GT(exercised, 0) << "no third coin came after a report";
}

// Fee 100 paid to the dollar with a note while the link is down: the completion works its change
// out (none) and then waits on the link for its report. A 50-dollar coin the changer takes in that
// wait comes after the change: the changer pays it back once the payout has ended, and the
// payment is settled, never left open for the next fee to wipe with the 50 unpaid.
TEST(ChangerPaymentStory, ACoinWhileTheCompletionsReportWaitsForTheLinkIsPaidBack) {
    ChangerNoteSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.changer->setTube(2, 5);
    site.startPay("StartPay?1234?125?停車費?100?0?1?0?0?2026/01/01 06:00:00");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.st->server().Winsock1().close();
    ASSERT_TRUE(site.notes.insert(100));
    // The completion's tick has switched the note validator off (the last of its acceptors'
    // waits) and still runs: its report waits on the link (the reconnect before the report).
    bool set = false, came = false;
    int offAt = -1, now = 0;
    site.notes.onEnabled([&](bool on) {
        if (set && !on && offAt < 0) offAt = now;
    });
    std::function<void()> probe = [&] {
        now += 5;
        set = set || site.cash().Timer9().enabled();
        if (offAt >= 0 && now - offAt >= 200 && site.cash().CompletionUnderWay()) {
            came = true;
            // 00 10 80 03 52 05 00: a 50-dollar coin into its tube.
            site.changer->sendRaw(std::string("\x00\x10\x80\x03\x52\x05\x00", 7));
            return;
        }
        site.st.loop().scheduleIn(5, probe);
    };
    site.st.loop().scheduleIn(5, probe);
    site.advance(15000);
    ASSERT_TRUE(came);
    site.st.platform.net().setUnreachable("127.0.0.1", false);
    for (int i = 0; i < 60 && site.sent("PayInfo2?").empty(); ++i) site.advance(1000);
    site.advance(5000);
    const std::string log = site.errorLog();
    EXPECT_EQ(site.changer->amountPaid(), 50) << log;
    EXPECT_NE(log.find("AddCoinLog7000?50?0?0?0?50?" + id), std::string::npos) << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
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

// The same coin while the link is down: the report goes straight into ReSend (or, when ReSend
// cannot be written either, is held in memory), and that copy carries the coin too when the replay
// sends it once the link is back. So it does when the coin is read while the report still waits
// for the link, before it is filed.
struct LinkDownCoin {
    bool reSendWritable;
    bool inTheLinkWait;
};

class CoinAfterAReportFiledWithTheLinkDown : public ::testing::TestWithParam<LinkDownCoin> {};

TEST_P(CoinAfterAReportFiledWithTheLinkDown, IsInItsStoredForm) {
    namespace fs = std::filesystem;
    const bool reSendWritable = GetParam().reSendWritable;
    ChangerSite site;
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    const fs::path home = site.st.dir.path();
    if (!reSendWritable) {
        fs::rename(home / "ReSend", home / "ReSend.aside");
        WriteFileBytes(home / "ReSend", "");
    }
    site.startPay("StartPay?1234?125?停車費?50?0?1?0?0?2026/01/01 06:00:00");
    const std::string id = site.label("Lab_ID").caption();
    site.advance(1500);
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.st->server().Winsock1().close();
    auto filed = [&] {
        return !site.st->reporting().StoredReports().empty() ||
               !site.st->reporting().HeldForReplay().empty();
    };
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    const std::string tenCoin("\x00\x10\x80\x03\x51\x15\x00", 7);
    bool coinSent = false;
    std::function<void()> probe = [&] {
        // The report is claimed (its gate shut) and not yet filed: it waits for the link.
        if (site.label("Lab_ID").tag().empty() && !filed()) {
            coinSent = true;
            site.changer->sendRaw(tenCoin);
            return;
        }
        site.st.loop().scheduleIn(5, probe);
    };
    if (GetParam().inTheLinkWait) site.st.loop().scheduleIn(5, probe);
    ASSERT_TRUE(site.changer->insert(2));
    for (int i = 0; i < 200 && !(site.cash().Timer9().enabled() && filed()); ++i) site.advance(20);
    ASSERT_TRUE(site.cash().Timer9().enabled());
    ASSERT_TRUE(filed());
    if (GetParam().inTheLinkWait) {
        ASSERT_TRUE(coinSent);
    } else {
        site.changer->sendRaw(tenCoin);
    }
    site.advance(12000);
    EXPECT_EQ(site.changer->amountPaid(), 10);
    if (!reSendWritable) {
        fs::remove(home / "ReSend");
        fs::rename(home / "ReSend.aside", home / "ReSend");
    }
    site.st.platform.net().setUnreachable("127.0.0.1", false);
    for (int i = 0; i < 300 && site.sent("PayInfo2?").empty(); ++i) site.advance(1000);
    const std::string log = site.errorLog();
    const auto replayed = site.sent("PayInfo2?");
    ASSERT_FALSE(replayed.empty()) << log;
    for (const auto& r : replayed) EXPECT_EQ(r, "PayInfo2?" + id + "?60?0?0?0?0?OK") << log;
    EXPECT_TRUE(site.sent("PayInfo?").empty());
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    for (int i = 0; i < 30 && !(site.st->reporting().StoredReports().empty() &&
                                site.st->reporting().HeldForReplay().empty());
         ++i)
        site.advance(1000);
    EXPECT_TRUE(site.st->reporting().StoredReports().empty());
    EXPECT_TRUE(site.st->reporting().HeldForReplay().empty());
}

INSTANTIATE_TEST_SUITE_P(ChangerPaymentStory, CoinAfterAReportFiledWithTheLinkDown,
                         ::testing::Values(LinkDownCoin{true, false}, LinkDownCoin{false, false},
                                           LinkDownCoin{true, true}, LinkDownCoin{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.reSendWritable ? "FiledInReSend"
                                                                          : "HeldInMemory") +
                                    (info.param.inTheLinkWait ? "CoinInTheLinkWait" : "");
                         });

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

// A payment part-paid is ended (its countdown runs out, or a return to idle ends it) and the
// changer reports a coin it took just as its intake was being switched off, while the station
// waits on the note validator's stop. The coin is credited to the payment and pays it past its
// fee: the report says paid in full, and the change that coin leaves is paid, as when a coin closes
// the payment itself; the payment's journal is settled.
struct CoinInTheCloseCase {
    const char* story;
    bool returnToIdle;  // else the countdown runs out
};

class ChangerCoinInTheClose : public ::testing::TestWithParam<CoinInTheCloseCase> {};

TEST_P(ChangerCoinInTheClose, PaysTheChangeTheCoinLeaves) {
    ChangerSite site("OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n");
    site.changer->setTube(0, 10);
    site.changer->setTube(1, 20);
    site.startPay("StartPay?K7?30?停車費?60?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    site.advance(1500);
    ASSERT_EQ(site.label("Lab_NeedPay").caption(), "10");
    // The payment's countdown is stopped and its report not yet claimed: the station is
    // switching the intake off and waits on the note validator.
    bool armed = true;
    std::function<void()> probe = [&] {
        if (!site.cash().Timer2().enabled() && !site.label("Lab_ID").tag().empty()) {
            armed = false;
            // 00 10 80 03 52 05 00: a 50-dollar coin into its tube, taken before the stop.
            site.changer->sendRaw(std::string("\x00\x10\x80\x03\x52\x05\x00", 7));
            return;
        }
        site.st.loop().scheduleIn(10, probe);
    };
    site.st.loop().scheduleIn(10, probe);
    if (GetParam().returnToIdle) {
        site.st->ui().SetTimer_ReSetInterval(50);
        site.st->ui().Timer_ReSet().setEnabled(true);
    }
    site.advance(60000);
    ASSERT_FALSE(armed) << "the changer was never switched off";
    const std::string log = site.errorLog();
    EXPECT_EQ(site.sent("PayInfo?"), std::vector<std::string>{"PayInfo?K7?60?0?0?1?0?OK"}) << log;
    EXPECT_EQ(site.changer->amountPaid(), 40) << log;
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?40?0?0?40?K7?繳費1?OK"})
        << log;
    EXPECT_EQ(log.find("change not paid"), std::string::npos) << log;
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << log;
}

INSTANTIATE_TEST_SUITE_P(Story, ChangerCoinInTheClose,
                         ::testing::Values(CoinInTheCloseCase{"a return to idle", true},
                                           CoinInTheCloseCase{"the countdown's end", false}),
                         [](const auto& info) { return CaseName(info.param.story); });

// ReSendWait cannot be written, so the report of a payment paid to the dollar waits for the car
// park's answer with PayOpen as its only copy, and the next fee is refused. A coin the changer
// takes then is none of the refused fee's: it comes after the last payment's report, is owed back
// under that payment and paid back; once the report is filed the payment leaves the journal.
TEST(ChangerPaymentStory, ACoinAfterAFeeRefusedForTheWaitingReportIsPaidBackUnderTheLastPayment) {
    ChangerSite site;
    site.changer->setTube(0, 20);
    site.changer->setTube(1, 20);
    const auto home = site.st.dir.path();
    std::filesystem::remove_all(home / "ReSendWait");
    WriteFileBytes(home / "ReSendWait", "");
    site.server.on("PayInfo", [](const auto&) { return std::vector<std::string>{}; });
    site.startPay("StartPay?K1?30?停車費?50?0?1?0?0?t");
    site.advance(1500);
    ASSERT_TRUE(site.changer->insert(2));
    site.advance(1500);
    site.settle();
    ASSERT_EQ(site.sent("PayInfo?").size(), 1u);
    ASSERT_FALSE(site.label("Lab_ID").caption().empty());

    site.startPay("StartPay?K2?30?停車費?70?0?1?0?0?t");
    ASSERT_NE(site.errorLog().find("StartPay refused, the open payment cannot be written: K2"),
              std::string::npos)
        << site.errorLog();
    // 00 10 80 03 51 15 00: a 10-dollar coin into its tube.
    site.changer->sendRaw(std::string("\x00\x10\x80\x03\x51\x15\x00", 7));
    site.advance(10000);
    std::filesystem::remove(home / "ReSendWait");
    std::filesystem::create_directories(home / "ReSendWait");
    site.advance(120000);

    const std::string log = site.errorLog();
    EXPECT_TRUE(site.sent("AddInsertCoinLog?K2?").empty()) << log;
    EXPECT_EQ(site.sent("AddInsertCoinLog?K1?").size(), 2u) << log;
    EXPECT_EQ(site.changer->amountPaid(), 10) << log;
    EXPECT_EQ(ReadBig5(home / "PayOpen"), "") << log;
}

}  // namespace
}  // namespace ps::test
