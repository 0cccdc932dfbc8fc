// The open payment's line in PayOpen: what a station writes it reads back whole, and a line that
// is not one of its own is refused rather than half read. The journal of those lines: the last
// whole record is the payment, whatever a power cut left of the record after it.
#include "reporting/open_payment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "core/file_sync.h"
#include "core/journal_record.h"
#include "core/text_file.h"
#include "platform/text_codec.h"
#include "support/station_fixture.h"
#include "support/whole_file.h"

namespace ps {
namespace {

OpenPayment Sample() {
    OpenPayment p;
    p.snap.payCode = "A123";
    p.snap.id = "A123";
    p.snap.mode = "月租制";
    p.snap.fee = 30;
    p.snap.paidAll = 50;
    p.snap.paidEarlier = 0;
    p.snap.discountMoney = 20;
    p.snap.stationId = "S07";
    p.means = PayMeans::Cash;
    p.report = OpenPayment::Report::Claiming;
    p.waitingName = "20260101120000000_A123.txt";
    p.changeOwed = 20;
    p.changeAsked = 20;
    p.changePaid = 10;
    p.shortRecorded = true;
    return p;
}

TEST(OpenPaymentLine, ReadsBackWhatItWrote) {
    const OpenPayment p = Sample();
    const std::string line = OpenPaymentLine(p);
    EXPECT_EQ(line,
              "PayOpen?A123?A123?0?月租制?30?50?0?0?20?S07?1?20260101120000000_A123.txt?20?20?10?1?"
              "0?0?0?0?0?0???1?1?OK");
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(OpenPaymentLine(*back), line);
    EXPECT_FALSE(back->settled());
}

// A card or Taiwan Pay amount keeps what its report needs, so the report filed after a restart
// is the one the live send would have made; a line of the first form (no card part) still reads.
TEST(OpenPaymentLine, KeepsTheCardPartOfThePayment) {
    OpenPayment p = Sample();
    p.means = PayMeans::TWPay;
    p.snap.twPayMoney = 120;
    p.snap.touchCardMoney = 45;
    p.snap.ccMoney = 300;
    p.snap.ccRef = "R01";
    p.snap.emDeviceId = "EM9";
    p.snap.ipassFactor = 0.9f;
    p.snap.emFactor = 0.85f;
    p.pendingMessages = {"AddPaperCoin?A123?100?繳費1?OK"};
    const std::string line = OpenPaymentLine(p);
    EXPECT_NE(line.find("?AddPaperCoin\tA123\t100\t繳費1\tOK?"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("?45?120?300?R01?EM9?0.9?0.85?OK")) << line;
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->means, PayMeans::TWPay);
    EXPECT_EQ(back->pendingMessages, p.pendingMessages);
    EXPECT_EQ(StoredReport(PayMeans::TWPay, back->snap), StoredReport(PayMeans::TWPay, p.snap));
    EXPECT_EQ(OpenPaymentLine(*back), line);

    const auto first =
        ParseOpenPaymentLine("PayOpen?A?A?0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->snap.twPayMoney, 0);
    EXPECT_FALSE(ParseOpenPaymentLine(
        "PayOpen?A?A?0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?45?x?0???1?1?OK"));
}

// Every money message still waiting is kept, in the order made (two of the same text are two
// messages), through the line and the file; each sent one goes and the rest stay.
TEST(OpenPaymentFile, KeepsEveryPendingMessageInOrder) {
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    OpenPayment p = Sample();
    p.report = OpenPayment::Report::None;
    const std::string note = "AddPaperCoin?A123?100?繳費1?OK";
    const std::string result = "TW_Pay_RS_Result?x|x|12000|x|x|4001|交易成功|x|2?OK\x03";
    p.pendingMessages = {note, result, note};
    ASSERT_TRUE(file.write(p));
    const auto line = OpenPaymentFile(dir.path()).read();
    ASSERT_TRUE(line);
    const auto back = ParseOpenPaymentLine(*line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pendingMessages, p.pendingMessages);
    EXPECT_EQ(OpenPaymentLine(*back), OpenPaymentLine(p));
    EXPECT_FALSE(back->settled());

    p.pendingMessages.erase(p.pendingMessages.begin());
    ASSERT_TRUE(file.write(p));
    p.pendingMessages.clear();
    ASSERT_TRUE(file.write(p));
    const auto lines = SplitLines(test::ReadBig5(file.file()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].starts_with("#messagesent?")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("#messagesent?")) << lines[2];
    EXPECT_EQ(ParseOpenPaymentLine(*OpenPaymentFile(dir.path()).read())->pendingMessages,
              std::vector<std::string>{});
}

TEST(OpenPaymentLine, RefusesWhatIsNotItsOwn) {
    const std::string good = OpenPaymentLine(Sample());
    const std::string cases[] = {
        "",
        "PayInfo2?A123?50?0?0?0?0?OK",
        good.substr(0, good.size() - 3),                               // no "?OK"
        "PayOpen??A123?0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",  // no pay code
        "PayOpen?\x14??0?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",  // a control byte only
        "PayOpen?A?A?0?x?3O?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",    // fee not a number
        "PayOpen?A?A?9?x?30?50?0?0?20?S07?1?n?20?20?10?1?0?0?0?OK",    // no such means
        "PayOpen?A?A?0?x?30?50?0?2?20?S07?1?n?20?20?10?1?0?0?0?OK",    // flag neither 0 nor 1
        good + "?OK",
    };
    for (const auto& line : cases) EXPECT_FALSE(ParseOpenPaymentLine(line)) << line;
}

// A damaged line's text read as the station would write it: a stray control byte is dropped on
// reading, not at the next write, so what is written back reads back the same.
TEST(OpenPaymentLine, ReadsTextWithoutTheControlBytesItNeverWrites) {
    const auto p = ParseOpenPaymentLine(
        "PayOpen?A1\x14?A1?0?x\x7F?30?50?0?0?20?S\x01"
        "07?1?n?20?20?10?1?0?0?0?0?0?0?R\x02?E?1?1?5?k\x03?100?C\x04?0?req?OK");
    ASSERT_TRUE(p && p->inFlight);
    EXPECT_EQ(p->snap.payCode, "A1");
    EXPECT_EQ(p->snap.mode, "x");
    EXPECT_EQ(p->snap.stationId, "S07");
    EXPECT_EQ(p->snap.ccRef, "R");
    EXPECT_EQ(p->inFlight->kind, "k");
    EXPECT_EQ(p->inFlight->card, "C");
    const std::string line = OpenPaymentLine(*p);
    const auto again = ParseOpenPaymentLine(line);
    ASSERT_TRUE(again) << line;
    EXPECT_EQ(OpenPaymentLine(*again), line);
}

// A card or Taiwan Pay request out for the payment is on the line with every field, "?" and
// control bytes of its request kept readable; a line without one reads as before, and a request
// part that is not whole is refused.
TEST(OpenPaymentLine, KeepsTheCardRequestInFlight) {
    OpenPayment p = Sample();
    EXPECT_TRUE(OpenPaymentLine(p).ends_with("?1?1?OK")) << "no request: the line of before";
    p.inFlight =
        CardIntent{PayMeans::TWPay, "order", 120,
                   "TWQR123",       0,       "TW_Pay_Order?1?S07?A123?120?TWQR123?2?停車費?OK\x03"};
    const std::string line = OpenPaymentLine(p);
    EXPECT_TRUE(line.ends_with(
        "?4?order?120?TWQR123?0?TW_Pay_Order\t1\tS07\tA123\t120\tTWQR123\t2\t停車費\tOK?OK"))
        << line;
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back && back->inFlight);
    EXPECT_EQ(back->inFlight->means, PayMeans::TWPay);
    EXPECT_EQ(back->inFlight->amount, 120);
    EXPECT_EQ(back->inFlight->card, "TWQR123");
    EXPECT_EQ(back->inFlight->request, "TW_Pay_Order?1?S07?A123?120?TWQR123?2?停車費?OK");
    EXPECT_EQ(OpenPaymentLine(*back), line);
    EXPECT_FALSE(back->settled()) << "a request in flight keeps the payment open";
    EXPECT_NE(CardIntentText(*back).find("Taiwan Pay order for payment A123 (pay code A123), "
                                         "amount 120, card TWQR123"),
              std::string::npos)
        << CardIntentText(*back);

    p.inFlight = CardIntent{PayMeans::IPass, "0207", 100, "A1B2C3D4", 500, "020701AB"};
    const std::string ipass = OpenPaymentLine(p);
    EXPECT_EQ(ParseOpenPaymentLine(ipass)->inFlight->balanceBefore, 500);
    const size_t amount = ipass.find("?100?A1B2C3D4?");
    ASSERT_NE(amount, std::string::npos);
    for (const std::string& bad : {std::string(ipass).replace(amount + 1, 3, "1x0"),
                                   std::string(ipass).replace(ipass.find("?2?0207?"), 3, "?0?")}) {
        EXPECT_FALSE(ParseOpenPaymentLine(bad)) << bad;
    }
}

// A start that settled the payment's report with its cash before the card could be read marks
// the request so: the mark rides behind the card row's three fields, only when set, so a line
// without it is the line of before and a station that reads only the three reads them the same.
TEST(OpenPaymentLine, KeepsTheMarkOfTheCashReportedBesideARequest) {
    OpenPayment p = Sample();
    p.inFlight = CardIntent{PayMeans::IPass,    "0207",   100,     "A1B2C3D4", 500, "020701AB",
                            "2026/01/01 07:00", "LOGREQ", "RECORD"};
    const std::string before = OpenPaymentLine(p);
    EXPECT_FALSE(ParseOpenPaymentLine(before)->inFlight->cashReported);
    p.inFlight->cashReported = true;
    const std::string line = OpenPaymentLine(p);
    EXPECT_EQ(line, before.substr(0, before.size() - 3) +
                        "\x1f"
                        "1?OK");
    const auto back = ParseOpenPaymentLine(line);
    ASSERT_TRUE(back && back->inFlight);
    EXPECT_TRUE(back->inFlight->cashReported);
    EXPECT_EQ(back->inFlight->request, "020701AB");
    EXPECT_EQ(back->inFlight->entry, "2026/01/01 07:00");
    EXPECT_EQ(back->inFlight->logRequest, "LOGREQ");
    EXPECT_EQ(back->inFlight->record, "RECORD");
    EXPECT_EQ(OpenPaymentLine(*back), line);

    // A request with no row of its own: the row's fields go empty before the mark.
    p.inFlight = CardIntent{PayMeans::EasyCard, "deduct", 70, "0123456789ABCD", 500, "8001020040"};
    p.inFlight->cashReported = true;
    const std::string bare = OpenPaymentLine(p);
    EXPECT_TRUE(
        bare.ends_with("?8001020040\x1f\x1f\x1f\x1f"
                       "1?OK"))
        << bare;
    const auto bareBack = ParseOpenPaymentLine(bare);
    ASSERT_TRUE(bareBack && bareBack->inFlight);
    EXPECT_TRUE(bareBack->inFlight->cashReported);
    EXPECT_EQ(bareBack->inFlight->request, "8001020040");
    EXPECT_EQ(bareBack->inFlight->record, "");
}

// An act under way rides in the line beside a card request, each read back whole; a line with
// none is the line of before, so the records of an earlier station still replay.
TEST(OpenPaymentLine, KeepsTheActUnderWay) {
    OpenPayment p = Sample();
    const std::string plain = OpenPaymentLine(p);
    const std::vector<OutsideAct> acts = {
        {OutsideAct::Kind::MoneyMessage, 100, "AddPaperCoin?A123?100?繳費1?OK"},
        {OutsideAct::Kind::ChangeMessage, 20, "AddCoinLog3?20?A123?0?繳費1?OK"},
        {OutsideAct::Kind::Payout, 10, "payout"},
        {OutsideAct::Kind::Shortfall, 10, "260101,20,10,Timer9_Timer hoppers,A123"},
        {OutsideAct::Kind::UncertainPayout, 20,
         "260101,PayChangeByHoppers,2 coin(s) from the 10-dollar hopper on MSComm7"}};
    for (const bool card : {false, true}) {
        if (card) p.inFlight = CardIntent{PayMeans::IPass, "0207", 100, "A1B2C3D4", 500, "0207"};
        for (const auto& act : acts) {
            p.act = act;
            const std::string line = OpenPaymentLine(p);
            const auto back = ParseOpenPaymentLine(line);
            ASSERT_TRUE(back) << line;
            EXPECT_EQ(back->act, act);
            EXPECT_EQ(back->inFlight.has_value(), card);
            EXPECT_EQ(OpenPaymentLine(*back), line);
            EXPECT_FALSE(back->settled());
            // The log's copy of the line never reads as the message itself.
            if (act.text.find('?') != std::string::npos) {
                EXPECT_EQ(line.find(act.text), std::string::npos) << line;
            }
            // An act of a kind this station does not know is no line of its own.
            size_t kindAt = 0;
            for (int i = 0; i < 27; ++i) kindAt = line.find('?', kindAt) + 1;
            for (const char kind : {'0', '9'}) {
                std::string bad = line;
                bad[kindAt] = kind;
                EXPECT_FALSE(ParseOpenPaymentLine(bad)) << bad;
            }
        }
    }
    p = Sample();
    p.act.reset();
    EXPECT_EQ(OpenPaymentLine(p), plain);
    EXPECT_EQ(ParseOpenPaymentLine(plain)->act, std::nullopt);
    p.act = acts[0];
    EXPECT_NE(OutsideActText(p).find("money message AddPaperCoin for payment A123 (pay code "
                                     "A123), amount 100"),
              std::string::npos)
        << OutsideActText(p);
}

// The requests given up beside the cash ride with the payment until its report: the means, kind
// and amount of each read back whole, in order, before money owed back, beside an act and a
// request in flight; a line without one is the line of before, and a given-up field that is not
// whole is refused.
TEST(OpenPaymentLine, KeepsTheRequestGivenUpBesideTheCash) {
    const OpenPayment plain = Sample();
    const std::string before = OpenPaymentLine(plain);
    EXPECT_TRUE(ParseOpenPaymentLine(before)->givenUp.empty());
    const CardIntent order{PayMeans::TWPay, "order", 35, "", 0, ""};
    const CardIntent sale{PayMeans::CreditCard, "sale", 120, "", 0, ""};
    for (const bool two : {false, true}) {
        for (const bool late : {false, true}) {
            for (const bool act : {false, true}) {
                for (const bool card : {false, true}) {
                    OpenPayment p = plain;
                    p.givenUp = {order};
                    if (two) p.givenUp.push_back(sale);
                    if (late) p.lateOwed = 10;
                    if (act) p.act = OutsideAct{OutsideAct::Kind::Payout, 10, "payout"};
                    if (card) p.inFlight = CardIntent{PayMeans::CreditCard, "sale", 80, "", 0, "S"};
                    const std::string line = OpenPaymentLine(p);
                    const std::string given = two ? "?G4,35,order,5,120,sale" : "?G4,35,order";
                    EXPECT_TRUE(line.ends_with(given + (late ? "?L10?OK" : "?OK"))) << line;
                    const auto back = ParseOpenPaymentLine(line);
                    ASSERT_TRUE(back) << line;
                    ASSERT_EQ(back->givenUp.size(), two ? 2u : 1u) << line;
                    for (size_t i = 0; i < back->givenUp.size(); ++i) {
                        const CardIntent& want = i == 0 ? order : sale;
                        EXPECT_EQ(back->givenUp[i].means, want.means);
                        EXPECT_EQ(back->givenUp[i].kind, want.kind);
                        EXPECT_EQ(back->givenUp[i].amount, want.amount);
                    }
                    EXPECT_EQ(back->lateOwed, late ? 10 : 0);
                    EXPECT_EQ(back->act.has_value(), act);
                    EXPECT_EQ(back->inFlight.has_value(), card);
                    EXPECT_EQ(OpenPaymentLine(*back), line);
                }
            }
        }
    }
    const std::string base = before.substr(0, before.size() - 3);
    for (const std::string bad :
         {"G9,35,order", "G4,3x,order", "G4,35,", "G4,35", "G", "X4,35,order", "L10?G4,35,order",
          "G4,35,order?G4,35,order", "G4,35,order,", "G4,35,order,5,120", "G4,35,order,9,1,sale",
          "G4,35,order,5,120,"})
        EXPECT_FALSE(ParseOpenPaymentLine(base + "?" + bad + "?OK")) << bad;
}

// A record's bytes, its checksum included, are what a station already in service writes and
// reads: a journal left by it must read the same after an update.
TEST(OpenPaymentFile, ARecordKeepsItsBytes) {
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    ASSERT_TRUE(file.write(Sample()));
    const std::string record =
        "#credited?104?6f1dc4dc?PayOpen?A123?A123?0?月租制?30?50?0?0?20?S07?1?"
        "20260101120000000_A123.txt?20?20?10?1?0?0?0?0?0?0???1?1?OK\r\n";
    EXPECT_EQ(test::ReadBig5(file.file()), record);
    std::ofstream(dir.path() / "PayOpen", std::ios::binary | std::ios::trunc)
        << Utf8ToBig5(record).bytes;
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(Sample()));
}

// The end of an act is appended without a sync of its own: the next record's sync carries it.
TEST(OpenPaymentFile, AnActsEndWaitsForTheNextRecordsSync) {
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    OpenPayment p = Sample();
    ASSERT_TRUE(file.write(p));
    p.act = OutsideAct{OutsideAct::Kind::ChangeMessage, 20, "AddCoinLog?20?A123?0?繳費1?OK"};
    ASSERT_TRUE(file.write(p));
    p.act.reset();
    const uint64_t syncs = FileSyncCount();
    ASSERT_TRUE(file.write(p, false));
    EXPECT_EQ(FileSyncCount(), syncs);
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(p));
    const auto lines = SplitLines(test::ReadBig5(file.file()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].starts_with("#sending?")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("#actdone?")) << lines[2];
    // The next record goes out with one sync, written after the end it carries.
    const std::string before = ReadFileBytes(file.file()).value_or("");
    p.changeAsked = 30;
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(FileSyncCount(), syncs + 1);
    const std::string after = ReadFileBytes(file.file()).value_or("");
    EXPECT_TRUE(after.starts_with(before));
    EXPECT_TRUE(after.substr(before.size()).starts_with("#changeasked?"));
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(p));
}

