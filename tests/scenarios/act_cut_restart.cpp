// Story: a payment's act outside its journal happened (a coin's, a note's or the change's message
// sent, a payout command written, the change not paid written down), and the power went before the
// record after it reached the disk; or the record before the act went and the act with it. The
// station starts again on what the disk held. It never does the act twice: the shortfall is found
// in the error log, a message or payout it cannot know about is written down as uncertain with its
// payment, kind and amount, and what was never begun is done once. A payout whose end it cannot
// know leaves the change it paid unknown: the car park is told only what went out before it.
#include <gtest/gtest.h>

#include "core/file_sync.h"
#include "core/text_file.h"
#include "platform/sim/sim_platform.h"
#include "reporting/reporting.h"
#include "sim/integrated_coin_machine_sim.h"
#include "sim/note_validator_sim.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

enum class Site { Hoppers, ShortHoppers, Changer, CoinMachine, Notes };

struct CutCase {
    const char* story;
    Site site;
    // The record that is lost: the first one starting with lose after one holding after; an
    // empty lose is the journal's emptying when the payment is settled.
    const char* after;
    const char* lose;
    // What the car park gets of the payment's change and notes, live and after the restart.
    std::vector<std::string> changeMessages;
    int notesReported;
    // Amounts written down as uncertain (in the error log's words) and the change not paid.
    std::string uncertain;
    int shortfallLines;
    int shortfall;
    // The note's send waits for the link, and a Taiwan Pay result goes out in that wait: the
    // journal holds both messages until each is sent.
    bool resultInNoteWait = false;
    int fee = 30;
    // The car park cannot be reached for the restart's first 20 s.
    bool linkDownAtStart = false;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.story;
}

std::unique_ptr<CashSite> MakeSite(Site kind) {
    switch (kind) {
        case Site::Changer:
            return std::make_unique<ChangerSite>();
        case Site::CoinMachine:
            return std::make_unique<CashSite>(
                CashSiteOptions{.hopper10Fitted = false,
                                .hopper5Fitted = false,
                                .extraIni = "UseNewCoin=1\nNewCoinCom1=14\nNCPowerCom1=15\n",
                                .extraPorts = {14, 15}});
        case Site::Notes:
            return std::make_unique<CashSite>(CashSiteOptions{
                .extraIni = "OpenPaperCoin=1\nPaperCoinCom=8\nIsICTPaper=1\n", .extraPorts = {8}});
        default:
            return std::make_unique<CashSite>();
    }
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ActCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ActCut, TheRestartNeverDoesTheActTwice) {
    const CutCase& c = GetParam();
    std::unique_ptr<CashSite> site = MakeSite(c.site);
    CashSite& cs = *site;
    std::optional<sim::IntegratedCoinMachine> machine;
    std::optional<sim::IctValidator> notes;
    if (c.site == Site::CoinMachine) machine.emplace(cs.line(14));
    if (c.site == Site::Notes) notes.emplace(cs.line(8));
    if (c.site == Site::Changer) {
        for (int t = 0; t < 3; ++t) cs.changer->setTube(t, 20);
    }
    TempDir disk;
    const auto image = disk.path() / "image";
    const auto home = cs.station().home();
    bool armed = false, killed = false;
    std::string journal;  // the records written so far, as the disk held them before the cut
    const ScopedBeforeSyncHook hook(
        [&](const std::filesystem::path& file, uint64_t offset, std::string_view bytes) {
            if (killed || file != home / "PayOpen") return;
            const std::string_view lose = c.lose;
            if (armed && (lose.empty() ? bytes.empty() : bytes.starts_with(lose))) {
                // The power goes: the record (or the emptying) never reached the disk, and nothing
                // the station does from here on reaches the car park or a device.
                killed = true;
                CopyDiskImage(home, image);
                if (!bytes.empty()) journal.resize(offset);
                WriteBytesAtomic(image / "PayOpen", journal);
                CutOffKilled(cs.st);
                return;
            }
            journal.resize(offset);
            journal += bytes;
            if (bytes.find(c.after) != std::string::npos) armed = true;
            if (c.resultInNoteWait && bytes.starts_with("#credited?") &&
                bytes.find("AddPaperCoin") != std::string::npos) {
                cs.station().server().Winsock1().close();
                cs.st.loop().post([&] {
                    cs.station().server().SendTWPayResult("x|x|12000|x|x|4001|交易成功|x");
                });
            }
        });

    cs.startPay("StartPay?C1?30?停車費?" + std::to_string(c.fee) + "?0?1?0?0?t");
    // Ready for the fee, and no answer from then on: the payout finds it not ready and orders
    // nothing, so the change is surely short (an order it took and never confirmed is uncertain).
    if (c.site == Site::ShortHoppers) cs.hopper10->setFault(sim::ChangeHopper::Fault::Silent);
    if (c.site != Site::Hoppers && c.site != Site::ShortHoppers) cs.advance(1500);
    switch (c.site) {
        case Site::Changer:
            cs.changer->insert(2);  // 50
            break;
        case Site::CoinMachine:
            machine->insert(50);
            break;
        case Site::Notes:
            notes->insert(100);
            break;
        default:
            cs.coin50->insert(1);
            break;
    }
    cs.advance(30000);
    cs.settle();
    cs.advance(40000);
    ASSERT_TRUE(killed) << "the record was never written";
    if (c.linkDownAtStart) {
        // Started as RestartOnImage starts it, with the car park still out of reach since the
        // cut.
        cs.st.station.reset();
        cs.st.station = std::make_unique<Station>(cs.st.platform, image);
        cs.st->Form_Load();
        cs.st->screen()["frm_Touch.Picture2"].setVisible(false);
        StartHeartbeat(*cs.st);
        cs.advance(20000);
        cs.st.platform.net().setUnreachable("127.0.0.1", false);
    } else {
        RestartOnImage(cs.st, image);
    }
    cs.advance(40000);

    const std::string errors = ReadBig5(ErrorLogPath(image, cs.st.loop().now()));
    SCOPED_TRACE(errors);
    std::vector<std::string> change;
    for (const auto& m : cs.sent("AddCoinLog"))
        if (m.find("?C1?") != std::string::npos) change.push_back(m);
    EXPECT_EQ(change, c.changeMessages);
    if (c.linkDownAtStart && !change.empty()) {
        EXPECT_NE(errors.find("not sent, link down: " + change.front() + " (kept"),
                  std::string::npos);
    }
    EXPECT_EQ(static_cast<int>(cs.sent("AddPaperCoin").size()), c.notesReported);
    if (c.uncertain.empty()) {
        EXPECT_EQ(errors.find("uncertain"), std::string::npos);
    } else {
        EXPECT_EQ(Count(errors, " uncertain: "), 1);
        EXPECT_NE(errors.find(" uncertain: " + c.uncertain), std::string::npos);
    }
    EXPECT_EQ(Count(errors, "change not paid: C1 "), c.shortfallLines);
    if (c.shortfall > 0) {
        EXPECT_NE(errors.find(" short " + std::to_string(c.shortfall)), std::string::npos);
    }
    EXPECT_EQ(ReadBig5(image / "PayOpen"), "") << "a payment left open";
    EXPECT_TRUE(cs.st.loop().uncaught().empty());
}

