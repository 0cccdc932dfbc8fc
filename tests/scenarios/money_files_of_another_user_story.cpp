// Story: a program folder other users may write, and in it, in the place of a file that carries
// money, a file another user wrote, built like the station's own record: an open payment paid
// 900, a stored report of it, its waiting copy, the list of waiting copies done with, a sum of
// refused reads, a write-down in the reserve, the coin counters. None of it is the station's: the
// car park is told nothing of it, nothing of it is written down as the station's money, and the
// file is moved aside and said, for the station's own to take its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/error_log.h"
#include "core/text_file.h"
#include "core/write_down_reserve.h"
#include "reporting/open_payment.h"
#include "reporting/waiting_copies_done.h"
#include "support/case_name.h"
#include "support/cash_site.h"
#include "support/payment_story.h"

namespace ps::test {
namespace {

namespace fs = std::filesystem;

// A user neither root nor the station's.
constexpr uid_t kOtherUser = 65534;
constexpr const char* kForged = "FORGE001";
constexpr const char* kWaitingName = "20260101120000000_P7.txt";
constexpr const char* kWaitingLine = "PayInfo2?P7?50?0?0?0?0?OK";

ps::OpenPayment ForgedPayment() {
    ps::OpenPayment p;
    p.snap.payCode = p.snap.id = kForged;
    p.snap.mode = "停車費";
    p.snap.fee = 900;
    p.snap.paidAll = 900;
    return p;
}

void OfTheOtherUser(const fs::path& file) {
    ASSERT_EQ(::lchown(file.c_str(), kOtherUser, kOtherUser), 0) << file;
}

// The open payment's journal as the station writes it.
void ForgedJournal(const fs::path& home) {
    OpenPaymentFile(home).write(ForgedPayment());
    OfTheOtherUser(home / "PayOpen");
}

void ForgedStoredReport(const fs::path& home, const char* folder) {
    fs::create_directories(home / folder);
    const fs::path file = home / folder / "20260101120000000_FORGE001.txt";
    WriteBig5(file, "PayInfo2?FORGE001?900?0?0?0?0?OK\r\n");
    OfTheOtherUser(file);
}

// The station's own waiting copy, and another user's list that says it is done with.
void ForgedDoneList(const fs::path& home) {
    fs::create_directories(home / "ReSendWait");
    WriteBig5(home / "ReSendWait" / kWaitingName, std::string(kWaitingLine) + "\r\n");
    WaitingCopiesDone(home, nullptr)
        .remember(kWaitingName, ReadFileBytes(home / "ReSendWait" / kWaitingName).value_or(""));
    OfTheOtherUser(home / "ReSendWaitDone");
}

void ForgedRefusedReads(const fs::path& home) {
    WriteFileBytes(home / "RefusedReads",
                   "MSComm2_OnComm\tFORGE001 reports\tcoin\t1\t18\t18\t900\t2026/01/01 "
                   "12:00:00\t0123456789ab\r\n");
    OfTheOtherUser(home / "RefusedReads");
}

// A write-down the reserve holds and no error log does: a start writes it into its log.
void ForgedReserve(const fs::path& home) {
    {
        WriteDownReserve reserve(home);
        int error = 0;
        ASSERT_TRUE(reserve.open(error));
        const std::string line = "12:00:00 -2 FORGE001 900 not credited";
        ASSERT_TRUE(
            reserve.keep(ErrorLogDay(DateTime{2026, 1, 1, 12, 0, 0}), line, 12, 8, std::nullopt));
    }
    OfTheOtherUser(home / "ErrReserve");
}

void ForgedCounters(const fs::path& home) {
    WriteBig5(home / "Coin.dog", "77?77?77\r\n");
    OfTheOtherUser(home / "Coin.dog");
}

struct OthersFile {
    const char* name;
    const char* file;  // under the program folder
    std::function<void(const fs::path&)> plant;
    bool whileIdle;  // planted while the station runs at idle, then a payment
};

void PrintTo(const OthersFile& f, std::ostream* os) {
    *os << f.name;
}

const OthersFile kFiles[] = {
    {"PayOpen at the start", "PayOpen", ForgedJournal, false},
    {"PayOpen at idle", "PayOpen", ForgedJournal, true},
    {"a stored report in ReSend", "ReSend/20260101120000000_FORGE001.txt",
     [](const fs::path& h) { ForgedStoredReport(h, "ReSend"); }, false},
    {"a stored report in ReSend at idle", "ReSend/20260101120000000_FORGE001.txt",
     [](const fs::path& h) { ForgedStoredReport(h, "ReSend"); }, true},
    {"a waiting copy in ReSendWait", "ReSendWait/20260101120000000_FORGE001.txt",
     [](const fs::path& h) { ForgedStoredReport(h, "ReSendWait"); }, false},
    {"ReSendWaitDone", "ReSendWaitDone", ForgedDoneList, false},
    {"RefusedReads", "RefusedReads", ForgedRefusedReads, false},
    {"ErrReserve", "ErrReserve", ForgedReserve, false},
    {"Coin.dog", "Coin.dog", ForgedCounters, false},
    {"Coin.dog at idle", "Coin.dog", ForgedCounters, true},
};

// Every file of the other user below the folder.
std::vector<fs::path> OthersFiles(const fs::path& home) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(home)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && st.st_uid == kOtherUser)
            found.push_back(e.path());
    }
    return found;
}