// Money that comes after the change was worked out is owed back, not paid; its record is still a
// credit, which the operator and a restart's reader look for by name (kill-run seed 961016024 of
// the changer site read it as a message going out).
// Money taken that changes neither the fee nor the amount paid is still labelled a credit: a
// coin owed back as change, a token taken once the fee was already covered.
TEST(OpenPaymentFile, MoneyTakenIsACreditWhateverItChanges) {
    const std::vector<std::pair<const char*, std::function<void(OpenPayment&)>>> cases = {
        {"coin owed back",
         [](OpenPayment& p) {
             p.changeOwed += 10;
             p.act = OutsideAct{OutsideAct::Kind::MoneyMessage, 10,
                                "AddInsertCoinLog?A123?10?錢管?繳費1?OK"};
         }},
        {"token after the fee was covered",
         [](OpenPayment& p) {
             p.snap.discountMoney += 10;
             p.pendingMessages.push_back("AddTokenMoneyLog?A123?10?OK");
         }},
    };
    for (const auto& [name, take] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        OpenPaymentFile file(dir.path());
        OpenPayment p = Sample();
        ASSERT_TRUE(file.write(p));
        take(p);
        ASSERT_TRUE(file.write(p));
        const auto lines = SplitLines(test::ReadBig5(file.file()));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[1].starts_with("#credited?")) << lines[1];
    }
}

