// Story: the station was stopped while it wrote a record of the open payment's journal: between
// two records, or inside one (the record torn, zero-filled or garbled at the end of the file, or
// whole but not yet synced). It starts again on that folder and settles the payment exactly as a
// station of the earlier file form settles the payment the last whole record holds: the same
// replay, the same change report, the same lines written down. A journal damaged before its last
// record goes on from its whole records, the file as it was kept aside for the operator.
#include <gtest/gtest.h>

#include "core/text_file.h"
#include "reporting/open_payment.h"
#include "reporting/reporting.h"
#include "support/cash_site.h"
#include "support/payment_story.h"
#include "support/whole_file.h"

namespace ps::test {
namespace {

// The payment as it went through its events: credited, report claimed, filed, change asked, paid.
std::vector<ps::OpenPayment> Events() {
    ps::OpenPayment p;
    p.snap.payCode = p.snap.id = "P7";
    p.snap.mode = "停車費";
    p.snap.fee = 30;
    p.snap.paidAll = 50;
    p.changeOwed = 20;
    std::vector<ps::OpenPayment> out{p};
    p.report = ps::OpenPayment::Report::Claiming;
    p.waitingName = "20260101120000000_P7.txt";
    out.push_back(p);
    p.report = ps::OpenPayment::Report::Filed;
    out.push_back(p);
    p.changeAsked = 20;
    out.push_back(p);
    p.changePaid = 10;
    p.shortRecorded = true;
    out.push_back(p);
    return out;
}

// The same payment with its live report waiting in the journal: credited, report sent and
// waiting for its acknowledgement (no copy in ReSendWait), acknowledged, change asked, paid.
std::vector<ps::OpenPayment> EventsWaitingInTheJournal() {
    std::vector<ps::OpenPayment> out = Events();
    out.erase(out.begin() + 1);
    out[1].report = ps::OpenPayment::Report::Waiting;
    for (size_t k = 2; k < out.size(); ++k) out[k].waitingName.clear();
    return out;
}

// What the restart did with the money.
struct Settled {
    std::vector<std::string> replayed;
    std::vector<std::string> changeSent;
    bool leftOpen = false;
    bool unfinished = false;
    int changeShort = 0;
    bool operator==(const Settled&) const = default;
};

void PrintTo(const Settled& s, std::ostream* os) {
    *os << "replayed " << s.replayed.size() << ", change sent " << s.changeSent.size()
        << ", left open " << s.leftOpen << ", unfinished " << s.unfinished << ", short "
        << s.changeShort;
}

Settled RestartOn(const std::string& payOpenBytes, std::string* errorsOut = nullptr) {
    CashSiteOptions o;
    o.beforeStart = [&](const std::filesystem::path& home) {
        if (!payOpenBytes.empty()) WriteBytesAtomic(home / "PayOpen", payOpenBytes);
    };
    CashSite site(o);
    site.server.on("PayInfo2",
                   [](const auto&) { return std::vector<std::string>{"RePayInfo2?OK"}; });
    StartHeartbeat(site.station());
    site.advance(30000);
    const std::string errors = site.errorLog();
    if (errorsOut) *errorsOut = errors;
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "") << "a payment left open";
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), 0);
    EXPECT_TRUE(site.station().reporting().StoredReports().empty());
    const size_t shortAt = errors.find("change not paid: P7 asked ");
    return {site.sent("PayInfo2"), site.sent("AddCoinLog"),
            errors.find("payment left open by a stopped station: PayOpen?P7?") != std::string::npos,
            errors.find("unfinished payment: P7") != std::string::npos,
            shortAt == std::string::npos
                ? 0
                : std::stoi(errors.substr(errors.find(" short ", shortAt) + 7))};
}

// The journal's bytes after each record, as the station writes them.
std::vector<std::string> JournalAfterEachRecord(
    const std::vector<ps::OpenPayment>& events = Events()) {
    TempDir dir;
    ps::OpenPaymentFile file(dir.path());
    std::vector<std::string> after;
    for (const auto& p : events) {
        EXPECT_TRUE(file.write(p));
        after.push_back(ReadFileBytes(file.file()).value_or(""));
    }
    return after;
}

enum class Cut { Lost, Torn, ZeroFilled, BadChecksum, WholeNotSynced };

