// The CF7000 changer: its replies assembled from the line in any grouping, what each reply does
// to the station, the pump's order, and the split of change over its tubes.
#include "cash/cf7000_changer.h"

#include <gtest/gtest.h>

#include "cash/cf7000_reply.h"
#include "core/conversions.h"
#include "support/case_name.h"
#include "support/cash_site.h"

namespace ps::test {
namespace {

// ---- Replies from the byte stream ----

struct AssemblyCase {
    // A label for the case; CaseName turns it into the test name.
    const char* what;
    // Each string is fed as one read, so one string is one piece of the line's grouping.
    std::vector<std::string> reads;  // hex, one per read
    // When set, flush() is called after the last read. A pending fragment is then either completed
    // as a reply or dropped.
    bool quietAtEnd;                 // the line goes quiet after the last read
    // Expected replies as hex, in the order the assembler returned them.
    std::vector<std::string> replies;
    // All dropped bytes from every read and the flush, joined as one hex string.
    std::string dropped;
};

class Cf7000Assembly : public testing::TestWithParam<AssemblyCase> {};

// Reply boundaries must come from each reply's lead byte and length, whatever the read boundaries.
// The cases cover a reply split over reads, several replies in one read, and a split in the middle
// of a reply.
TEST_P(Cf7000Assembly, RepliesByLeadByteAndLength) {
    const auto& c = GetParam();
    Cf7000ReplyAssembler a;
    std::vector<std::string> replies;
    std::string dropped;
    // Each feed or flush result can carry several replies and some dropped bytes. Both are
    // gathered so they can be compared across all reads.
    auto take = [&](const Cf7000ReplyAssembler::Result& r) {
        for (const auto& x : r.replies) replies.push_back(BytesToHex(x));
        dropped += BytesToHex(r.dropped);
    };
    // Feeding is sequential: a fragment left by one read must be carried into the next.
    for (const auto& hex : c.reads) take(a.feed(HexToBytes(hex)));
    if (c.quietAtEnd) take(a.flush());
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(dropped, c.dropped);
}

// Tube status is 20 bytes: six set bytes (12 hex digits) followed by 28 zero digits for the other
// 14 bytes. The "three pieces" case cuts it at hex offsets 10 and 30.
const std::string kStatus = "1300050A1403" + std::string(28, '0');

// Deposits are 7 bytes, acceptance and 7F replies 2, and FC 1. In "noise before a deposit", the
// three bytes ahead of the 00 10 lead are dropped. On a flush, "0010" becomes a two-byte reply
// while "001080" is dropped.
INSTANTIATE_TEST_SUITE_P(
    Lines, Cf7000Assembly,
    testing::Values(
        AssemblyCase{"one reply a read", {"0050"}, false, {"0050"}, ""},
        AssemblyCase{
            "deposit in two pieces", {"00108003", "421503"}, false, {"00108003421503"}, ""},
        AssemblyCase{"deposit cut after its lead",
                     {"00", "10800351", "0700"},
                     false,
                     {"00108003510700"},
                     ""},
        AssemblyCase{"acceptance joined with a deposit and an anomaly",
                     {"00500010800351070"
                      "0FC"},
                     false,
                     {"0050", "00108003510700", "FC"},
                     ""},
        AssemblyCase{"tube status in three pieces",
                     {kStatus.substr(0, 10), kStatus.substr(10, 20), kStatus.substr(30)},
                     false,
                     {kStatus},
                     ""},
        AssemblyCase{"7F pairs", {"7FFE7FFF"}, false, {"7FFE", "7FFF"}, ""},
        AssemblyCase{"noise before a deposit",
                     {"55AA3100108003510700"},
                     false,
                     {"00108003510700"},
                     "55AA31"},
        AssemblyCase{"a fragment left when the line goes quiet", {"001080"}, true, {}, "001080"},
        AssemblyCase{"00 10 alone is a two-byte reply", {"0010"}, true, {"0010"}, ""}),
    [](const auto& info) { return CaseName(info.param.what); });

// ---- What the replies do ----

std::string Deposit(uint8_t coin, uint8_t count) {
    // The length 4 keeps the leading NUL. The reply is the lead 00 10 80 03, then the coin code,
    // the count and a closing 00, seven bytes in all.
    return std::string("\x00\x10\x80\x03", 4) + static_cast<char>(coin) + static_cast<char>(count) +
           '\x00';
}

// The fixture wraps a simulated changer site. reply() writes bytes on the changer line, then
// advances 10 ms so the station reads them before the test checks.
struct ChangerTest : testing::Test {
    ChangerSite site;
    Cf7000Changer& changer() { return site.cash().cf7000(); }
    void reply(const std::string& bytes) {
        site.changerLine().send(bytes);
        site.advance(10);
    }
    void openPayment(int fee) {
        // The fee is the fifth ?-separated field of StartPay.
        site.startPay("StartPay?1234?125?停車費?" + std::to_string(fee) +
                      "?0?1?0?0?2026/01/01 06:00:00");
        // This gives the station 300 ms to open the payment before any changer reply arrives.
        site.advance(300);
    }
};

// Noise must neither credit nor block. The three noise bytes are logged as hex and Lab_Pay stays
// 0. The following deposit (count 7) lowers the amount due from 30 to 20, logs 10 and sets tube 1
// to 8, which is the count plus the one the station adds.
TEST_F(ChangerTest, BadBytesAreLoggedAndADepositAfterThemIsCredited) {
    openPayment(30);
    reply("\x55\xAA\x31");
    EXPECT_EQ(site.label("Lab_Pay").caption(), "0");
    EXPECT_NE(site.errorLog().find("55AA31"), std::string::npos);
    reply(Deposit(0x51, 7));
    site.advance(1000);
    EXPECT_EQ(site.label("Lab_NeedPay").caption(), "20");
    EXPECT_EQ(site.st->state().gCoinTube[1], 8);
    EXPECT_EQ(site.coinLogTotal(), 10);
}

// A three-byte lead with nothing after it is logged within a second and credits nothing. A deposit
// split 4 + 3 bytes with a 500 ms gap is still assembled into one 50-dollar deposit.
TEST_F(ChangerTest, APieceThatCompletesNothingIsLoggedAndDropped) {
    openPayment(30);
    reply(std::string("\x00\x10\x80", 3));
    site.advance(1000);
    EXPECT_NE(site.errorLog().find("001080"), std::string::npos);
    EXPECT_EQ(site.coinLogTotal(), 0);
    // Pieces half a second apart still make one deposit.
    reply(std::string("\x00\x10\x80\x03", 4));
    site.advance(500);
    reply(std::string("\x42\x05\x00", 3));
    site.advance(1000);
    EXPECT_EQ(site.coinLogTotal(), 50);
}

// With the settings screen shown, one 20-byte status fills the tube counts, the full flags and
// both screens' captions. Label71(1) and frmIni.Label6(2) both show tube 1's 21. A true flag shows
// as 已滿 and a false one as 正常.
TEST_F(ChangerTest, TubeStatusFillsTubesStatesAndTheSettingsScreen) {
    site.st->state().gInSettings = true;
    site.st->platform().kiosk().showWindow(StationWindow::Settings, WindowShow::Show);
    std::string status(20, '\0');
    status[0] = 0x13;
    status[2] = 0x05;
    status[3] = 0x0A;
    status[4] = 0x14;
    status[5] = 0x03;
    reply(status);
    EXPECT_EQ(site.st->state().gCoinTube, (std::array<int, 4>{11, 21, 4, 1}));
    EXPECT_EQ(site.st->state().gCoinTubeState, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(site.label("Label71(1)").caption(), "21");
    std::vector<std::string> states;
    for (const char* n :
         {"frmIni.Label5(4)", "frmIni.Label5(5)", "frmIni.Label5(6)", "frmIni.Label5(7)"})
        states.push_back(site.label(n).caption());
    EXPECT_EQ(states, (std::vector<std::string>{"已滿", "正常", "已滿", "正常"}));
    EXPECT_EQ(site.label("frmIni.Label6(2)").caption(), "21");
}

// While gInSettings is set and the settings window is shown, a deposit is a refill. It is reported
// as AddSupplyCoinLog, not AddInsertCoinLog, and Lab_Pay stays empty.
TEST_F(ChangerTest, ADepositWhileTheSettingsScreenIsShownIsARefill) {
    site.st->state().gInSettings = true;
    site.st->platform().kiosk().showWindow(StationWindow::Settings, WindowShow::Show);
    reply(Deposit(0x42, 5));
    site.advance(1000);
    EXPECT_EQ(site.sent("AddSupplyCoinLog"),
              std::vector<std::string>{"AddSupplyCoinLog?50?錢盒?繳費1?OK"});
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
    EXPECT_EQ(site.label("Lab_Pay").caption(), "");

    // A refill the link cannot carry is kept in the error log with every field.
    site.server.dropConnections();
    site.server.refuse();
    site.advance(100);
    reply(Deposit(0x51, 9));
    site.advance(1000);
    EXPECT_NE(site.errorLog().find("AddSupplyCoinLog?10?錢管?繳費1?OK"), std::string::npos);
}

// With Timer_CheckCoinHD running, a deposit only shows its value on Label1 and sets
// gCheckCoinHDCount to 20. Tube 1 becomes 4 (count 3 plus one), the main screen's Label71(1) is
// left alone, and no insert-coin log is sent.
TEST_F(ChangerTest, ADepositDuringTheHardwareTestIsShownNotCredited) {
    site.cash().Timer_CheckCoinHD().setEnabled(true);
    site.label("Label1").setCaption("0");
    reply(Deposit(0x51, 3));
    EXPECT_EQ(site.label("Label1").caption(), "10");
    EXPECT_EQ(site.st->state().gCheckCoinHDCount, 20);
    EXPECT_EQ(site.st->state().gCoinTube[1], 4);
    EXPECT_EQ(site.label("Label71(1)").caption(), "");
    site.advance(1000);
    EXPECT_TRUE(site.sent("AddInsertCoinLog").empty());
}

// The first FC, meeting an empty status, shows 異常 but leaves the counter at 0. Label36 is reset to
// 正常 before each of the five replies, which alternate FC and 7F FE. After them exactly one
// CoinMacineWarning has gone out and the counter is back to 0.
TEST_F(ChangerTest, FiveAnomaliesGiveOneWarning) {
    // The first anomaly from an empty status is not counted.
    reply("\xFC");
    EXPECT_EQ(site.label("Label36").caption(), "異常");
    site.advance(300);
    EXPECT_EQ(changer().mCF7000WarnCount, 0);
    for (int i = 0; i < 5; ++i) {
        site.label("Label36").setCaption("正常");
        reply(i % 2 ? std::string("\x7F\xFE", 2) : std::string("\xFC"));
        site.advance(300);
    }
    EXPECT_EQ(site.sent("CoinMacineWarning"), std::vector<std::string>{"CoinMacineWarning?OK"});
    EXPECT_EQ(changer().mCF7000WarnCount, 0);
}

// ---- Payouts ----

// The station's tubes as it keeps them (coins plus one), and the changer's coins to match.
void SetTubes(ChangerSite& site, const std::array<int, 4>& stored) {
    // The station's count is stored[t], and the changer is given one coin fewer. This matches the
    // coins-plus-one rule.
    for (int t = 0; t < 4; ++t) {
        site.st->state().gCoinTube[t] = static_cast<int16_t>(stored[t]);
        // The clamp gives an empty changer tube when the stored value is 0.
        site.changer->setTube(t, std::max(stored[t] - 1, 0));
    }
}

// Tubes 0–2 hold 29 coins each; tube 3 stored as 1 is empty.
constexpr std::array<int, 4> kStocked{30, 30, 30, 1};

// One payout scenario: starting tubes, single-dollar mode, local or remote call, amount, the
// expected hex payout commands, and the one report (empty means none).
struct PayoutCase {
    const char* what;
    std::array<int, 4> tubes;
    bool oneDollar;
    bool remote;
    int16_t amount;
    std::vector<std::string> commands;
    std::string report;
};

class Cf7000Payout : public testing::TestWithParam<PayoutCase> {};

TEST_P(Cf7000Payout, SplitOverTheTubes) {
    const auto& c = GetParam();
    // The EnOneDollar ini line turns on single-dollar change, seen as the fourth report field in
    // the oneDollar cases.
    ChangerSite site(c.oneDollar ? "EnOneDollar=1\n" : "");
    // The Lab_ID caption is the ID field carried in local reports.
    site.label("Lab_ID").setCaption("A1");
    SetTubes(site, c.tubes);
    // Clearing the line here leaves only this payout's writes in payouts().
    site.changerLine().clearWrites();
    auto& changer = site.cash().cf7000();
    if (c.remote) {
        changer.PayChangeByCF7000Remote(c.amount, "R1", "R2");
    } else {
        changer.PayChangeByCF7000(c.amount);
    }
    // Three seconds is enough for the pump to write every command and for the report to be sent.
    site.advance(3000);
    EXPECT_EQ(site.payouts(), c.commands);
    const auto reports = site.sent(c.remote ? "AddCoinLogRemote" : "AddCoinLog7000");
    if (c.report.empty()) {
        EXPECT_TRUE(reports.empty());
        // When no report is expected, Timer_CheckCoin must stay off. It runs only after a report
        // goes out.
        EXPECT_FALSE(changer.Timer_CheckCoin().enabled());
    } else {
        EXPECT_EQ(reports, std::vector<std::string>{c.report});
        EXPECT_TRUE(changer.Timer_CheckCoin().enabled());
    }
}

// Report fields are 50s, 10s, 5s and 1s paid, then the total, then IDs. For example, change 35 on
// {11,21,4,1} pays 30 + 5 and no 50, because tube 2 holds only 3 coins. 180 is cut to 100, and a
// remote 100 pays 99. In the last case, 80 in fives is 16 coins, so it needs more than one
// command.
INSTANTIATE_TEST_SUITE_P(Tubes, Cf7000Payout,
                         testing::Values(PayoutCase{"change 35",
                                                    {11, 21, 4, 1},
                                                    false,
                                                    false,
                                                    35,
                                                    {"0E3131", "0E1010"},
                                                    "AddCoinLog7000?0?30?5?0?35?A1?繳費1?OK"},
                                         PayoutCase{"change 100",
                                                    kStocked,
                                                    false,
                                                    false,
                                                    100,
                                                    {"0E1212", "0E5151"},
                                                    "AddCoinLog7000?50?50?0?0?100?A1?繳費1?OK"},
                                         PayoutCase{"change above the cap",
                                                    kStocked,
                                                    false,
                                                    false,
                                                    180,
                                                    {"0E1212", "0E5151"},
                                                    "AddCoinLog7000?50?50?0?0?100?A1?繳費1?OK"},
                                         PayoutCase{"remote 100 paid as 99",
                                                    kStocked,
                                                    false,
                                                    true,
                                                    100,
                                                    {"0E1212", "0E4141", "0E1010"},
                                                    "AddCoinLogRemote?50?40?5?0?99?R1?R2?1?OK"},
                                         PayoutCase{"remote 99 with single dollars",
                                                    kStocked,
                                                    true,
                                                    true,
                                                    100,
                                                    {"0E1212", "0E4141", "0E1010", "0E4040"},
                                                    "AddCoinLogRemote?50?40?5?4?99?R1?R2?1?OK"},
                                         PayoutCase{"empty 50 tube",
                                                    {30, 30, 1, 1},
                                                    false,
                                                    false,
                                                    100,
                                                    {"0EA1A1"},
                                                    "AddCoinLog7000?0?100?0?0?100?A1?繳費1?OK"},
                                         PayoutCase{"single dollars for 8",
                                                    kStocked,
                                                    true,
                                                    false,
                                                    8,
                                                    {"0E1010", "0E3030"},
                                                    "AddCoinLog7000?0?0?5?3?8?A1?繳費1?OK"},
                                         PayoutCase{"ten-dollar tube of 2",
                                                    {30, 2, 1, 1},
                                                    false,
                                                    false,
                                                    30,
                                                    {"0E1111", "0E4040"},
                                                    "AddCoinLog7000?0?10?20?0?30?A1?繳費1?OK"},
                                         PayoutCase{"more than 15 coins in several commands",
                                                    {30, 2, 1, 1},
                                                    false,
                                                    false,
                                                    90,
                                                    {"0E1111", "0EF0F0", "0E1010"},
                                                    "AddCoinLog7000?0?10?80?0?90?A1?繳費1?OK"},
                                         PayoutCase{"nothing", kStocked, false, false, 0, {}, ""}),
                         [](const auto& info) { return CaseName(info.param.what); });

// Tubes {1,3,1,1} hold only two tens, so 40 asked pays 20. The shortfall of 20 goes to the error
// log and to Lab_Message as 找零不足20元.
TEST(Cf7000PayoutShort, TubesShortGoToTheErrorLogAndTheMessageLine) {
    ChangerSite site;
    site.label("Lab_ID").setCaption("A1");
    SetTubes(site, {1, 3, 1, 1});
    site.cash().cf7000().PayChangeByCF7000(40);
    site.advance(3000);
    EXPECT_EQ(site.payouts(), std::vector<std::string>{"0E2121"});
    // The server reads PayoutAmount as the amount asked.
    EXPECT_EQ(site.sent("AddCoinLog7000"),
              std::vector<std::string>{"AddCoinLog7000?0?20?0?0?40?A1?繳費1?OK"});
    EXPECT_NE(site.errorLog().find("short 20"), std::string::npos);
    EXPECT_NE(site.label("Lab_Message").caption().find("找零不足20元"), std::string::npos);
}

TEST(Cf7000PayoutQueue, APayoutQueuesBehindAnotherAndThePumpKeepsItsOrder) {
    ChangerSite site;
    SetTubes(site, kStocked);
    auto& changer = site.cash().cf7000();
    site.changerLine().clearWrites();
    // Both payouts are placed before the pump writes anything of the first.
    changer.Timer_CF7000().setEnabled(false);
    changer.PayChangeByCF7000Remote(55, "R1", "R2");  // slots 3 and 1
    // The flag is set between the two calls so that the second payout is placed behind the first.
    changer.mCF7000Query = true;
    changer.PayChangeByCF7000Remote(20, "R3", "R4");  // slot 2, behind them
    EXPECT_TRUE(site.commands().empty());
    changer.Timer_CF7000().setEnabled(true);
    site.advance(3000);
    // The 55 goes out first as its 50 and 5 commands, then the 20, then 0D, with the poll byte 01
    // last.
    EXPECT_EQ(site.commands(), (std::vector<std::string>{"0E1212", "0E1010", "0E2121", "0D"}));
    // Then the pump polls again.
    EXPECT_EQ(site.changerLine().writes().back(), "\x01");
}

// Change counts as paid once its command is written to the line: a pump that cannot write (it
// was stopped) leaves the payout short and its commands never go out later.
TEST(Cf7000PayoutWritten, ACommandThePumpNeverWroteIsShortNotPaid) {
    ChangerSite site;
    site.label("Lab_ID").setCaption("A1");
    SetTubes(site, kStocked);
    auto& changer = site.cash().cf7000();
    site.changerLine().clearWrites();
    // Stopping the pump before the call means the command is never written.
    changer.Timer_CF7000().setEnabled(false);
    changer.PayChangeByCF7000(15);
    // Right after the call mCF7000Cmd() is empty: nothing is left to go out once the pump
    // restarts.
    EXPECT_TRUE(changer.mCF7000Cmd().empty());
    changer.Timer_CF7000().setEnabled(true);
    site.advance(3000);
    EXPECT_TRUE(site.payouts().empty());
    EXPECT_TRUE(site.sent("AddCoinLog7000").empty());
    EXPECT_NE(site.errorLog().find("change not paid: A1 asked 15 paid 0 short 15"),
              std::string::npos)
        << site.errorLog();
}

// Change is still paid with the link down, as one 10 and one 5. The unsendable report is kept
// whole in the error log, and Timer_CheckCoin stays off because no report went out.
TEST(Cf7000PayoutLinkDown, AReportTheLinkCannotCarryGoesToTheErrorLog) {
    ChangerSite site;
    site.label("Lab_ID").setCaption("A1");
    SetTubes(site, kStocked);
    site.server.dropConnections();
    site.server.refuse();
    site.advance(100);
    site.cash().cf7000().PayChangeByCF7000(15);
    site.advance(3000);
    EXPECT_EQ(site.payouts(), (std::vector<std::string>{"0E1111", "0E1010"}));
    EXPECT_NE(site.errorLog().find("AddCoinLog7000?0?10?5?0?15?A1?繳費1?OK"), std::string::npos);
    EXPECT_FALSE(site.cash().cf7000().Timer_CheckCoin().enabled());
}

// ---- What the changer paid, against what its tubes hold ----

// A changer that pays what its tubes hold. The station keeps each tube as the coins in it plus
// one; it is never asked for a coin more than that, and the report carries what the tubes show
// it paid, the rest written down as change not paid.
struct TubeCase {
    const char* what;
    std::array<int, 3> coins;         // in the changer's 5-, 10- and 50-dollar tubes
    std::array<int, 3> stationKnows;  // what the station last heard of them
    std::vector<int16_t> changes;     // payments' change, one after another
    int16_t remote;                   // then a RemotePayCoin of this much (0: none)
    std::vector<std::string> reports;
    int paid;    // dollars the changer paid in all
    int short_;  // change written down as not paid
};

// This prints only the label in gtest messages, not the whole struct.
void PrintTo(const TubeCase& c, std::ostream* os) {
    *os << c.what;
}

class Cf7000TubesShort : public testing::TestWithParam<TubeCase> {};

// The changer's tubes get their real coins while the station gets its last reading plus one. Each
// payout must never be asked for more than it paid. Reports of both kinds are compared in order,
// and the error log's " short N" values are summed.
TEST_P(Cf7000TubesShort, AsksNoMoreThanTheTubeHoldsAndReportsWhatWasPaid) {
    const auto& c = GetParam();
    ChangerSite site;
    site.label("Lab_ID").setCaption("A1");
    for (int t = 0; t < 3; ++t) {
        site.changer->setTube(t, c.coins[t]);
        site.st->state().gCoinTube[t] = static_cast<int16_t>(c.stationKnows[t] + 1);
    }
    auto& changer = site.cash().cf7000();
    for (int16_t change : c.changes) changer.PayChangeByCF7000(change);
    if (c.remote > 0) changer.PayChangeByCF7000Remote(c.remote, "R1", "R2");
    site.advance(3000);
    for (const auto& p : site.changer->payouts()) EXPECT_EQ(p.asked, p.paid) << "over-asked";
    std::vector<std::string> reports = site.sent("AddCoinLog7000");
    for (const auto& r : site.sent("AddCoinLogRemote")) reports.push_back(r);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(site.changer->amountPaid(), c.paid);
    int shortInLog = 0;
    const std::string log = site.errorLog();
    // Seven is the length of " short ", so stoi reads the number after it. Searching on from at +
    // 1 finds each entry once.
    for (size_t at = log.find(" short "); at != std::string::npos; at = log.find(" short ", at + 1))
        shortInLog += std::stoi(log.substr(at + 7));
    EXPECT_EQ(shortInLog, c.short_) << log;
}

// Each report's total field is the amount asked, not the amount paid. Two 20s on a three-coin ten
// tube pay 20, then 10, leaving 10 short. A station that believes 5 coins are there when 2 are
// pays 20 of 30. A later remote 40 gets the one ten left, 30 short.
INSTANTIATE_TEST_SUITE_P(Tubes, Cf7000TubesShort,
                         testing::Values(TubeCase{"ten-dollar tube of one coin, change 20",
                                                  {0, 1, 0},
                                                  {0, 1, 0},
                                                  {20},
                                                  0,
                                                  {"AddCoinLog7000?0?10?0?0?20?A1?繳費1?OK"},
                                                  10,
                                                  10},
                                         TubeCase{"five-dollar tube of one coin, change 10",
                                                  {1, 0, 0},
                                                  {1, 0, 0},
                                                  {10},
                                                  0,
                                                  {"AddCoinLog7000?0?0?5?0?10?A1?繳費1?OK"},
                                                  5,
                                                  5},
                                         TubeCase{"five-dollar tube of three coins, change 30",
                                                  {3, 0, 0},
                                                  {3, 0, 0},
                                                  {30},
                                                  0,
                                                  {"AddCoinLog7000?0?0?15?0?30?A1?繳費1?OK"},
                                                  15,
                                                  15},
                                         TubeCase{"two payments in a row on a tube of three",
                                                  {0, 3, 0},
                                                  {0, 3, 0},
                                                  {20, 20},
                                                  0,
                                                  {"AddCoinLog7000?0?20?0?0?20?A1?繳費1?OK",
                                                   "AddCoinLog7000?0?10?0?0?20?A1?繳費1?OK"},
                                                  30,
                                                  10},
                                         TubeCase{
                                             "the station thinks the tube holds more than it does",
                                             {0, 2, 0},
                                             {0, 5, 0},
                                             {30},
                                             0,
                                             {"AddCoinLog7000?0?20?0?0?30?A1?繳費1?OK"},
                                             20,
                                             10},
                                         TubeCase{"RemotePayCoin after a changer payment",
                                                  {0, 3, 0},
                                                  {0, 3, 0},
                                                  {20},
                                                  40,
                                                  {"AddCoinLog7000?0?20?0?0?20?A1?繳費1?OK",
                                                   "AddCoinLogRemote?0?10?0?0?40?R1?R2?1?OK"},
                                                  30,
                                                  30},
                                         TubeCase{"tubes well stocked",
                                                  {20, 20, 5},
                                                  {20, 20, 5},
                                                  {85},
                                                  0,
                                                  {"AddCoinLog7000?50?30?5?0?85?A1?繳費1?OK"},
                                                  85,
                                                  0}),
                         [](const auto& info) { return CaseName(info.param.what); });

// A changer that lowers its tube counts only seconds after the payout command: the report waits
// until the counts show every coin asked gone, or the coins have had time to go out, and never
// writes down as short what a later reading shows paid.
struct SlowCase {
    const char* what;
    int lagMs;       // the coins leave the tube this long after their command
    int paysAtMost;  // coins a command really pays (-1: all asked)
    std::string report;
    int short_;  // change written down as not paid
};

// This names the case in gtest output.
void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << c.what;
}

class Cf7000SlowTubes : public testing::TestWithParam<SlowCase> {};

// Change of 40 is one command. Lag delays the tube counts dropping, and paysAtMost caps the coins
// a command really pays. The report must carry what the tubes end up showing. A short line and a
// 找零不足 message appear only when coins are really missing.
TEST_P(Cf7000SlowTubes, TheReportCarriesWhatTheSettledTubesShowPaid) {
    const auto& c = GetParam();
    ChangerSite site;
    site.label("Lab_ID").setCaption("A1");
    SetTubes(site, kStocked);
    site.changer->setPayoutLag(c.lagMs);
    site.changer->setPaysAtMost(c.paysAtMost);
    site.cash().cf7000().PayChangeByCF7000(40);
    site.advance(2000);
    EXPECT_EQ(site.payouts(), std::vector<std::string>{"0E4141"});
    EXPECT_EQ(site.sent("AddCoinLog7000"), std::vector<std::string>{c.report});
    const std::string log = site.errorLog();
    const bool written = log.find(" short ") != std::string::npos;
    EXPECT_EQ(written, c.short_ > 0) << log;
    if (c.short_ > 0) {
        // The log line is built from the case: with short 20, it is "asked 40 paid 20 short 20".
        const std::string line =
            "asked 40 paid " + std::to_string(40 - c.short_) + " short " + std::to_string(c.short_);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
    EXPECT_EQ(site.label("Lab_Message").caption().find("找零不足") != std::string::npos,
              c.short_ > 0);
}

// A lag alone, even 6 s, still reports 40 paid with nothing short. A jam that pays 2 of 4 tens
// reports 20 and writes 20 short.
INSTANTIATE_TEST_SUITE_P(
    Lags, Cf7000SlowTubes,
    testing::Values(
        SlowCase{"counts drop at once", 0, -1, "AddCoinLog7000?0?40?0?0?40?A1?繳費1?OK", 0},
        SlowCase{"counts drop 3.5 s after", 3500, -1, "AddCoinLog7000?0?40?0?0?40?A1?繳費1?OK", 0},
        SlowCase{"counts drop 6 s after", 6000, -1, "AddCoinLog7000?0?40?0?0?40?A1?繳費1?OK", 0},
        SlowCase{"a jam seen 5 s after", 5000, 2, "AddCoinLog7000?0?20?0?0?40?A1?繳費1?OK", 20}),
    [](const auto& info) { return CaseName(info.param.what); });

}  // namespace
}  // namespace ps::test