// The payment as it goes through its events, one journal record each.
std::vector<OpenPayment> Events() {
    OpenPayment p;
    p.snap.payCode = p.snap.id = "A123";
    p.snap.mode = "月租制";
    p.snap.fee = 30;
    p.snap.paidAll = 50;
    p.changeOwed = 20;
    std::vector<OpenPayment> out{p};
    p.report = OpenPayment::Report::Claiming;
    p.waitingName = "20260101120000000_A123.txt";
    out.push_back(p);
    p.report = OpenPayment::Report::Filed;
    out.push_back(p);
    p.changeAsked = 20;
    out.push_back(p);
    p.changePaid = 20;
    p.shortRecorded = true;
    out.push_back(p);
    return out;
}

// The journal's bytes after each record.
std::vector<std::string> Journal(const std::filesystem::path& home) {
    OpenPaymentFile file(home);
    std::vector<std::string> after;
    for (const auto& p : Events()) {
        EXPECT_TRUE(file.write(p));
        after.push_back(ReadFileBytes(file.file()).value_or(""));
    }
    return after;
}

TEST(OpenPaymentFile, KeepsOneRecordPerEventAndIsEmptiedWhenSettled) {
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    EXPECT_FALSE(file.read());
    const auto events = Events();
    for (const auto& p : events) {
        const uint64_t syncs = FileSyncCount();
        ASSERT_TRUE(file.write(p));
        // The journal's name is made durable once, with its first record.
        EXPECT_EQ(FileSyncCount() - syncs, &p == &events.front() ? 2u : 1u);
        EXPECT_EQ(file.read(), OpenPaymentLine(p));
    }
    const auto lines = SplitLines(test::ReadBig5(file.file()));
    ASSERT_EQ(lines.size(), events.size());
    EXPECT_TRUE(lines[0].starts_with("#credited?")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("#reportclaimed?")) << lines[1];
    EXPECT_TRUE(lines[4].ends_with(OpenPaymentLine(events[4]))) << lines[4];
    const uint64_t syncs = FileSyncCount();
    EXPECT_TRUE(file.remove());
    EXPECT_EQ(FileSyncCount() - syncs, 1u);
    EXPECT_FALSE(file.read());
    EXPECT_EQ(test::ReadBig5(file.file()), "");
    // A new payment starts the journal afresh.
    ASSERT_TRUE(file.write(events[0]));
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(events[0]));
}