// Restarts on every crash point of the journal of these events; each settles as a one-line file
// of the state the last whole record holds. What each state settles to is returned.
std::vector<Settled> CheckEveryCrashPoint(const std::vector<ps::OpenPayment>& events) {
    const auto after = JournalAfterEachRecord(events);
    // As a station of the earlier file form settles each state, and with no payment open.
    std::vector<Settled> today;
    for (const auto& p : events) today.push_back(RestartOn(OpenPaymentLine(p) + "\r\n"));
    const Settled nothing = RestartOn("");
    EXPECT_FALSE(nothing.leftOpen);
    EXPECT_TRUE(today[0].leftOpen);
    EXPECT_EQ(today[0].replayed.size(), 1u);

    for (size_t k = 0; k < after.size(); ++k) {
        const std::string before = k == 0 ? std::string() : after[k - 1];
        const std::string record = after[k].substr(before.size());
        for (const Cut cut :
             {Cut::Lost, Cut::Torn, Cut::ZeroFilled, Cut::BadChecksum, Cut::WholeNotSynced}) {
            std::string tail;
            switch (cut) {
                case Cut::Lost:
                    break;
                case Cut::Torn:
                    tail = record.substr(0, record.size() / 2);
                    break;
                case Cut::ZeroFilled:
                    tail = std::string(record.size(), '\0');
                    break;
                case Cut::BadChecksum:
                    tail = record;
                    tail[tail.size() - 4] ^=
                        0x01;  // a byte of the line: its checksum no longer holds
                    break;
                case Cut::WholeNotSynced:
                    tail = record;
                    break;
            }
            SCOPED_TRACE("inside record " + std::to_string(k + 1) + ", cut " +
                         std::to_string(static_cast<int>(cut)));
            const Settled& expected = cut == Cut::WholeNotSynced ? today[k]
                                      : k == 0                   ? nothing
                                                                 : today[k - 1];
            EXPECT_EQ(RestartOn(before + tail), expected);
        }
    }
    return today;
}

TEST(OpenPaymentJournal, EveryCrashPointSettlesAsTheLastWholeRecordSays) {
    CheckEveryCrashPoint(Events());
}

// A report waiting in the journal is filed in ReSend once by a restart; once acknowledged it is
// never replayed.
TEST(OpenPaymentJournal, AReportWaitingInTheJournalIsReplayedOnceUnlessAcknowledged) {
    const auto settled = CheckEveryCrashPoint(EventsWaitingInTheJournal());
    ASSERT_EQ(settled.size(), 4u);
    EXPECT_EQ(settled[1].replayed, std::vector<std::string>{"PayInfo2?P7?50?0?0?0?0?OK"});
    for (size_t k = 2; k < settled.size(); ++k) {
        EXPECT_TRUE(settled[k].replayed.empty()) << "state " << k;
        EXPECT_TRUE(settled[k].leftOpen) << "state " << k;
    }
}