INSTANTIATE_TEST_SUITE_P(
    PowerCut, ActCut,
    ::testing::Values(
        CutCase{"a coin's message sent, its end lost",
                Site::Hoppers,
                "AddInsertCoinLog",
                "#actdone?",
                {"AddCoinLog?0?C1?0?繳費1?OK"},
                0,
                "money message AddInsertCoinLog for payment C1 (pay code C1), amount 50,",
                1,
                20},
        CutCase{"the hoppers' change report sent, the emptied journal lost",
                Site::Hoppers,
                "#sending?",
                "",
                {"AddCoinLog?20?C1?0?繳費1?OK"},
                0,
                "change message AddCoinLog for payment C1 (pay code C1), amount 20,",
                0,
                0},
        CutCase{"the hoppers' shortfall written down, the record of their report lost",
                Site::ShortHoppers,
                "#shortfall?",
                "#sending?",
                {"AddCoinLog?0?C1?0?繳費1?OK"},
                0,
                "",
                1,
                20},
        CutCase{"a hopper payout order written and confirmed, its end lost",
                Site::Hoppers,
                "#paying?",
                "#actdone?",
                {},
                0,
                "change payout for payment C1 (pay code C1), amount 20, 2 coin(s) from the "
                "10-dollar hopper on MSComm7,",
                0,
                0},
        CutCase{"the 10-dollar hopper paid, the 5-dollar hopper's order written and confirmed, "
                "its end lost",
                Site::Hoppers,
                "5-dollar hopper",
                "#actdone?",
                {"AddCoinLog?20?C1?0?繳費1?OK"},
                0,
                "change payout for payment C1 (pay code C1), amount 5, 1 coin(s) from the "
                "5-dollar hopper on MSComm16,",
                0,
                0,
                false,
                25},
        CutCase{"the 10-dollar hopper paid, the 5-dollar hopper's order written and confirmed, "
                "its end lost, the car park out of reach as the station starts",
                Site::Hoppers,
                "5-dollar hopper",
                "#actdone?",
                {"AddCoinLog?20?C1?0?繳費1?OK"},
                0,
                "change payout for payment C1 (pay code C1), amount 5, 1 coin(s) from the "
                "5-dollar hopper on MSComm16,",
                0,
                0,
                false,
                25,
                true},
        CutCase{"a changer payout command written, its end lost",
                Site::Changer,
                "#paying?",
                "#actdone?",
                {},
                0,
                "change payout for payment C1 (pay code C1), amount 20,",
                0,
                0},
        CutCase{"the changer's payout report sent, the emptied journal lost",
                Site::Changer,
                "AddCoinLog7000",
                "",
                {"AddCoinLog7000?0?20?0?0?20?C1?繳費1?OK"},
                0,
                "change message AddCoinLog7000 for payment C1 (pay code C1), amount 20,",
                0,
                0},
        CutCase{"a coin machine payout command written, its end lost",
                Site::CoinMachine,
                "#paying?",
                "#actdone?",
                {},
                0,
                "change payout for payment C1 (pay code C1), amount 20,",
                0,
                0},
        CutCase{"a note's message sent, its end lost",
                Site::Notes,
                "#sending?",
                "#actdone?",
                {"AddCoinLog?0?C1?0?繳費1?OK"},
                1,
                "money message AddPaperCoin for payment C1 (pay code C1), amount 100,",
                1,
                70},
        CutCase{"a note credited, the record of its send lost before the send",
                Site::Notes,
                "#credited?",
                "#sending?",
                {"AddCoinLog?0?C1?0?繳費1?OK"},
                1,
                "",
                1,
                70},
        CutCase{"a note's message waiting for the link when a Taiwan Pay result goes out, the "
                "record of the note's send lost",
                Site::Notes,
                "#credited?",
                "#sending?",
                {"AddCoinLog?0?C1?0?繳費1?OK"},
                1,
                "",
                1,
                70,
                true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace ps::test