// A power cut between two records, or inside the write of one: the disk holds whole records and
// then whatever of the next one reached it. Only a whole record counts; the next write goes on
// from the last whole record, and a later read never takes the leftover for damage.
TEST(OpenPaymentFile, ReadsTheLastWholeRecordAtEveryCrashPoint) {
    test::TempDir source;
    const auto after = Journal(source.path());
    const auto events = Events();
    enum class Cut { Prefix, ZeroFilled, Garbled };
    for (size_t k = 0; k < after.size(); ++k) {
        const std::string before = k == 0 ? std::string() : after[k - 1];
        const std::string record = after[k].substr(before.size());
        const std::optional<std::string> kept =
            k == 0 ? std::nullopt : std::optional(OpenPaymentLine(events[k - 1]));
        for (const Cut cut : {Cut::Prefix, Cut::ZeroFilled, Cut::Garbled}) {
            for (size_t n = 0; n <= record.size(); ++n) {
                std::string tail;
                if (cut == Cut::Prefix) tail = record.substr(0, n);
                if (cut == Cut::ZeroFilled) tail = std::string(n, '\0');
                if (cut == Cut::Garbled) {
                    if (n == record.size()) continue;
                    tail = record;
                    tail[n] ^= 0x01;
                }
                SCOPED_TRACE("record " + std::to_string(k + 1) + " cut " +
                             std::to_string(static_cast<int>(cut)) + " at " + std::to_string(n));
                test::TempDir dir;
                std::ofstream(dir.path() / "PayOpen", std::ios::binary) << before + tail;
                OpenPaymentFile file(dir.path());
                const bool whole = cut == Cut::Prefix && n == record.size();
                EXPECT_EQ(file.read(), whole ? OpenPaymentLine(events[k]) : kept);
                EXPECT_FALSE(file.damaged());
                // Writing on after the cut, at a few of the cuts (each write is a sync).
                if (cut != Cut::Prefix ||
                    (n > 1 && n != record.size() / 2 && n + 1 < record.size()))
                    continue;
                // The station goes on with its next event; its record follows the whole ones.
                OpenPayment next = events[k];
                next.changeOwed += 1;
                ASSERT_TRUE(file.write(next));
                OpenPaymentFile again(dir.path());
                EXPECT_EQ(again.read(), OpenPaymentLine(next));
                EXPECT_FALSE(again.damaged());
            }
        }
    }
}