// Damage a whole record still follows throws nothing away: the payment settles as its last whole
// record holds it, and the file as it was is kept for the operator, the damage named in the log.
TEST(OpenPaymentJournal, DamageBeforeTheLastRecordLeavesThePaymentItsWholeRecordsHold) {
    const auto after = JournalAfterEachRecord();
    std::string bytes = after.back();
    bytes[after[1].size() + 5] ^= 0x01;  // inside the third of five records
    std::string errors;
    const Settled settled = RestartOn(bytes, &errors);
    EXPECT_EQ(settled, RestartOn(OpenPaymentLine(Events().back()) + "\r\n"));
    EXPECT_TRUE(settled.leftOpen);
    EXPECT_NE(errors.find("PayOpen damaged, kept as it was in PayOpen.bad and cut to its whole "
                          "records, the payment taken from them: "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("(damaged record at byte " + std::to_string(after[1].size())),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(OpenPaymentLine(Events().back())), std::string::npos) << errors;
}

// A record of the payment garbled in the write that carried a coin line's bytes after it (still in
// their quiet gap when the station stopped), as a station wrote them before they rode inside the
// payment's record: the payment is taken back as its last whole record holds it, the waiting
// bytes are handled once, for it, and the file as it was is kept aside; the journal goes on from
// its whole records.
TEST(OpenPaymentJournal, ARecordGarbledBeforeTheCoinBytesItCarriedLosesNoMoney) {
    ps::OpenPayment p;
    p.snap.payCode = p.snap.id = "P7";
    p.snap.mode = "停車費";
    p.snap.fee = 80;
    p.snap.paidAll = 10;
    p.snap.owes = true;
    std::string bytes;
    {
        TempDir dir;
        ps::OpenPaymentFile file(dir.path());
        ASSERT_TRUE(file.write(p));
        ASSERT_TRUE(file.writeRaw("MSComm1", "CA2\r"));
        const std::string before = ReadFileBytes(file.file()).value_or("");
        p.snap.paidAll = 11;  // a coin of another line, whose record never reached the disk whole
        // The payment's record, and the bytes still waiting after it as a record of their own.
        TempDir alone;
        ASSERT_TRUE(ps::OpenPaymentFile(alone.path()).write(p));
        bytes = before + ReadFileBytes(alone.path() / "PayOpen").value_or("") +
                "#raw?26?6129f722?PayRaw?MSComm1?4341320D?OK\r\n";
        bytes[before.size() + 30] ^= 0x20;
        WriteBytesAtomic(file.file(), bytes);
        ps::OpenPaymentFile garbled(dir.path());
        ASSERT_TRUE(garbled.read());
        ASSERT_TRUE(garbled.damaged()) << "the bytes carried after the record are whole";
    }
    CashSiteOptions o;
    o.beforeStart = [&](const std::filesystem::path& home) {
        WriteBytesAtomic(home / "PayOpen", bytes);
    };
    CashSite site(o);
    site.advance(5000);
    const std::string errors = site.errorLog();
    EXPECT_NE(errors.find("payment still taking money, taken back: P7 fee 80 paid 10"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("coin with no payment open"), std::string::npos) << errors;
    EXPECT_EQ(site.sent("AddInsertCoinLog"),
              std::vector<std::string>{"AddInsertCoinLog?P7?20?錢盒?繳費1?OK"})
        << errors;
    EXPECT_EQ(ReadFileBytes(site.st.dir.path() / "PayOpen.bad"), bytes);
    ps::OpenPaymentFile journal(site.st.dir.path());
    const auto line = journal.read();
    EXPECT_FALSE(journal.damaged());
    ASSERT_TRUE(line);
    const auto open = ParseOpenPaymentLine(*line);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->snap.paidAll, 30);
}

// A PayOpen that holds no journal record at all (binary junk, not a record a power cut cut
// short) is no payment the station can read: it is moved aside for the operator with its bytes
// and said once, never emptied in silence.
TEST(OpenPaymentJournal, AFileOfJunkIsSetAsideAndSaidOnce) {
    const std::string junk("\x8F\x01\xFFjunk\x00\x13\x37 binary\r\n", 19);
    CashSiteOptions o;
    o.beforeStart = [&](const std::filesystem::path& home) {
        WriteBytesAtomic(home / "PayOpen", junk);
    };
    CashSite site(o);
    StartHeartbeat(site.station());
    site.advance(30000);
    const std::string errors = site.errorLog();
    const std::string said =
        "PayOpen unreadable, moved to PayOpen.bad: (no journal record, 19 bytes";
    const size_t at = errors.find(said);
    EXPECT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(said, at + 1), std::string::npos) << "said more than once";
    EXPECT_EQ(ReadFileBytes(site.st.dir.path() / "PayOpen.bad"), junk);
    EXPECT_EQ(ReadBig5(site.st.dir.path() / "PayOpen"), "");
    EXPECT_TRUE(site.sent("PayInfo").empty());
}

// After a restart on a torn record the next payment's records follow the whole ones, and a
// second stop finds that payment, not damage.
TEST(OpenPaymentJournal, TheNextPaymentFollowsTheWholeRecords) {
    const auto after = JournalAfterEachRecord();
    const std::string torn = after[1] + after[2].substr(after[1].size(), 9);
    CashSiteOptions o;
    o.beforeStart = [&](const std::filesystem::path& home) {
        WriteBytesAtomic(home / "PayOpen", torn);
    };
    CashSite site(o);
    const auto image =
        site.st.dir.path().parent_path() / (site.st.dir.path().filename().string() + "-image");
    site.label("Lab_ID").setCaption("");
    site.startPay("StartPay?Q9?30?停車費?80?0?1?0?0?t");
    site.coin50->insert(1);
    site.advance(1500);
    CopyDiskImage(site.station().home(), image);
    ps::OpenPaymentFile file(image);
    const auto line = file.read();
    EXPECT_FALSE(file.damaged());
    ASSERT_TRUE(line);
    const auto open = ParseOpenPaymentLine(*line);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->snap.id, "Q9");
    EXPECT_EQ(open->snap.paidAll, 50);
    std::filesystem::remove_all(image);
}

}  // namespace
}  // namespace ps::test