std::string AllLogs(const fs::path& home) {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(home / "Log"))
        if (e.is_regular_file()) all += ReadBig5(e.path());
    return all;
}

class MoneyFileOfAnotherUser : public testing::TestWithParam<OthersFile> {};

TEST_P(MoneyFileOfAnotherUser, IsNeverTheStationsRecordAndIsMovedAsideAndSaid) {
    const OthersFile& c = GetParam();
    CashSiteOptions o;
    if (!c.whileIdle) o.beforeStart = c.plant;
    CashSite site(o);
    const fs::path home = site.station().home();
    StartHeartbeat(site.station());
    site.advance(30000);
    // The counters of the station's own take the other's place at once, as the line says.
    if (std::string(c.file) == "Coin.dog" && !c.whileIdle) {
        struct stat st {};
        ASSERT_EQ(::lstat((home / c.file).c_str(), &st), 0) << site.errorLog();
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(ReadFileBytes(home / c.file), "0?0?0\r\n");
    }
    if (c.whileIdle) {
        c.plant(home);
        site.advance(20000);
    }
    // A payment of the station's own, with a coin, a kill and a restart: the forged payment is
    // never the one the restart finds either.
    site.startPay("StartPay?A1?5?停車費?100?0?1?0?0?t");
    site.advance(2000);
    site.coin50->insert(1);
    site.advance(3000);
    ASSERT_EQ(site.st->state().gPayCode, "A1") << site.errorLog();
    CutOffKilled(site.st);
    RestartOnImage(site.st, home);
    site.advance(60000);

    const std::string logs = AllLogs(home);
    for (const auto& m : site.server.messagesStartingWith(""))
        EXPECT_EQ(m.find(kForged), std::string::npos) << m;
    EXPECT_EQ(logs.find("FORGE001 900"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("FORGE001 reports"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("RecoverOpenPayment payment left open by a stopped station: PayOpen?" +
                        std::string(kForged)),
              std::string::npos)
        << logs;
    EXPECT_EQ(site.label("Label60").caption(), "0");
    // The station's own payment: taken back at the restart with its 50, reported once.
    const auto reports = site.sent("PayInfo?A1?");
    ASSERT_EQ(reports.size(), 1u) << logs;
    EXPECT_EQ(Fields(reports[0]).at(2), "50");
    // The station's own waiting copy reached the car park, whatever the other's list said.
    if (std::string(c.file) == "ReSendWaitDone") {
        EXPECT_EQ(site.sent("PayInfo2?P7?").size(), 1u) << logs;
    }
    // Moved aside, and said.
    const auto others = OthersFiles(home);
    ASSERT_EQ(others.size(), 1u) << logs;
    EXPECT_NE(others[0], home / c.file);
    EXPECT_NE(logs.find("a file of another user (uid 65534)"), std::string::npos) << logs;
}

INSTANTIATE_TEST_SUITE_P(Cases, MoneyFileOfAnotherUser, testing::ValuesIn(kFiles),
                         [](const auto& info) { return CaseName(info.param.name); });

// The site's user, the program folder's owner: neither root nor the station's.
constexpr uid_t kSitesUser = 1000;

// Everything below the folder, and the folder, made the user's: what a station run under that
// user's account wrote.
void AllOf(const fs::path& home, uid_t user) {
    ASSERT_EQ(::chown(home.c_str(), user, user), 0);
    for (const auto& e : fs::recursive_directory_iterator(home))
        ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0) << e.path();
}

// With the car-park link down, a fee opened and a 50 coin of it taken.
void CoinWithTheLinkDown(CashSite& site, const std::string& startPay) {
    StartHeartbeat(site.station());
    site.advance(6000);
    site.st.platform.net().setUnreachable("127.0.0.1", true);
    site.station().server().Winsock1().close();
    site.startPay(startPay);
    site.advance(2000);
    site.coin50->insert(1);
    site.advance(1500);
}

// A station run under the site's user's account (which owns the program folder) is killed with a
// report the car park never took; started again under root's on the same folder, it replays that
// report once and keeps its coin counters and its records: none of them moved aside.
TEST(StationWhoseAccountChanged, KeepsTheRecordsItsOldAccountWrote) {
    CashSiteOptions o;
    o.beforeStart = [](const fs::path& home) { WriteBig5(home / "Coin.dog", "5?6?7\r\n"); };
    CashSite site(o);
    const fs::path home = site.station().home();
    CoinWithTheLinkDown(site, "StartPay?C3?5?停車費?50?0?1?0?0?t");
    site.settle();
    site.advance(3000);
    ASSERT_TRUE(site.sent("PayInfo?C3?").empty());
    CutOffKilled(site.st);
    AllOf(home, kSitesUser);
    RestartOnImage(site.st, home);
    site.advance(60000);

    const std::string logs = AllLogs(home);
    auto reports = site.sent("PayInfo?C3?");
    for (const auto& r : site.sent("PayInfo2?C3?")) reports.push_back(r);
    ASSERT_EQ(reports.size(), 1u) << logs;
    EXPECT_EQ(Fields(reports[0]).at(2), "50");
    EXPECT_EQ(site.label("Label60").caption(), "5");
    EXPECT_EQ(logs.find("a file of another user"), std::string::npos) << logs;
    for (const char* aside :
         {"ReSendQuarantine", "ErrReserve.other", "PayOpen.bad", "Coin.dog.other"})
        EXPECT_TRUE(!fs::exists(home / aside) || fs::is_empty(home / aside)) << aside;
}

// The open payment the error log keeps while its journal's name is in doubt, in a day's log
// another user put in a fresh program folder (its Log folder theirs too): no payment of this
// station's. Nothing of it reaches the car park; the log is moved aside and said, and the
// station's lines go to a log of its own under the day's name.
TEST(PaymentKeptInAnotherUsersLog, IsNeverTakenBackNorAppendedTo) {
    std::string kept;
    {
        CashSite site;
        const fs::path home = site.station().home();
        CoinWithTheLinkDown(site, "StartPay?FORGE001?5?停車費?1000?0?1?0?0?t");
        fs::remove(home / "PayOpen");
        site.advance(1500);
        ASSERT_NE(site.errorLog().find("kept in this log"), std::string::npos) << site.errorLog();
        kept = ReadFileBytes(ErrorLogPath(home, site.st.loop().now())).value_or("");
    }
    fs::path log;
    CashSiteOptions o;
    o.beforeStart = [&](const fs::path& home) {
        fs::create_directories(home / "Log");
        log = ErrorLogPath(home, DateTime{2026, 1, 1, 8, 0, 0});
        WriteFileBytes(log, kept);
        OfTheOtherUser(home / "Log");
        OfTheOtherUser(log);
    };
    CashSite site(o);
    const fs::path home = site.station().home();
    StartHeartbeat(site.station());
    site.advance(60000);

    ASSERT_EQ(ErrorLogPath(home, site.st.loop().now()), log);
    for (const auto& m : site.server.messagesStartingWith(""))
        EXPECT_EQ(m.find(kForged), std::string::npos) << m;
    EXPECT_EQ(ReadFileBytes(log.string() + ".other"), kept);
    const std::string own = site.errorLog();
    EXPECT_NE(own.find("a file of another user (uid 65534): moved aside to"), std::string::npos)
        << own;
    EXPECT_EQ(own.find("kept in this log"), std::string::npos) << own;
}

// The open payment's journal made a fifo while the station is idle: met by the next fee, it is
// moved aside as a start moves it, and the fee is taken.
TEST(JournalMadeAFifoAtIdle, IsMovedAsideAndTheNextFeeIsTaken) {
    CashSite site;
    const fs::path home = site.station().home();
    StartHeartbeat(site.station());
    site.advance(30000);
    ASSERT_EQ(::mkfifo((home / "PayOpen").c_str(), 0644), 0);
    site.advance(5000);
    site.startPay("StartPay?F6?5?停車費?50?0?1?0?0?t");
    site.advance(2000);
    site.coin50->insert(1);
    site.advance(3000);
    site.settle();
    const std::string log = site.errorLog();
    EXPECT_EQ(log.find("StartPay refused"), std::string::npos) << log;
    ASSERT_EQ(site.sent("PayInfo?F6?").size(), 1u) << log;
    EXPECT_TRUE(fs::is_fifo(home / "PayOpen.bad"));
    EXPECT_NE(log.find("moved aside to"), std::string::npos) << log;
}

// Another user renames the station's own journal away during a payment, and back under its name
// once that payment was settled: after the station stopped, while it is idle, or in the next
// payment. The journal that comes back is never the open payment: nothing of it is told, paid or
// taken again, and the acceptors stay off at idle.
enum class Back { AfterTheStop, AtIdleAfterARestart, InTheNextPayment };

struct ComesBack {
    const char* name;
    bool afterTheFirstCoin;  // else right after the fee
    Back back;
};

void PrintTo(const ComesBack& c, std::ostream* os) {
    *os << c.name;
}

const ComesBack kComesBack[] = {
    {"after the fee back after the stop", false, Back::AfterTheStop},
    {"after the first coin back after the stop", true, Back::AfterTheStop},
    {"after the first coin back at idle after a restart", true, Back::AtIdleAfterARestart},
    {"after the first coin back in the next payment", true, Back::InTheNextPayment},
};

class SettledJournalComesBack : public testing::TestWithParam<ComesBack> {};

TEST_P(SettledJournalComesBack, IsNeverTakenBackToldOrPaidAgain) {
    const ComesBack& c = GetParam();
    CashSite site;
    const fs::path home = site.station().home();
    const fs::path away = home / "PayOpen.away";
    StartHeartbeat(site.station());
    site.advance(30000);
    // Fee 80: 50, then 50 more, 20 of change from the hoppers.
    site.startPay("StartPay?A1?5?停車費?80?0?1?0?0?t");
    site.advance(2000);
    if (c.afterTheFirstCoin) {
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(2000);
    }
    fs::rename(home / "PayOpen", away);
    site.advance(2000);
    if (!c.afterTheFirstCoin) {
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(2000);
    }
    ASSERT_EQ(site.coin50->insert(1), 1);
    site.advance(3000);
    site.settle();
    site.advance(40000);
    ASSERT_EQ(site.sent("PayInfo?A1?").size(), 1u) << site.errorLog();
    ASSERT_EQ(site.hopper10->amountPaid(), 20);
    int change = 20;
    if (c.back == Back::AtIdleAfterARestart) {
        CutOffKilled(site.st);
        RestartOnImage(site.st, home);
        site.advance(30000);
        fs::rename(away, home / "PayOpen");
        site.advance(5000);
    }
    if (c.back != Back::AfterTheStop) {
        // The next driver's payment, the journal back under its name in it or before it.
        site.startPay("StartPay?B2?5?停車費?30?0?1?0?0?t");
        site.advance(2000);
        if (c.back == Back::InTheNextPayment) {
            fs::rename(away, home / "PayOpen");
            site.advance(2000);
        }
        ASSERT_EQ(site.coin50->insert(1), 1);
        site.advance(3000);
        site.settle();
        site.advance(40000);
        EXPECT_EQ(site.sent("PayInfo?B2?").size(), 1u) << site.errorLog();
        change += 20;
    }
    CutOffKilled(site.st);
    if (c.back == Back::AfterTheStop) fs::rename(away, home / "PayOpen");
    RestartOnImage(site.st, home);
    site.advance(60000);

    const std::string logs = AllLogs(home);
    EXPECT_EQ(site.sent("PayInfo?A1?").size(), 1u) << logs;
    EXPECT_TRUE(site.sent("PayInfo2?A1?").empty()) << logs;
    EXPECT_EQ(site.hopper10->amountPaid() + site.hopper5->amountPaid(), change) << logs;
    EXPECT_EQ(logs.find("change not paid: A1"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("payment left open by a stopped station"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("still taking money, taken back"), std::string::npos) << logs;
    // No payment open: a coin is refused.
    EXPECT_EQ(site.coin50->insert(1), 0) << logs;
    EXPECT_EQ(ReadBig5(home / "PayOpen"), "");
    // Kept aside for the operator.
    EXPECT_TRUE(fs::exists(home / "PayOpen.bad")) << logs;
    if (c.back == Back::AfterTheStop) {
        EXPECT_NE(logs.find("which this station settled before"), std::string::npos) << logs;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettledJournalComesBack, testing::ValuesIn(kComesBack),
                         [](const auto& info) { return CaseName(info.param.name); });

// The payment the error log kept while its journal's name was in doubt, with no line after it
// that says it is settled: one the station settled (its number at or below PaySettled's) is not
// taken from the log; a later one is taken back as ever.
TEST(PaymentKeptInTheLog, IsTakenBackOnlyWhenItsNumberWasNotSettled) {
    for (const uint64_t number : {5u, 6u}) {
        const bool settled = number == 5;
        SCOPED_TRACE(settled ? "settled" : "not settled");
        CashSiteOptions o;
        o.beforeStart = [number](const fs::path& home) {
            ps::OpenPayment p;
            p.snap.payCode = p.snap.id = "P5";
            p.snap.mode = "停車費";
            p.snap.fee = 80;
            p.snap.paidAll = 50;
            p.snap.owes = true;
            p.number = number;
            ASSERT_TRUE(SettledPayments(home / "PaySettled", nullptr).settle(5));
            fs::create_directories(home / "Log");
            ASSERT_TRUE(AppendErrorLog(home, DateTime{2025, 12, 31, 23, 0, 0}, -1, "PayOpen",
                                       " the open payment as it stands, kept in this log while its "
                                       "journal's name is in doubt (no money of its own: a start "
                                       "that finds no journal takes it from here): " +
                                           OpenPaymentLine(p)));
        };
        CashSite site(o);
        StartHeartbeat(site.station());
        site.advance(2000);
        const std::string logs = AllLogs(site.station().home());
        EXPECT_EQ(logs.find("the open payment kept in the error log is one this station settled "
                            "before") != std::string::npos,
                  settled)
            << logs;
        EXPECT_EQ(logs.find("P5 fee 80 paid 50") != std::string::npos, !settled) << logs;
        if (settled) {
            EXPECT_EQ(site.coin50->insert(1), 0) << logs;
        }
        site.advance(60000);
        EXPECT_EQ(site.sent("PayInfo?P5?").size(), settled ? 0u : 1u)
            << AllLogs(site.station().home());
    }
}

}  // namespace
}  // namespace ps::test