TEST(OpenPaymentFile, ADamagedRecordBeforeTheLastIsNotReadAsThePayment) {
    test::TempDir source;
    const auto after = Journal(source.path());
    for (size_t k = 0; k + 1 < after.size(); ++k) {
        std::string bytes = after.back();
        const size_t at = (k == 0 ? 0 : after[k - 1].size()) + 3;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        test::TempDir dir;
        WriteBytesAtomic(dir.path() / "PayOpen", bytes);
        OpenPaymentFile file(dir.path());
        const auto read = file.read();
        ASSERT_TRUE(read) << k;
        EXPECT_TRUE(file.damaged()) << k;
        EXPECT_NE(read->find(OpenPaymentLine(Events().back())), std::string::npos) << *read;
        EXPECT_TRUE(file.setAside(dir.path() / "PayOpen.bad"));
        EXPECT_EQ(ReadFileBytes(dir.path() / "PayOpen.bad"), bytes);
        EXPECT_FALSE(OpenPaymentFile(dir.path()).read());
    }
}

// A file the station wrote before it kept a journal: one bare line, read as it is and replaced
// by the journal at the next event.
TEST(OpenPaymentFile, ReadsTheLineOfTheEarlierFileForm) {
    test::TempDir dir;
    const auto events = Events();
    test::WriteBig5(dir.path() / "PayOpen", OpenPaymentLine(events[2]) + "\r\n");
    OpenPaymentFile file(dir.path());
    EXPECT_EQ(file.read(), OpenPaymentLine(events[2]));
    ASSERT_TRUE(file.write(events[3]));
    ASSERT_TRUE(file.write(events[4]));
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(events[4]));
    EXPECT_TRUE(test::ReadBig5(file.file()).starts_with("#"));
    OpenPaymentFile settled(dir.path());
    test::WriteBig5(dir.path() / "PayOpen", OpenPaymentLine(events[2]) + "\r\n");
    ASSERT_TRUE(settled.read());
    EXPECT_TRUE(settled.remove());
    EXPECT_FALSE(OpenPaymentFile(dir.path()).read());
}
}  // namespace
}  // namespace ps

namespace ps {
namespace {

// A coin line's bytes wait out their quiet gap in memory; on disk they are ahead of it. Each
// record of the payment written while they wait carries them again, the record that credits
// them does not, and a handled report with no record after it leaves the mark that it was.
TEST(OpenPaymentFile, CoinBytesInTheirQuietGapOutliveAStop) {
    using Raw = std::vector<std::pair<std::string, std::string>>;
    test::TempDir dir;
    auto readRaw = [&] {
        OpenPaymentFile again(dir.path());
        again.read();
        return again.rawLeft();
    };
    OpenPaymentFile file(dir.path());
    OpenPayment p = Sample();
    p.report = OpenPayment::Report::None;
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(readRaw(), Raw{});

    // Two reads of one line and one of another, all in their gaps: a stop finds them all.
    ASSERT_TRUE(file.writeRaw("MSComm5", "CA"));
    ASSERT_TRUE(file.writeRaw("MSComm5", "1\r"));
    ASSERT_TRUE(file.writeRaw("MSComm1", "CB2\r"));
    EXPECT_EQ(readRaw(), (Raw{{"MSComm5", "CA1\r"}, {"MSComm1", "CB2\r"}}));
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(p)) << "still the payment";

    // MSComm5's report is handled and credited: its record leaves the bytes out, the other
    // line's still waiting are carried after it.
    file.rawTaken("MSComm5");
    p.snap.paidAll += 50;
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(readRaw(), (Raw{{"MSComm1", "CB2\r"}}));
    EXPECT_TRUE(file.rawSettled("MSComm5")) << "nothing to mark: the record said it";

    // MSComm1's report is handled with no record after it (noise, a coin after the close).
    file.rawTaken("MSComm1");
    ASSERT_TRUE(file.rawSettled("MSComm1"));
    EXPECT_EQ(readRaw(), Raw{});
    EXPECT_EQ(OpenPaymentFile(dir.path()).read(), OpenPaymentLine(p));

    // The payment settles while a line's bytes wait: they stay, with no payment open.
    ASSERT_TRUE(file.writeRaw("MSComm9", "CC3\r"));
    ASSERT_TRUE(file.remove());
    EXPECT_FALSE(OpenPaymentFile(dir.path()).read());
    EXPECT_EQ(readRaw(), (Raw{{"MSComm9", "CC3\r"}}));
}

// Two coins in one read: the credit record of the first carries the rest of the read inside it.
// A power cut anywhere in that write, or a record it garbled, leaves the read whole in its bytes
// or the first coin credited with the second in its bytes: two coins, never one.
TEST(OpenPaymentFile, TheRestOfACoinReadRidesInItsCreditRecord) {
    test::TempDir source;
    OpenPayment p = Sample();
    p.report = OpenPayment::Report::None;
    p.snap.paidAll = 0;
    std::string before, after;
    {
        OpenPaymentFile file(source.path());
        ASSERT_TRUE(file.write(p));
        ASSERT_TRUE(file.writeRaw("MSComm5", "CA1\rCA1\r"));
        before = ReadFileBytes(file.file()).value_or("");
        file.rawTaken("MSComm5");
        file.rawInHand("MSComm5", "CA1\r");
        p.snap.paidAll = 50;
        ASSERT_TRUE(file.write(p));
        after = ReadFileBytes(file.file()).value_or("");
    }
    const std::string write = after.substr(before.size());
    EXPECT_EQ(std::count(write.begin(), write.end(), '#'), 1) << "one record: " << write;
    auto coins = [](const std::filesystem::path& home) {
        OpenPaymentFile file(home);
        const auto line = file.read();
        const auto payment = line ? ParseOpenPaymentLine(*line) : std::nullopt;
        int n = payment ? payment->snap.paidAll / 50 : 0;
        for (const auto& [from, bytes] : file.rawLeft())
            for (size_t at = bytes.find("CA1"); at != std::string::npos;
                 at = bytes.find("CA1", at + 1))
                ++n;
        return n;
    };
    for (size_t n = 0; n <= write.size(); ++n) {
        for (const bool garbled : {false, true}) {
            if (garbled && n == write.size()) continue;
            SCOPED_TRACE((garbled ? "garbled at " : "cut at ") + std::to_string(n));
            std::string tail = garbled ? write : write.substr(0, n);
            if (garbled) tail[n] = static_cast<char>(tail[n] ^ 0x01);
            test::TempDir dir;
            WriteBytesAtomic(dir.path() / "PayOpen", before + tail);
            EXPECT_EQ(coins(dir.path()), 2);
        }
    }
}

// A journal the station wrote before a read's rest rode in its credit record: the rest is a
// record of its own after the credit, and a restart still credits it.
TEST(OpenPaymentFile, ReadsTheRestOfACoinReadInARecordOfItsOwn) {
    test::TempDir dir;
    OpenPayment p = Sample();
    p.report = OpenPayment::Report::None;
    ASSERT_TRUE(OpenPaymentFile(dir.path()).write(p));
    std::string bytes = ReadFileBytes(dir.path() / "PayOpen").value_or("");
    bytes += "#raw?26?2704ef1a?PayRaw?MSComm5?4341310D?OK\r\n";
    WriteBytesAtomic(dir.path() / "PayOpen", bytes);
    OpenPaymentFile file(dir.path());
    EXPECT_EQ(file.read(), OpenPaymentLine(p));
    EXPECT_FALSE(file.damaged());
    using Raw = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(file.rawLeft(), (Raw{{"MSComm5", "CA1\r"}}));
    EXPECT_EQ(file.lastStamp(), std::nullopt) << "written before records were stamped";
}

// Each record carries when it was written on the clock that runs from the machine's start, with
// that start's id, inside its checksum.
TEST(OpenPaymentFile, ARecordCarriesTheMachinesClock) {
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    BootTime clock{"6f1d-44c2", 123456};
    file.stampWith([&] { return clock; });
    ASSERT_TRUE(file.write(Sample()));
    const std::string first = ReadFileBytes(file.file()).value_or("");
    EXPECT_TRUE(first.starts_with("#credited?104?B123456.6f1d-44c2?")) << first;
    clock.ms = 125000;
    OpenPayment p = Sample();
    p.changeAsked = 20;
    ASSERT_TRUE(file.write(p));
    OpenPaymentFile again(dir.path());
    EXPECT_EQ(again.read(), OpenPaymentLine(p));
    ASSERT_TRUE(again.lastStamp());
    EXPECT_EQ(again.lastStamp()->bootId, "6f1d-44c2");
    EXPECT_EQ(again.lastStamp()->ms, 125000);
    // A stamp changed on the disk is a record not written.
    std::string bytes = ReadFileBytes(file.file()).value_or("");
    const size_t at = bytes.rfind("B125000");
    bytes[at + 2] = '6';
    WriteBytesAtomic(dir.path() / "PayOpen", bytes);
    OpenPaymentFile garbled(dir.path());
    EXPECT_EQ(garbled.read(), OpenPaymentLine(Sample()));
    EXPECT_EQ(garbled.lastStamp()->ms, 123456);
}

// A payment's number rides just before "OK" in every shape of its line, and a line written before
// payments were numbered reads as it always did, as payment 0.
TEST(OpenPaymentLine, KeepsThePaymentsNumber) {
    const OpenPayment plain = Sample();
    EXPECT_EQ(ParseOpenPaymentLine(OpenPaymentLine(plain))->number, 0u);
    for (int shape = 0; shape < 5; ++shape) {
        OpenPayment p = plain;
        p.number = 7;
        if (shape == 1) p.lateOwed = 10;
        if (shape == 2) p.givenUp = {CardIntent{PayMeans::TWPay, "order", 35, "", 0, ""}};
        if (shape == 3) p.act = OutsideAct{OutsideAct::Kind::Payout, 10, "N7"};
        if (shape == 4) p.inFlight = CardIntent{PayMeans::CreditCard, "sale", 80, "", 0, "N7"};
        const std::string line = OpenPaymentLine(p);
        EXPECT_TRUE(line.ends_with("?N7?OK")) << line;
        const auto back = ParseOpenPaymentLine(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->number, 7u) << line;
        EXPECT_EQ(OpenPaymentLine(*back), line);
    }
    const std::string base = OpenPaymentLine(plain).substr(0, OpenPaymentLine(plain).size() - 3);
    for (const std::string bad : {"N0", "N", "Nx", "N-1", "N7?N7", "N7?L10"})
        EXPECT_FALSE(ParseOpenPaymentLine(base + "?" + bad + "?OK")) << bad;
}

// What the payout's orders left uncertain rides before the number while there is some, beside
// every other part of the line; a line without it is the line of before, and a field of a
// request or an act that only looks like it is read as that field.
TEST(OpenPaymentLine, KeepsWhatThePayoutLeftUncertain) {
    const OpenPayment plain = Sample();
    EXPECT_EQ(ParseOpenPaymentLine(OpenPaymentLine(plain))->changeUncertain, 0);
    for (const bool numbered : {false, true}) {
        for (int shape = 0; shape < 5; ++shape) {
            OpenPayment p = plain;
            p.changeUncertain = 20;
            if (numbered) p.number = 7;
            if (shape == 1) p.lateOwed = 10;
            if (shape == 2) p.givenUp = {CardIntent{PayMeans::TWPay, "order", 35, "", 0, ""}};
            if (shape == 3) p.act = OutsideAct{OutsideAct::Kind::Payout, 10, "U7"};
            if (shape == 4) p.inFlight = CardIntent{PayMeans::CreditCard, "sale", 80, "", 0, "U7"};
            const std::string line = OpenPaymentLine(p);
            EXPECT_TRUE(line.ends_with(numbered ? "?U20?N7?OK" : "?U20?OK")) << line;
            const auto back = ParseOpenPaymentLine(line);
            ASSERT_TRUE(back) << line;
            EXPECT_EQ(back->changeUncertain, 20) << line;
            EXPECT_EQ(OpenPaymentLine(*back), line);
            // Without the mark, the field that looks like one is the act's or the request's.
            p.changeUncertain = 0;
            const auto without = ParseOpenPaymentLine(OpenPaymentLine(p));
            ASSERT_TRUE(without);
            EXPECT_EQ(without->changeUncertain, 0);
            EXPECT_EQ(OpenPaymentLine(*without), OpenPaymentLine(p));
        }
    }
    const std::string base = OpenPaymentLine(plain).substr(0, OpenPaymentLine(plain).size() - 3);
    for (const std::string bad : {"U0", "U", "Ux", "U-1", "U7?U7", "N7?U7"})
        EXPECT_FALSE(ParseOpenPaymentLine(base + "?" + bad + "?OK")) << bad;
}

// The settling's steps: the journal emptied (or its settled record written where bytes still
// wait), then the payment's number kept as the last settled. A kill between the two finds no
// payment in the journal; after both, the payment's journal put back under the name is known as
// settled, and the next payment takes a later number. A journal of no number, or the record of a
// settled payment (its late coins), is taken as ever.
TEST(OpenPaymentFile, APaymentsNumberIsSettledOnceNoJournalHoldsIt) {
    for (const bool rides : {false, true}) {
        SCOPED_TRACE(rides ? "bytes waiting" : "nothing waiting");
        test::TempDir dir;
        OpenPaymentFile file(dir.path());
        OpenPayment p = Sample();
        p.report = OpenPayment::Report::Filed;
        p.number = file.newNumber();
        ASSERT_EQ(p.number, 1u);
        ASSERT_TRUE(file.write(p));
        if (rides) {
            ASSERT_TRUE(file.writeRaw("MSComm5", "CA1\r"));
        }
        const std::string held = ReadFileBytes(file.file()).value_or("");
        int steps = 0;
        SetBeforeSyncHook([&](const std::filesystem::path& f, uint64_t, std::string_view) {
            if (f != file.file()) return;
            ++steps;
            // Killed here: the number is not yet settled, the journal holds no payment.
            EXPECT_EQ(SettledPayments(dir.path() / "PaySettled", nullptr).last(), 0u);
        });
        const bool removed = file.remove();
        SetBeforeSyncHook({});
        ASSERT_TRUE(removed);
        EXPECT_EQ(steps, 1);
        OpenPaymentFile after(dir.path());
        EXPECT_FALSE(after.read());
        EXPECT_FALSE(after.heldSettled());
        EXPECT_EQ(after.rawLeft().size(), rides ? 1u : 0u);
        EXPECT_EQ(after.settledPayments().last(), 1u);
        EXPECT_EQ(after.newNumber(), 2u);

        test::WriteFileBytes(file.file(), held);
        OpenPaymentFile back(dir.path());
        EXPECT_EQ(back.read(), OpenPaymentLine(p));
        EXPECT_TRUE(back.heldSettled());
    }
    test::TempDir dir;
    OpenPaymentFile file(dir.path());
    OpenPayment p = Sample();
    p.number = file.newNumber();
    ASSERT_TRUE(file.write(p));
    ASSERT_TRUE(file.remove());
    for (const bool settledRecord : {false, true}) {
        OpenPayment q = p;
        if (settledRecord) {
            q.report = OpenPayment::Report::Filed;
            q.changeSettled = true;
        } else {
            q.number = 0;
        }
        test::WriteFileBytes(file.file(), JournalRecordOf("credited", OpenPaymentLine(q)));
        OpenPaymentFile back(dir.path());
        EXPECT_TRUE(back.read());
        EXPECT_FALSE(back.heldSettled()) << OpenPaymentLine(q);
    }
}

// The number settled is the station's own record: another user's file, a link or bytes that are
// no record in its place count as none settled, said by what they were.
TEST(SettledPayments, OnlyTheStationsOwnRecordCounts) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "PaySettled";
    ASSERT_TRUE(SettledPayments(file, nullptr).settle(9));
    EXPECT_EQ(SettledPayments(file, nullptr).last(), 9u);
    EXPECT_EQ(SettledPayments(file, nullptr).next(), 10u);
    ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
    EXPECT_EQ(SettledPayments(file, nullptr).last(), 0u);
    EXPECT_NE(SettledPayments(file, nullptr).why().find("another user"), std::string::npos);
    std::filesystem::remove(file);
    test::WriteFileBytes(file, "9\r\n");
    EXPECT_EQ(SettledPayments(file, nullptr).last(), 0u);
    EXPECT_NE(SettledPayments(file, nullptr).why().find("not a record"), std::string::npos);
    std::filesystem::remove(file);
    std::filesystem::create_symlink(dir.path() / "elsewhere", file);
    test::WriteFileBytes(dir.path() / "elsewhere", JournalRecordOf("settled", "99"));
    EXPECT_EQ(SettledPayments(file, nullptr).last(), 0u);
}

}  // namespace
}  // namespace ps

namespace ps {
namespace {

// An acceptor's off among its line's bytes: a read that straddles it is handled report by report,
// an on follows, a record of the payment carries the bytes again, the read's mark comes. At each
// step a start finds exactly the bytes read after the off and before the on, never the driver's
// own before the off, never what came after the on.
TEST(OpenPaymentFile, TheOffStaysWhereItWasAmongALinesBytes) {
    test::TempDir dir;
    auto afterOff = [&] {
        OpenPaymentFile again(dir.path());
        again.read();
        std::string left;
        for (const auto& [line, bytes] : again.rawLeft())
            if (line == "MSComm1") left = bytes;
        const auto off = again.offsFound().find("MSComm1");
        if (off == again.offsFound().end()) return std::string("(no off) ") + left;
        const auto [from, to] = off->second.Span(left.size());
        return left.substr(0, from) + "|" + left.substr(from, to - from) + "|" + left.substr(to);
    };
    OpenPaymentFile file(dir.path());
    OpenPayment p = Sample();
    p.report = OpenPayment::Report::None;
    ASSERT_TRUE(file.write(p));
    ASSERT_TRUE(file.writeRaw("MSComm1", "CA1\r"));
    EXPECT_EQ(afterOff(), "(no off) CA1\r");

    ASSERT_TRUE(file.acceptorOff("MSComm1"));
    ASSERT_TRUE(file.writeRaw("MSComm1", "CA9\r"));
    EXPECT_EQ(afterOff(), "CA1\r|CA9\r|");
    ASSERT_TRUE(file.acceptorOff("MSComm1")) << "an off said again moves nothing";
    EXPECT_EQ(afterOff(), "CA1\r|CA9\r|");

    // One read of both: the driver's coin is credited, the stuck line's report still in hand.
    file.rawTaken("MSComm1", 8);
    file.rawInHand("MSComm1", "CA9\r");
    p.snap.paidAll += 10;
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(afterOff(), "|CA9\r|");

    // Told on again before that report is handled: what comes now is the payment's.
    ASSERT_TRUE(file.acceptorOn("MSComm1"));
    ASSERT_TRUE(file.writeRaw("MSComm1", "CA2\r"));
    EXPECT_EQ(afterOff(), "|CA9\r|CA2\r");
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(afterOff(), "|CA9\r|CA2\r");

    // The stuck line's report handled in its turn, its read then marked: the bytes that came
    // after the read still wait, none of them after the off.
    file.rawInHand("MSComm1", "");
    ASSERT_TRUE(file.write(p));
    EXPECT_EQ(afterOff(), "||CA2\r");
    ASSERT_TRUE(file.rawSettled("MSComm1"));
    EXPECT_EQ(afterOff(), "||CA2\r");

    // A new off once the line was on: the bytes after it are held again.
    ASSERT_TRUE(file.acceptorOff("MSComm1"));
    ASSERT_TRUE(file.writeRaw("MSComm1", "CA9\r"));
    EXPECT_EQ(afterOff(), "CA2\r|CA9\r|");

    // That read handled with no record of the payment (a late coin written down) while the line
    // sends again: its mark leaves the report that came since, after the off.
    ASSERT_TRUE(file.writeRaw("MSComm1", "CA9\r"));
    file.rawTaken("MSComm1", 8, 4);
    ASSERT_TRUE(file.rawSettled("MSComm1"));
    EXPECT_EQ(afterOff(), "|CA9\r|");

    // Settled: its late coins go by PaySettled, no off of it stays in the journal.
    ASSERT_TRUE(file.remove());
    EXPECT_EQ(afterOff(), "(no off) CA9\r");
}

}  // namespace
}  // namespace ps
